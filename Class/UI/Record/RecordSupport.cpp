#include "Class/UI/Record/RecordSupport.h"

#include "Class/Service/LoginUserInfo.h"

#include "Platform/Core/Dates.h"

namespace kestro::record {

core::Value rowOf(const SourceInfo& info)
{
    core::Value row = core::Value::object();
    SourceInfo copy = info;
    copy.visitFields([&row](const char* name, const auto& field) { row[name] = field; });
    return row;
}

long long userRole()
{
    return core::intValue(LoginUserInfo::text("user_role"));
}

std::string userPk()
{
    return LoginUserInfo::text("pk_user");
}

std::string todayText()
{
    return core::DateFormatter::format(core::Date::now(), "yyyy-MM-dd");
}

long long countOf(const std::string& text)
{
    return core::intValue(text);
}

} // namespace kestro::record
