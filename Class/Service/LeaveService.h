#pragma once
// The student's leave application, sent once per tap. When its answer is lost on the way after the
// platform may have taken it, the student's leave lists are looked at before anything is told
// (LostAnswerCheck): an application they hold is told as accepted ("CP_LEAVE_SUBMITTED"), one they
// lack as the failure it was, and when the lists cannot be read either the student is told that it is
// not known whether it was sent and where to look ("CP_LEAVE_NOTKNOWN"); the next application of the
// same content then looks before it sends, so a retry never makes a second leave.
//
//   LeaveService::apply({ "2026-03-04 08:00", "2026-03-04 18:00", "发烧", "0" }, [](const Reply& reply) { ... });
//
// Every completion runs on the main loop with one Reply (CPHttpManager's rules).

#include "Class/Service/CPHttpManager.h"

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
};

} // namespace kestro
