#pragma once
// The session record: the whole login reply, cached under "login_userinfo" until logout. It holds
// the session token ("token") that requests send as "userKey", and "pk_user", "user_code",
// "user_name", "user_pic", "sex", "user_role", "user_auth", "user_singlekey", "initUser", "new_join",
// "client_id", "group_easid", "face_id". Read from the file at each use, so a change is seen at once.

#include "Platform/Core/Value.h"

#include <optional>
#include <string>

namespace kestro {

inline constexpr const char* kLoginUserInfoKey = "login_userinfo";

class LoginUserInfo {
public:
    // The record as stored; nothing before the first login (or when the file cannot be read).
    static std::optional<core::Value> read();
    // The record, or an empty dictionary.
    static core::Value dictionary();
    static bool store(const core::Value& record);
    // Read, change one key, write back. A null value removes the key.
    static bool setValue(const std::string& key, const core::Value& value);
    static bool removeKey(const std::string& key);
    // Writes an empty dictionary (logout).
    static bool clear();

    // Text of one key ("" when absent), read leniently.
    static std::string text(const std::string& key);
    // The session token; "" without a record or token.
    static std::string token() { return text("token"); }
};

} // namespace kestro
