#include "Platform/Core/UserDefaults.h"

#include "Platform/Core/Files.h"

namespace core {

namespace {
fs::path defaultsFile()
{
    return AppHome::preferences() / "kestro.defaults.json";
}
}

UserDefaults& UserDefaults::standard()
{
    static auto* defaults = new UserDefaults();
    return *defaults;
}

void UserDefaults::ensureLoaded() const
{
    uint64_t gen = AppHome::generation();
    if (m_generation == gen)
        return;
    m_generation = gen;
    m_values = Value::object();
    if (auto text = files::read(defaultsFile())) {
        if (auto parsed = parseJson(*text); parsed && parsed->is_object())
            m_values = std::move(*parsed);
    }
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
    save();
}

void UserDefaults::removeObjectForKey(const std::string& key)
{
    setObject(nullptr, key);
}

bool UserDefaults::synchronize()
{
    std::lock_guard lock(m_mutex);
    ensureLoaded();
    return save();
}

Value UserDefaults::dictionaryRepresentation() const
{
    std::lock_guard lock(m_mutex);
    ensureLoaded();
    return m_values;
}

bool UserDefaults::save()
{
    return files::writeAtomically(defaultsFile(), m_values.dump(2));
}

} // namespace core
