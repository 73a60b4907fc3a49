/*
 * Fills, archives and describes models through two hooks, attributeMapDictionary for the names and
 * attribute for the storage behind a name. Incoming values pass through textValue to become text
 * and are then assigned on the main loop by onMainLoop. Source dictionaries are read by the mapped
 * key, archives by the property name. The JSON functions and the date writer at the end are
 * independent of the models.
 */
#include "Class/Unreached/EWModelParse.h"

#include "Platform/Core/Dates.h"
#include "Platform/Core/Log.h"
#include "Platform/Core/RunLoop.h"

#include <future>
#include <memory>

namespace kestro {
namespace {

// Runs the function on the main loop and returns when it has finished, which is why callers may
// capture locals by reference. On the loop's own thread it must be called directly, because
// waiting there for a posted task would block forever. From another thread, the loop has to be
// running.
void onMainLoop(const std::function<void()>& fn)
{
    auto& loop = core::RunLoop::main();
    if (loop.isLoopThread()) {
        fn();
        return;
    }
    // The promise is shared because the waiting thread can wake and return while set_value is
    // still finishing; a promise on its stack could be destroyed too early.
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    loop.post([fn, done] {
        fn();
        done->set_value();
    });
    finished.wait();
}

// A source value as the text a property takes; nothing for a missing or null one.
std::optional<std::string> textValue(const core::Value* value)
{
    if (!value || value->is_null())
        return std::nullopt;
    // Strings are taken as they are, since dump() would add quotes. True becomes "1" and false
    // "0", while a list or dictionary falls through to its JSON text.
    if (value->is_string())
        return value->get<std::string>();
    if (value->is_boolean())
        return value->get<bool>() ? "1" : "0";
    if (value->is_number())
        return core::textOf(*value);
    return value->dump();
}

} // namespace

void EWModelParse::initWithData(const core::Value& data)
{
    setAttributes(data);
}

void EWModelParse::setAttributes(const core::Value& object)
{
    auto map = attributeMapDictionary();
    if (!object.is_object() || !map)
        return;
    for (const auto& [name, key] : *map) {
        auto* property = attribute(name);
        if (!property)
            continue;
        auto text = textValue(core::member(object, key));
        if (!text)
            continue;
        // One trip to the main loop is made per property, so another task on the loop may see the
        // model partly filled.
        onMainLoop([property, &text] { *property = *text; });
    }
}

std::string EWModelParse::getSetterSelWithAttributeName(const std::string& name)
{
    std::string capitalised = name;
    // Only the letters a to z are changed, so "_id" gives "set_id:" and an empty name gives
    // "set:". A first character outside ASCII keeps its bytes.
    if (!capitalised.empty() && capitalised[0] >= 'a' && capitalised[0] <= 'z')
        capitalised[0] = static_cast<char>(capitalised[0] - 'a' + 'A');
    return "set" + capitalised + ":";
}

// Keys are property names, not source keys: a userName mapped to "user_name" is stored under
// "userName". Hence the result belongs to initWithCoder and not to initWithData. An empty text
// that is set is kept; an unset property is left out.
core::Value EWModelParse::encodeWithCoder() const
{
    core::Value coder = core::Value::object();
    auto map = attributeMapDictionary();
    if (!map)
        return coder;
    for (const auto& entry : *map) {
        const auto* property = attribute(entry.first);
        if (property && *property)
            coder[entry.first] = **property;
    }
    return coder;
}

// Properties the archive lacks keep their present value, so restoring the exact archived state
// needs a fresh model.
void EWModelParse::initWithCoder(const core::Value& coder)
{
    auto map = attributeMapDictionary();
    if (!map || !coder.is_object())
        return;
    for (const auto& entry : *map) {
        auto* property = attribute(entry.first);
        if (!property)
            continue;
        auto text = textValue(core::member(coder, entry.first));
        if (text)
            onMainLoop([property, &text] { *property = *text; });
    }
}

std::string EWModelParse::getArchiveData() const
{
    return encodeWithCoder().dump();
}

core::Value EWModelParse::archiveFromData(const std::string& data)
{
    auto value = core::Value::parse(data, nullptr, false);
    // Parsing is told not to throw. Unreadable text, or JSON that is not a dictionary, ends as an
    // empty dictionary, which initWithCoder accepts without changing anything.
    return value.is_object() ? value : core::Value::object();
}

std::string EWModelParse::description() const
{
    std::string out = className() + ":{";
    if (auto map = attributeMapDictionary()) {
        for (const auto& entry : *map) {
            const auto* property = attribute(entry.first);
            if (!property)
                continue;
            if (*property && !(*property)->empty())
                out += " [" + entry.first + "=" + **property + "] ";
            else
                out += " [" + entry.first + "=nil] ";
        }
    }
    return out + "}";
}

std::optional<std::string> formatData(const core::Value& object)
{
    // The JSON writer reports a value it cannot write by throwing; catching it here lets the ew_
    // functions return nothing instead.
    try {
        return object.dump(2);
    } catch (const std::exception& error) {
        core::log::error("json", std::string("Json format error ") + error.what());
        return std::nullopt;
    }
}

std::optional<std::string> ew_jsonStringFromArray(const core::Value& array)
{
    return array.is_array() ? formatData(array) : std::nullopt;
}

std::optional<std::string> ew_jsonStringFromDictionary(const core::Value& dictionary)
{
    return dictionary.is_object() ? formatData(dictionary) : std::nullopt;
}

std::optional<std::string> ew_jsonStringFromObject(const core::Value& object)
{
    if (object.is_array() || object.is_object())
        return formatData(object);
    return std::nullopt;
}

std::string JudgingInfo::returnDateStr(core::Date date, const std::string& pattern)
{
    // One formatter for the life of the process; each call sets its pattern.
    static std::unique_ptr<core::DateFormatter> shared;
    // The formatter is rebuilt when the pattern or the default time zone differs from the last
    // call, so a zone change on the device takes effect. Calls that alternate between two patterns
    // rebuild it each time.
    if (!shared || shared->pattern() != pattern
        || shared->timeZone().identifier() != core::TimeZone::defaultZone().identifier())
        shared = std::make_unique<core::DateFormatter>(pattern);
    return shared->string(date);
}

} // namespace kestro
