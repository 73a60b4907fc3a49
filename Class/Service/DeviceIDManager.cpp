/*
 * Serves one identifier from the keychain, with an in-process fallback for when a store is
 * refused. Reading, saving and deleting share one mutex, so threads asking together before
 * anything is stored get the same identifier.
 */
#include "Class/Service/DeviceIDManager.h"

#include "Class/Service/AppConfig.h"

#include "Platform/Core/Encoding.h"
#include "Platform/Core/Files.h"
#include "Platform/Core/Keychain.h"

#include <mutex>
#include <optional>

namespace kestro {

namespace {
// Not recursive: code holding it must not call getSSID, saveSSID or deleteSSID.
std::mutex g_deviceIdMutex;
// The identifier drawn in this process while the keychain would not keep it, per app home.
std::optional<std::pair<core::fs::path, std::string>> g_unsaved;

std::string deviceIdService()
{
    return AppConfig::current()->keychainService;
}

// Ten digits, each uniform in 0..8 (bytes of 252 and above are drawn again so no digit is favoured).
std::string drawIdentifier()
{
    std::string digits;
    while (digits.size() < 10) {
        for (unsigned char b : core::randomBytes(16)) {
            // 252 is 28 × 9, so each remainder comes from exactly 28 byte values; byte 251 gives
            // '8'.
            if (b < 252 && digits.size() < 10)
                digits.push_back(static_cast<char>('0' + b % 9));
        }
    }
    return digits;
}
}

DeviceIDManager& DeviceIDManager::sharedInstance()
{
    static DeviceIDManager instance;
    return instance;
}

std::string DeviceIDManager::getSSID()
{
    std::lock_guard lock(g_deviceIdMutex);
    if (auto stored = core::Keychain::standard().read(deviceIdService(), kDeviceIDAccount))
        return *stored;
    auto home = core::AppHome::root();
    // The fallback counts only under the app home it was drawn for.
    std::string id = g_unsaved && g_unsaved->first == home ? g_unsaved->second : drawIdentifier();
    if (core::Keychain::standard().store(deviceIdService(), kDeviceIDAccount, id))
        g_unsaved.reset();
    else
        g_unsaved = std::make_pair(home, id);
    return id;
}

bool DeviceIDManager::saveSSID(const std::string& ssid)
{
    std::lock_guard lock(g_deviceIdMutex);
    bool saved = core::Keychain::standard().store(deviceIdService(), kDeviceIDAccount, ssid);
    if (saved)
        g_unsaved.reset();
    return saved;
}

bool DeviceIDManager::deleteSSID()
{
    std::lock_guard lock(g_deviceIdMutex);
    // Otherwise the next getSSID would store the deleted identifier again.
    g_unsaved.reset();
    return core::Keychain::standard().remove(deviceIdService(), kDeviceIDAccount);
}

bool DeviceIDManager::isSSID()
{
    // Ignores the fallback, so this is false while getSSID returns an identifier the keychain
    // refused.
    return core::Keychain::standard().read(deviceIdService(), kDeviceIDAccount).has_value();
}

} // namespace kestro
