#pragma once
// The profile record: the "detail" object of "Member_DetailInfo" for the signed-in user, cached under
// "login_userdetail" until logout (name, sex, phone "user_phone", birthday, signature, picture...).

#include "Platform/Core/Value.h"

#include <optional>
#include <string>

namespace kestro {

inline constexpr const char* kLoginUserDetailKey = "login_userdetail";

class LoginUserDetail {
public:
    static std::optional<core::Value> read();
    static core::Value dictionary();
    static bool store(const core::Value& record);
    // Read, change one key, write back. A null value removes the key.
    static bool setValue(const std::string& key, const core::Value& value);
    static bool removeKey(const std::string& key);
    static bool clear();
    static std::string text(const std::string& key);
};

} // namespace kestro
