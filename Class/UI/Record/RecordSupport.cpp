/*
 * Reads single values out of the session and lesson records, and picks the screen an absence
 * appeal leads to. Roles and counts are held as text, so they pass through an integer conversion
 * before being compared. The appeal choice uses that same conversion on the lesson's status.
 */
#include "Class/UI/Record/RecordSupport.h"

#include "Class/Service/LoginUserInfo.h"
#include "Class/UI/Record/CourseTruantApplicationCommitController.h"
#include "Class/UI/Record/CourseTruantMyApplicationListController.h"

#include "Platform/Core/Dates.h"
#include "Platform/UI/NavigationController.h"

namespace kestro::record {

core::Value rowOf(const SourceInfo& info)
{
    core::Value row = core::Value::object();
    // The visit runs on a copy, so the caller's record stays untouched.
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

void openAppeal(ui::NavigationController& nav, const SourceInfo& info,
    std::shared_ptr<CourseTruantApplicationCommitControllerDelegate> opener)
{
    // An empty status counts as 0 and leads to the form; "1" leads to the list.
    if (countOf(info.syllabus_status) != 0) {
        auto mine = std::make_shared<CourseTruantMyApplicationListController>();
        mine->record_id = info.pk_kestro_syllabus_user;
        nav.pushViewController(mine, true);
        return;
    }
    auto form = std::make_shared<CourseTruantApplicationCommitController>();
    form->info = info;
    form->delegate = std::move(opener);
    nav.pushViewController(form, true);
}

} // namespace kestro::record
