#pragma once
// What the next launch needs to sign in again: the user number ("login_username") and messaging
// account name ("login_emid") in the user defaults, and the password ("login_userpwd") in the keychain,
// never in the defaults file. Everything that reads, writes or removes the password goes through here.

#include <optional>
#include <string>

namespace kestro {

class LoginCredentials {
public:
    static std::optional<std::string> userName();
    static void setUserName(const std::string& userName);

    // The stored password, or nothing. A password an older build left in the user defaults is moved
    // into the keychain on first read.
    static std::optional<std::string> password();
    // False when the keychain cannot keep it (nothing is written elsewhere then).
    static bool setPassword(const std::string& password);
    static void removePassword();

    static std::optional<std::string> messagingAccount();
    static void setMessagingAccount(const std::string& account);

    // After the server and the messaging service accepted a logout: forgets the password, the
    // messaging account name and the two download day stamps and empties both session records; the
    // user number stays.
    static void clearAtLogout();
};

} // namespace kestro
