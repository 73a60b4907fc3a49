#pragma once
// A request that changes something on the platform can reach it and still lose its answer on the
// way back (a dropped link, a gateway's time-out). Such a failure says nothing of whether the
// platform took it, and sending it again may make a second comment or topic. So before telling it
// as failed, and before sending it again, the phone looks at what the platform holds:
//
//   taken      told as the ok reply would have been;
//   not there  told as the failure it was: a retry is safe;
//   unknown    the look-up failed too: told that it is not known whether it was sent, and the next
//              tap looks again before it sends.
//
//   sendFindingOut(
//       [pk, text](auto done) { CPHttpManager::sendUserActivityAddTopicCommInfo(pk, text, done); },
//       [pk, text, known](auto found) { /* read the topic's comments, then found(...) */ },
//       unsureBefore, core::L("CP_COMMENT_UNSURE"), [](const Reply& reply, bool unknown) { ... });

#include "Class/Service/Reply.h"

#include <functional>
#include <string>

namespace kestro {

// What a look-up after a lost answer found on the platform.
struct LostAnswerFinding {
    enum class Kind { Taken, NotThere, Unknown };
    Kind kind = Kind::Unknown;
    // For Taken: the reply as the ok answer would have been (its state 1, its info and any fields
    // the caller reads from an ok answer).
    core::Value reply;

    static LostAnswerFinding taken(core::Value reply) { return { Kind::Taken, std::move(reply) }; }
    static LostAnswerFinding notThere() { return { Kind::NotThere, {} }; }
    static LostAnswerFinding unknown() { return { Kind::Unknown, {} }; }
};

using LostAnswerLookUp = std::function<void(std::function<void(LostAnswerFinding)>)>;
using LostAnswerSender = std::function<void(std::function<void(const Reply&)>)>;

// Whether a failed reply may still have been taken by the platform (LostAnswerCheck::mayHaveReached:
// no usable answer came, and the request was not stopped before it left).
bool mayHaveReachedPlatform(const Reply& reply);

// Sends once, unless `lookFirst` (an earlier attempt's end is not known) and the look-up finds it
// taken or cannot tell. `done` gets the reply to tell: the answer as it came, the ok reply of a
// finding, the failure when the look-up found nothing, or, with `unknown` set, a refusal whose info is
// `unknownText`.
void sendFindingOut(LostAnswerSender send, LostAnswerLookUp lookUp, bool lookFirst, std::string unknownText,
    std::function<void(const Reply&, bool unknown)> done);

} // namespace kestro
