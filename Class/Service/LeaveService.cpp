#include "Class/Service/LeaveService.h"

#include "Class/Service/LessonModels.h"

#include "Platform/Core/Localization.h"

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

namespace kestro {

namespace {

using Held = LostAnswerCheck::Held;

bool leaveMatches(const RecordInfo& leave, const LostAnswerCheck::Request& r)
{
    // The platform may keep a long reason cut short.
    const std::string& reason = r.arg(2);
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
    LostAnswerCheck::Look look;
    look.before = [](const LostAnswerCheck::Request& r, std::function<void(LostAnswerCheck::Before)> done) {
        readLeaves([r, done = std::move(done)](std::optional<std::vector<RecordInfo>> leaves, const Reply& reply) {
            LostAnswerCheck::Before before;
            if (leaves) {
                core::Value keys = core::Value::array();
                for (const auto& leave : *leaves)
                    if (leaveMatches(leave, r))
                        keys.push_back(leave.leave_code);
                before.held = core::Value { { "alike", std::move(keys) } };
            } else {
                // What the lists held cannot be read: an application sent now could not be told apart
                // from an older one afterwards.
                before.instead = reply;
            }
            done(std::move(before));
        });
    };
    look.after = [](const LostAnswerCheck::Request& r, const core::Value& before, std::function<void(LostAnswerCheck::Finding)> found) {
        readLeaves([r, before, found = std::move(found)](std::optional<std::vector<RecordInfo>> leaves, const Reply&) {
            if (!leaves) {
                found(Held::NotKnown);
                return;
            }
            std::set<std::string> older;
            if (const auto* alike = core::member(before, "alike"); alike && alike->is_array())
                for (const auto& k : *alike)
                    older.insert(k.get<std::string>());
            bool lookAlike = false;
            for (const auto& leave : *leaves) {
                if (!leaveMatches(leave, r) || older.contains(leave.leave_code))
                    continue;
                // Without what the lists held before, a leave like this one may be an older one.
                if (before.is_null()) {
                    lookAlike = true;
                    continue;
                }
                found(Held::Yes);
                return;
            }
            found(lookAlike ? Held::NotKnown : Held::No);
        });
    };
    return look;
}

LostAnswerCheck::Look LeaveService::decisionLook()
{
    return leaveStateLook([](const LostAnswerCheck::Request& r, const RecordInfo& leave) {
        const std::string& action = r.arg(1);
        if (action == "4")
            return !leave.leave_sick.empty();
        return leave.leave_status == (action == "2" ? "2" : "3");
    });
}

LostAnswerCheck::Look LeaveService::endedEarlyLook()
{
    return leaveStateLook([](const LostAnswerCheck::Request&, const RecordInfo& leave) { return !leave.leave_sick.empty(); });
}

} // namespace kestro
