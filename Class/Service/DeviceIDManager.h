#pragma once
// The device identifier the server binds an account to: ten digits 0-8, drawn once from the system's
// cryptographic random source and kept in the keychain (account "kestro-loginSSID", the configured
// keychain service). It is sent as "client_local_id" / "phone_code" and compared with the session
// record's "client_id".

#include <string>

namespace kestro {

inline constexpr const char* kDeviceIDAccount = "kestro-loginSSID";

class DeviceIDManager {
public:
    static DeviceIDManager& sharedInstance();

    // The stored identifier; without one, draws a new one and stores it. When the keychain refuses the
    // store, the drawn identifier is kept for the rest of the process (and stored again on each call)
    // so the device does not change identity from one call to the next.
    static std::string getSSID();
    // Stores the text as the identifier, replacing any; whether the keychain accepted it.
    static bool saveSSID(const std::string& ssid);
    // Deletes the stored identifier; whether there was one to delete.
    static bool deleteSSID();
    // Whether an identifier is stored.
    static bool isSSID();

private:
    DeviceIDManager() = default;
};

} // namespace kestro
