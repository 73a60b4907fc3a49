/*
 * Builds the attendance-record screens for callers that know just the base view controller type,
 * so they need not include the screens' own headers. Each function makes a new screen and returns
 * it without showing it, which leaves the push to the caller. Where a screen needs input, its
 * public fields are filled here before the caller gets it.
 */
#include "Class/UI/Record/RecordRoutes.h"

#include "Class/Service/LessonModels.h"
#include "Class/Service/Reply.h"
#include "Class/UI/Record/ApplicationStatisticController.h"
#include "Class/UI/Record/AskLeaveViewController.h"
#include "Class/UI/Record/CPApprovePageController.h"
#include "Class/UI/Record/CourseAllStatisticController.h"
#include "Class/UI/Record/CourseDetail2ndViewController.h"
#include "Class/UI/Record/CourseTruantApplicationController.h"

namespace kestro::record_routes {

std::shared_ptr<ui::ViewController> leaveApprovals()
{
    return std::make_shared<CPApprovePageController>();
}

std::shared_ptr<ui::ViewController> attendanceStatistics()
{
    return std::make_shared<ApplicationStatisticController>();
}

std::shared_ptr<ui::ViewController> appealInbox()
{
    return std::make_shared<CourseTruantApplicationController>();
}

std::shared_ptr<ui::ViewController> userCourses(const std::string& userCode, const Reply& totals)
{
    auto screen = std::make_shared<CourseAllStatisticController>();
    screen->fromType = 1;
    screen->userCode = userCode;
    // The totals are turned into the screen's own model here, so the header manages with a forward
    // declaration of Reply.
    screen->signInfo = totals.model<PersonTotalSignInfo>();
    screen->startTime = "";
    screen->endTime = "";
    return screen;
}

std::shared_ptr<ui::ViewController> lessonDetail(const SourceInfo& info)
{
    auto screen = std::make_shared<CourseDetail2ndViewController>();
    screen->info = info;
    return screen;
}

std::shared_ptr<ui::ViewController> askLeave()
{
    return std::make_shared<AskLeaveViewController>();
}

} // namespace kestro::record_routes
