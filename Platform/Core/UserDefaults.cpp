#include "Platform/Core/UserDefaults.h"

#include "Platform/Core/Files.h"
#include "Platform/Core/Log.h"
#include "Platform/Core/RunLoop.h"

#include <cstdlib>

namespace core {

namespace {
fs::path defaultsFile()
{
    return AppHome::preferences() / "kestro.defaults.json";
}
}

UserDefaults& UserDefaults::standard()
{
    static auto* defaults = [] {
        auto* d = new UserDefaults();
        // A change still waiting for its write reaches the file when the process ends normally.
        std::atexit([] { UserDefaults::standard().synchronize(); });
        return d;
    }();
    return *defaults;
}

void UserDefaults::ensureLoaded() const
{
    uint64_t gen = AppHome::generation();
    if (m_generation == gen)
        return;
    // Another home (or a relaunch in the same one): what the old one still owes is written first,
    // unless that home is gone.
    std::error_code ec;
    if (m_dirty && fs::is_directory(fs::path(m_file).parent_path(), ec))
        const_cast<UserDefaults*>(this)->save();
    m_dirty = false;
    m_generation = gen;
    m_file = defaultsFile().string();
    m_values = Value::object();
    m_unreadable = false;
    if (auto text = files::read(m_file, files::kLargestRecord)) {
        if (auto parsed = parseJson(*text); parsed && parsed->is_object())
            m_values = std::move(*parsed);
    } else if (files::thereButUnreadable(m_file)) {
        m_unreadable = true;
        log::warning("defaults", "the user defaults cannot be read (" + m_file + "): this run starts without them and "
                                 "leaves the file as it is");
    }
    m_stored = m_values;
}

std::optional<Value> UserDefaults::objectForKey(const std::string& key) const
{
    std::lock_guard lock(m_mutex);
    ensureLoaded();
    auto it = m_values.find(key);
    if (it == m_values.end())
        return std::nullopt;
    return *it;
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const
{
    auto v = objectForKey(key);
    if (!v || !(v->is_string() || v->is_number()))
        return std::nullopt;
    return textOf(*v);
}

long long UserDefaults::integerForKey(const std::string& key) const
{
    auto v = objectForKey(key);
    return v ? intOf(*v) : 0;
}

bool UserDefaults::boolForKey(const std::string& key) const
{
    auto v = objectForKey(key);
    return v ? boolOf(*v) : false;
}

bool UserDefaults::hasKey(const std::string& key) const
{
    return objectForKey(key).has_value();
}

void UserDefaults::setObject(const Value& value, const std::string& key)
{
    std::lock_guard lock(m_mutex);
    ensureLoaded();
    if (value.is_null())
        m_values.erase(key);
    else
        m_values[key] = value;
    scheduleSave();
}

std::optional<Value> UserDefaults::storedObjectForKey(const std::string& key) const
{
    std::lock_guard lock(m_mutex);
    ensureLoaded();
    auto it = m_stored.find(key);
    if (it == m_stored.end())
        return std::nullopt;
    return *it;
}

bool UserDefaults::storedKnown() const
{
    std::lock_guard lock(m_mutex);
    ensureLoaded();
    return !m_unreadable;
}

void UserDefaults::scheduleSave()
{
    // A burst of changes (a login stores several keys in a row) becomes one write at the main loop's
    // next turn; synchronize(), the app's lifecycle events and the end of the process write at once.
    m_dirty = true;
    if (m_saveScheduled)
        return;
    m_saveScheduled = true;
    // The flag drops when the job is done with, also when a reset loop throws it away unrun.
    struct Ticket {
        UserDefaults* defaults;
        ~Ticket()
        {
            std::lock_guard lock(defaults->m_mutex);
            defaults->m_saveScheduled = false;
        }
    };
    RunLoop::main().post([this, ticket = std::make_shared<Ticket>(Ticket { this })] {
        std::lock_guard lock(m_mutex);
        if (m_dirty)
            save();
    });
}

void UserDefaults::removeObjectForKey(const std::string& key)
{
    setObject(nullptr, key);
}

bool UserDefaults::synchronize()
{
    std::lock_guard lock(m_mutex);
    ensureLoaded();
    return !m_dirty || save();
}

Value UserDefaults::dictionaryRepresentation() const
{
    std::lock_guard lock(m_mutex);
    ensureLoaded();
    return m_values;
}

bool UserDefaults::save()
{
    if (m_unreadable)
        return false;
    if (m_file.empty())
        m_file = defaultsFile().string();
    bool ok = files::writeAtomically(m_file, m_values.dump(2), files::Mode::Secret);
    if (ok) {
        m_dirty = false;
        m_stored = m_values;
    }
    return ok;
}

} // namespace core
