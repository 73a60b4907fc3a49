#pragma once
// A change sent once whose answer may be lost on the way: the platform took the request, then the
// connection died before its answer came (a gateway's time-out, a dropped link). Telling such a
// failure as a failure invites a second tap, which makes a second record. Before the caller hears,
// this looks at what the platform holds, with a read the app already makes:
//
//   held        the caller hears the ok reply the look found (Finding::reply: the fields an ok
//               answer carries, a new record's key, a like's count), or else one whose info is
//               `takenText`, as if the answer had come
//   not held    the failure as it came: nothing was made, sending again is safe
//   not known   the look failed too: Reply::notKnownIfTaken, whose info() tells the person
//               that it is not known whether it was sent, and where to look
//
// A failure where the request cannot have reached the platform (no connection, nothing sent) and
// every answer of the platform are handed on as they came, without a look. With `lookFirst` (the
// last attempt ended not known) the platform is looked at before anything is sent: held is told as
// taken, not held sends.
//
//   LostAnswerCheck::sendOnce({ .send = [](auto done) { CPHttpManager::sendUserLeaveApply(..., done); },
//       .look = [](auto found) { ...; found(LostAnswerCheck::Held::Yes); },
//       .takenText = core::L("CP_LEAVE_SUBMITTED"), .notKnownText = core::L("CP_LEAVE_NOTKNOWN") }, done);

#include "Class/Service/CPHttpManager.h"

#include <functional>
#include <string>

namespace kestro {

class LostAnswerCheck {
public:
    using Completion = CPHttpManager::Completion;

    // What a look at the platform found.
    enum class Held { Yes, No, NotKnown };
    struct Finding {
        Finding(Held held, core::Value reply = nullptr) : held(held), reply(std::move(reply)) { }
        Held held;
        // With Yes: the ok reply to tell in place of the lost answer (null: one saying `takenText`).
        core::Value reply;
    };
    struct Change {
        // Sends the change once, handing its reply on.
        std::function<void(Completion)> send;
        // Looks at what the platform holds; calls its argument once, on the main loop.
        std::function<void(std::function<void(Finding)>)> look;
        std::string takenText;
        std::string notKnownText;
        bool lookFirst = false;
    };

    // Whether a reply is a failure after which the request may have reached the platform.
    static bool mayHaveReached(const Reply& reply);
    // Sends (or first looks, see above) and calls `done` once with what the caller should hear.
    static void sendOnce(Change change, Completion done);
    // Whether a reply is the "not known" failure of sendOnce.
    static bool notKnown(const Reply& reply) { return reply.failed() && reply.error().code == Reply::kNotKnownIfTaken; }
};

} // namespace kestro
