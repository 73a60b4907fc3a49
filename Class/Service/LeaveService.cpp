#include "Class/Service/LeaveService.h"

#include "Class/Service/LessonModels.h"
#include "Class/Service/LostAnswerCheck.h"

#include "Platform/Core/Localization.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace kestro {

namespace {

// Applications whose fate could not be found out after a lost answer (main loop only).
std::vector<LeaveService::Application>& leavesNotKnown()
{
    static std::vector<LeaveService::Application> applications;
    return applications;
}

bool leaveMatches(const RecordInfo& leave, const LeaveService::Application& a)
{
    // The platform may keep a long reason cut short.
    bool reason = leave.leave_reason == a.reason
        || (!leave.leave_reason.empty() && a.reason.compare(0, leave.leave_reason.size(), leave.leave_reason) == 0);
    return leave.leave_start == a.start && leave.leave_end == a.end && leave.leave_type == a.type && reason;
}

// Looks for the application on the student's pending list, then on the decided one (a teacher may
// have decided it meanwhile).
void lookForLeave(const LeaveService::Application& a, std::function<void(LostAnswerCheck::Held)> found, int page = 1)
{
    CPHttpManager::getUserLeaveRecordListWithDate("", std::to_string(page), [a, found = std::move(found), page](const Reply& reply) {
        using Held = LostAnswerCheck::Held;
        if (!reply.ok()) {
            found(Held::NotKnown);
            return;
        }
        auto list = reply.model<RecordInfoList>().record_list;
        if (std::any_of(list.begin(), list.end(), [&](const RecordInfo& leave) { return leaveMatches(leave, a); }))
            found(Held::Yes);
        else if (page == 1)
            lookForLeave(a, found, 2);
        else
            found(Held::No);
    });
}

} // namespace

void LeaveService::apply(const Application& application, Completion done)
{
    auto& unsure = leavesNotKnown();
    bool lookFirst = std::find(unsure.begin(), unsure.end(), application) != unsure.end();
    LostAnswerCheck::sendOnce(
        { .send = [application](auto sent) {
             CPHttpManager::sendUserLeaveApply(application.start, application.end, application.reason, application.type, sent);
         },
            .look = [application](auto found) { lookForLeave(application, found); },
            .takenText = core::L("CP_LEAVE_SUBMITTED"),
            .notKnownText = core::L("CP_LEAVE_NOTKNOWN"),
            .lookFirst = lookFirst },
        [application, done = std::move(done)](const Reply& reply) {
            auto& unsure = leavesNotKnown();
            std::erase(unsure, application);
            if (LostAnswerCheck::notKnown(reply))
                unsure.push_back(application);
            if (done)
                done(reply);
        });
}

} // namespace kestro
