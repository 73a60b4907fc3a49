#pragma once
// The few session facts the local store, the calendar reminders and the user models need, read straight
// from the cached login record ("login_userinfo" in Documents) until the service client's own accessor
// takes over. Read at each use: a login or logout is seen at once.

#include "Platform/Core/Value.h"

#include <string>

namespace kestro::session_seam {

// The whole cached login record; an empty object when there is none or it cannot be read.
core::Value loginUserInfo();
// Its "pk_user" as text ("" without a session).
std::string userPk();
// Its "user_role" as an integer (0 without a session).
long long userRole();

} // namespace kestro::session_seam
