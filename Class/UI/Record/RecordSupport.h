#pragma once
// Small helpers the lesson record screens share: the lesson record as a row dictionary, the signed-in
// user's role and key, today's day text, and the text of a record field read as a number.

#include "Class/Service/LessonModels.h"

#include "Platform/Core/Value.h"

#include <memory>
#include <string>

namespace ui {
class NavigationController;
}

namespace kestro {
class CourseTruantApplicationCommitControllerDelegate;
}

namespace kestro::record {

// The lesson record as the dictionary its fields came from (what the status table reads).
core::Value rowOf(const SourceInfo& info);
// "user_role" of the session record: 2 student, 1 teacher, 0 administrator or no session.
long long userRole();
// "pk_user" of the session record ("" without one).
std::string userPk();
// Today on the phone's clock, "yyyy-MM-dd".
std::string todayText();
// A count sent as text ("3", " 3", "x"): its integer value, 0 when it holds none.
long long countOf(const std::string& text);

// The appeal of the user's absence from a lesson, from its detail screen: the appeals sent when the
// record says one was, else the appeal form, which tells `opener` once the appeal is accepted.
void openAppeal(ui::NavigationController& nav, const SourceInfo& info,
    std::shared_ptr<CourseTruantApplicationCommitControllerDelegate> opener);

} // namespace kestro::record
