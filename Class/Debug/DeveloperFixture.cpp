/*
 * Supplies the console's test values from a source function or, when none is set, from the
 * configured file, and picks single roles out of them. The source is shared state behind a mutex.
 * A set source is final: if it gives no JSON object, load() returns nothing and does not fall back
 * to the file.
 */
#include "Class/Debug/DeveloperFixture.h"

#include "Class/Service/AppConfig.h"

#include <mutex>

namespace kestro {

namespace {
std::mutex g_fixtureSourceMutex;
std::function<core::Value()> g_fixtureSource;
} // namespace

void DeveloperFixture::setSource(std::function<core::Value()> source)
{
    std::lock_guard lock(g_fixtureSourceMutex);
    g_fixtureSource = std::move(source);
}

std::optional<core::Value> DeveloperFixture::load()
{
    std::function<core::Value()> source;
    {
        std::lock_guard lock(g_fixtureSourceMutex);
        // Copied so that the source runs after the lock is released; a source that called
        // setSource() itself would otherwise block on this mutex.
        source = g_fixtureSource;
    }
    if (source) {
        auto fixture = source();
        if (!fixture.is_object())
            return std::nullopt;
        return fixture;
    }
    const std::string& path = AppConfig::current()->developerFixture;
    if (path.empty())
        return std::nullopt;
    // A few test values: a file far larger is not them, and is not read whole.
    auto text = core::files::read(path, core::files::kLargestRecord);
    if (!text)
        return std::nullopt;
    auto json = core::parseJson(*text);
    if (!json || !json->is_object())
        return std::nullopt;
    return json;
}

std::optional<std::string> DeveloperFixture::value(const core::Value& fixture, std::string_view role)
{
    std::string joined;
    size_t start = 0;
    while (true) {
        size_t comma = role.find(',', start);
        std::string name(role.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        const core::Value* v = core::member(fixture, name);
        if (!v || !v->is_string())
            return std::nullopt;
        if (start > 0)
            joined += ',';
        joined += v->get<std::string>();
        // For "a,b" the first pass adds a's text and moves start to 2; the second finds no comma,
        // adds "," and b's text, and returns.
        if (comma == std::string_view::npos)
            return joined;
        start = comma + 1;
    }
}

bool DeveloperFixture::write(const core::fs::path& path, const core::Value& fixture)
{
    if (!fixture.is_object())
        return false;
    return core::files::writeAtomically(path, fixture.dump(2), core::files::Mode::Secret);
}

} // namespace kestro
