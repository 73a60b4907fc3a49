#pragma once
// The attendance-record screens other parts of the app open.

#include <memory>
#include <string>

namespace ui {
class ViewController;
}

namespace kestro {

class Reply;
struct SourceInfo;

namespace record_routes {

// Approving leave applications (pending and done).
std::shared_ptr<ui::ViewController> leaveApprovals();
// The attendance statistics of a class.
std::shared_ptr<ui::ViewController> attendanceStatistics();
// The witness inbox of absence appeals.
std::shared_ptr<ui::ViewController> appealInbox();
// A user's courses with attendance counts (`totals`: the reply with the user's total sign counts).
std::shared_ptr<ui::ViewController> userCourses(const std::string& userCode, const Reply& totals);
// A lesson's details and sign records.
std::shared_ptr<ui::ViewController> lessonDetail(const SourceInfo& info);
// Applying for leave.
std::shared_ptr<ui::ViewController> askLeave();

} // namespace record_routes

} // namespace kestro
