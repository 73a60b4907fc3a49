#include "Platform/Core/Keychain.h"

#include "Platform/Core/Encoding.h"
#include "Platform/Core/Files.h"
#include "Platform/Core/Log.h"

namespace core {

namespace {
fs::path keychainFile()
{
    return AppHome::library() / "Keychains" / "keychain.json";
}

std::string itemKey(const std::string& service, const std::string& account)
{
    // Length-prefixed so ("a\x1fb", "c") and ("a", "b\x1fc") never collide.
    return std::to_string(service.size()) + ":" + service + "/" + account;
}
}

Keychain& Keychain::standard()
{
    static auto* keychain = new Keychain();
    return *keychain;
}

void Keychain::ensureLoaded() const
{
    uint64_t gen = AppHome::generation();
    if (m_generation == gen)
        return;
    m_generation = gen;
    m_items = Value::object();
    m_unreadable = false;
    if (auto text = files::read(keychainFile(), files::kLargestRecord)) {
        if (auto parsed = parseJson(*text); parsed && parsed->is_object())
            m_items = std::move(*parsed);
    } else if (files::thereButUnreadable(keychainFile())) {
        // Shut to this run: what it holds (the phone's identity, the stored sign-in) is not known,
        // and a write would put this run's items in the place of all of them.
        m_unreadable = true;
        log::warning("keychain", "the keychain cannot be read: this run starts without it and leaves the file as it is");
    }
}

std::optional<std::string> Keychain::read(const std::string& service, const std::string& account) const
{
    std::lock_guard lock(m_mutex);
    ensureLoaded();
    auto it = m_items.find(itemKey(service, account));
    if (it == m_items.end() || !it->is_object())
        return std::nullopt;
    return base64Decode(textAt(*it, "data"));
}

bool Keychain::store(const std::string& service, const std::string& account, const std::string& bytes)
{
    std::lock_guard lock(m_mutex);
    ensureLoaded();
    if (m_failWrites || m_unreadable)
        return false;
    Value items = m_items;
    items[itemKey(service, account)] = Value { { "service", service }, { "account", account }, { "data", base64Encode(bytes) } };
    if (!save(items))
        return false;
    m_items = std::move(items);
    return true;
}

bool Keychain::remove(const std::string& service, const std::string& account)
{
    std::lock_guard lock(m_mutex);
    ensureLoaded();
    if (m_failWrites || m_unreadable)
        return false;
    Value items = m_items;
    if (items.erase(itemKey(service, account)) == 0)
        return false;
    if (!save(items))
        return false;
    m_items = std::move(items);
    return true;
}

void Keychain::setFailWritesForTesting(bool fail)
{
    std::lock_guard lock(m_mutex);
    m_failWrites = fail;
}

bool Keychain::save(const Value& items)
{
    auto file = keychainFile();
    files::ensureDirectory(file.parent_path());
    return files::writeAtomically(file, items.dump(), files::Mode::Secret);
}

} // namespace core
