/*
 * Both accessors take their field from loginUserInfo(), so its fallback covers them too.
 */
#include "Class/Service/SessionRecordSeam.h"

#include "Platform/Core/Files.h"
#include "Platform/Core/KeyedArchive.h"

namespace kestro::session_seam {

core::Value loginUserInfo()
{
    auto record = core::KeyedUnarchiver::unarchiveObjectWithFile(core::AppHome::documents() / "login_userinfo");
    // An archive holding an array or a bare value also counts as no session.
    if (!record || !record->is_object())
        return core::Value::object();
    return *record;
}

std::string userPk()
{
    return core::textAt(loginUserInfo(), "pk_user");
}

long long userRole()
{
    return core::intAt(loginUserInfo(), "user_role");
}

} // namespace kestro::session_seam
