#pragma once
// The student's leave: the application, sent once per tap, and how a leave change whose answer was
// lost is told apart on the student's leave lists (LostAnswerCheck): an application is one of the
// same period, type and reason that was on neither list before it went out (pending or decided by
// now), so an older one that looks the same never counts; a cancellation or a decision is the
// leave's state on the lists.
//
//   LeaveService::apply({ "2026-03-04 08:00", "2026-03-04 18:00", "发烧", "0" }, [](const Reply& reply) { ... });
//
// Every completion runs on the main loop with one Reply (CPHttpManager's rules).

#include "Class/Service/LostAnswerCheck.h"

#include <string>

namespace kestro {

class LeaveService {
public:
    using Completion = CPHttpManager::Completion;

    // What "RollCall_LeaveApply" sends: periods "yyyy-MM-dd HH:mm", type "0" sick or "1" personal.
    struct Application {
        std::string start, end, reason, type;
        bool operator==(const Application&) const = default;
    };

    static void apply(const Application& application, Completion done);

    // "RollCall_LeaveApply": arguments start, end, reason, type.
    static LostAnswerCheck::Look applicationLook();
    // "RollCall_DealLeaveRecord" (arguments leave, action: "2" approve, "3" refuse, "4" cancel): the
    // leave decided so, or cancelled.
    static LostAnswerCheck::Look decisionLook();
    // "RollCall_LeaveSick" (argument leave): the leave ended early.
    static LostAnswerCheck::Look endedEarlyLook();
};

} // namespace kestro
