/*
 * Sends leave applications and builds the looks that settle, from the student's own leave lists,
 * whether a change with a lost answer took effect. Each look reads both lists through one helper
 * and gives no verdict from a partial read. An application is searched for by its content, since
 * the sender has no key for it yet; a decision, cancellation or early end finds its leave by key
 * and tests that record's state. Nothing is kept here between calls: what a look needs comes in
 * the request's arguments, whose order must match the one each look reads.
 */
#include "Class/Service/LeaveService.h"

#include "Class/Service/LessonModels.h"

#include "Platform/Core/Localization.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace kestro {

namespace {

using Held = LostAnswerCheck::Held;

bool leaveMatches(const RecordInfo& leave, const LostAnswerCheck::Request& r)
{
    // The platform may keep a long reason cut short.
    const std::string& reason = r.arg(2);
    // The stored reason may be a beginning of the sent one: "fever since" matches a sent "fever
    // since Monday", but not the other way round. An empty stored reason would be a beginning of
    // anything, so it matches only an empty sent one.
    bool sameReason = leave.leave_reason == reason
        || (!leave.leave_reason.empty() && reason.compare(0, leave.leave_reason.size(), leave.leave_reason) == 0);
    return leave.leave_start == r.arg(0) && leave.leave_end == r.arg(1) && leave.leave_type == r.arg(3) && sameReason;
}

// Both of the student's leave lists, pending ("1") and decided ("2"), or nothing when either could
// not be read.
void readLeaves(std::function<void(std::optional<std::vector<RecordInfo>>, const Reply&)> got)
{
    CPHttpManager::getUserLeaveRecordListWithDate("", "1", [got = std::move(got)](const Reply& pending) {
        if (!pending.ok()) {
            got(std::nullopt, pending);
            return;
        }
        // The second list is asked for only after the first arrived, and `leaves` travels in the
        // callback, which is mutable so that it can append to it.
        CPHttpManager::getUserLeaveRecordListWithDate("", "2", [got, leaves = pending.model<RecordInfoList>().record_list](const Reply& decided) mutable {
            if (!decided.ok()) {
                got(std::nullopt, decided);
                return;
            }
            for (auto& leave : decided.model<RecordInfoList>().record_list)
                leaves.push_back(std::move(leave));
            got(std::move(leaves), decided);
        });
    });
}

// The leave with this key on the lists: `held` says whether it shows what the change made.
LostAnswerCheck::Look leaveStateLook(std::function<bool(const LostAnswerCheck::Request&, const RecordInfo&)> held)
{
    LostAnswerCheck::Look look;
    look.after = [held = std::move(held)](const LostAnswerCheck::Request& r, const core::Value&, std::function<void(LostAnswerCheck::Finding)> found) {
        readLeaves([r, held, found = std::move(found)](std::optional<std::vector<RecordInfo>> leaves, const Reply&) {
            if (!leaves) {
                found(Held::NotKnown);
                return;
            }
            auto it = std::find_if(leaves->begin(), leaves->end(), [&](const RecordInfo& l) { return l.leave_code == r.arg(0); });
            // A leave on neither list says nothing about its state, so this is not a No.
            if (it == leaves->end())
                found(Held::NotKnown);
            else
                found(held(r, *it) ? Held::Yes : Held::No);
        });
    };
    return look;
}

} // namespace

void LeaveService::apply(const Application& application, Completion done)
{
    CPHttpManager::sendUserLeaveApply(application.start, application.end, application.reason, application.type, std::move(done));
}

LostAnswerCheck::Look LeaveService::applicationLook()
{
    return LostAnswerCheck::newRecordLook([](const LostAnswerCheck::Request& r, auto got) {
        readLeaves([r, got = std::move(got)](std::optional<std::vector<RecordInfo>> leaves, const Reply& reply) {
            if (!leaves) {
                got(std::nullopt, reply);
                return;
            }
            // Keys are handed on, not a yes or no, so that leaves with the same content stay
            // distinct. An empty list means the read worked and nothing matched, unlike the
            // nullopt above.
            std::vector<std::string> alike;
            for (const auto& leave : *leaves)
                if (leaveMatches(leave, r))
                    alike.push_back(leave.leave_code);
            got(std::move(alike), reply);
        });
    });
}

LostAnswerCheck::Look LeaveService::decisionLook()
{
    return leaveStateLook([](const LostAnswerCheck::Request& r, const RecordInfo& leave) {
        const std::string& action = r.arg(1);
        if (action == "4")
            return !leave.leave_sick.empty();
        // Any action but "2" and "4" is tested as a refusal: action "3" on a leave still at status
        // "1" gives No.
        return leave.leave_status == (action == "2" ? "2" : "3");
    });
}

LostAnswerCheck::Look LeaveService::endedEarlyLook()
{
    // The request goes unused because leaveStateLook has already picked the leave by its first
    // argument.
    return leaveStateLook([](const LostAnswerCheck::Request&, const RecordInfo& leave) { return !leave.leave_sick.empty(); });
}

} // namespace kestro
