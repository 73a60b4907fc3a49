#pragma once
// The profile record: the "detail" object of "Member_DetailInfo" for the signed-in user, cached under
// "login_userdetail" until logout (name, sex, phone "user_phone", birthday, signature, picture...).

#include "Class/Service/CachedRecord.h"

namespace kestro {

inline constexpr char kLoginUserDetailKey[] = "login_userdetail";

class LoginUserDetail : public CachedRecord<kLoginUserDetailKey> { };

} // namespace kestro
