#pragma once
// What the phone does when the answer to a change may be lost on the way: the request went out, then
// the connection died before its answer came (a gateway's time-out, a dropped link), or a gateway
// answered 5xx after the platform may have taken it. Told as a failure, it invites a second tap, which
// makes a second record. One rule for every change, applied by the service client below the screens:
// each changing function of the catalogue says how its lost answer is settled (protocol::Settle), and
// CPHttpManager sends every change through send() here, so no caller can send one without its rule.
//
//   RefusedAsRepeat       told not known, a retry being safe; a retry's refusal of a repeat is told as
//                         the change made (the refusal would be a false reason)
//   RepeatChangesNothing  told not known, a retry being safe
//   Look                  the row's look compares what the platform held before the request with what
//                         it holds after: held is told as made (the look's ok reply, or one saying the
//                         row's taken text); not held while the request may still land (kMayStillLand)
//                         is told as on its way, with the time it will be known, and nothing is sent
//                         again before then; not held once it can no longer land (or at once, for a
//                         row whose repeat is harmless), as the failure it was (nothing was made, a
//                         retry is safe); when the look fails too, not known,
//                         and where to look; when the look can read but never tell (another record
//                         covers this one), what the row's `cannotTell` rule says once it can no
//                         longer land
//   NothingTells          told not known, and where to look; the same request is not sent again
//   NewEachTime           the failure as it came
//
// A request of the RefusedAsRepeat, NothingTells and Look rules is noted (in the user defaults, per
// account, with what its look needs and when it went out) before it goes out, so that a kill while it
// is out leaves the note, and the note goes once something settles it: the same request sent again
// looks first (Look), has its repeat's refusal told as made (RefusedAsRepeat), or is not sent
// (NothingTells). A request that cannot have reached the platform (no connection, nothing sent) and
// every answer of the platform are handed on as they came.
//
// A not-known reply is Reply::notKnownIfTaken: failed, its info() the text to tell.

#include "Class/Service/CPHttpManager.h"

#include "Platform/Core/Clock.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro {

class LostAnswerCheck {
public:
    using Completion = CPHttpManager::Completion;

    // How long after it went out a request may still reach the platform. A gateway or a proxy that
    // keeps a request the phone stopped waiting for (its 60 s time-out) hands it on within this or
    // never; until then a look that finds nothing proves nothing, since the request may land after
    // it. Every change's look and a lesson sign's records are judged against it.
    static constexpr double kMayStillLand = 5 * 60;
    // While a request that went out at `sent` may still reach the platform: the moment it no longer
    // can; nothing once that has passed.
    static std::optional<core::Date> mayStillLandUntil(core::Date sent);

    // What a look at the platform found.
    // NotKnown: the platform could not be read. CannotTell: it was read, and what it shows cannot tell
    // this request from others (another record covers where this one would show).
    enum class Held { Yes, No, NotKnown, CannotTell };
    struct Finding {
        Finding(Held held, core::Value reply = nullptr) : held(held), reply(std::move(reply)) { }
        Held held;
        // With Yes: the ok reply to tell in place of the lost answer (null: one saying the row's
        // taken text).
        core::Value reply;
    };

    // One request of a changing function: its row and its arguments as the caller passed them (a
    // password in the clear: it is encrypted only when the form is built).
    struct Request {
        const protocol::ServerFunction* row = nullptr;
        std::vector<std::string> args;
        // What the caller already knows the platform held before (a like's mark as shown), which a
        // look's `before` may take instead of reading it; null when the caller knows nothing.
        core::Value shown;
        std::string_view comm() const { return row ? row->comm : std::string_view(); }
        const std::string& arg(size_t i) const;
    };

    // What a look's `before` hands on: what the platform held, or a reply to tell instead of sending
    // at all: the change would be refused the same, or what the platform held could not be read (the
    // read's failure), so that the change could not be told apart from older ones afterwards.
    struct Before {
        core::Value held;
        std::optional<Reply> instead;
    };

    // The look of a Look row.
    struct Look {
        // Reads what the platform holds before the request is sent: what this request's record can be
        // told apart from (older records that look like it). Calls its argument once, on the main loop.
        std::function<void(const Request&, std::function<void(Before)>)> before;
        // After a lost answer: whether the platform now holds this request, against `before` (null
        // when it could not be read). Calls its argument once, on the main loop.
        std::function<void(const Request&, const core::Value& before, std::function<void(Finding)>)> after;
        // Once the request is settled (made, not made, refused; not when it stays not known), with
        // what `before` held and what is told: a session the look opened is ended here.
        std::function<void(const Request&, const core::Value& before, const Reply& told)> settled;
        // What tells this request apart from others of the function, where not every argument does
        // (a topic's pictures are uploaded anew for each attempt); empty: every argument.
        std::function<std::vector<std::string>(const Request&)> identity;
        // What `before` holds may be kept in the user defaults while the request is not known; a look
        // whose `before` holds a secret (a session) keeps it for the run alone.
        bool keptAcrossStarts = true;
    };
    // The look of a change that adds a record to a list the platform hands out whole: `alike` reads
    // the list and gives the keys of the records like the request (nothing, with the read's reply,
    // when it could not be read). A record like it whose key was not there before is this request's.
    using ReadAlike = std::function<void(const Request&, std::function<void(std::optional<std::vector<std::string>>, const Reply&)>)>;
    static Look newRecordLook(ReadAlike alike);

    // The look of a Look row, or nullptr (LostAnswerLooks.cpp: each is written beside the service
    // of its area).
    static const Look* lookOf(std::string_view comm);

    // The texts a row's lost answer is told with (LostAnswerLooks.cpp): as made, and not known.
    // `repeat`: the platform's refusal of a repeat that tells it made, when that is what told.
    static std::string takenText(const Request& request, const Reply* repeat = nullptr);
    static std::string notKnownText(const protocol::ServerFunction& row);
    // A Look row's request not found while it may still land: when it will be known (`known`).
    static std::string onItsWayText(const protocol::ServerFunction& row, core::Date known);
    // A Look row's request whose look cannot tell, once it can no longer land: the text of the row's
    // `cannotTell` rule.
    static std::string cannotTellText(const protocol::ServerFunction& row);

    // Sends a request of a changing function by its row's rule (`sendOnce` sends it once, handing its
    // reply on) and calls `done` once, on the main loop, with what the caller should hear.
    static void send(Request request, std::function<void(Completion)> sendOnce, Completion done);

    // Whether a reply is a failure after which the request may have reached the platform.
    static bool mayHaveReached(const Reply& reply);
    // Whether a reply is the "not known" failure of send().
    static bool notKnown(const Reply& reply) { return reply.failed() && reply.error().code == Reply::kNotKnownIfTaken; }
    // Whether the same request is remembered as not known for the account signed in now.
    static bool remembered(const Request& request);
    // Forgets a request remembered as not known, once something else settled it.
    static void forgetRemembered(const Request& request);
};

} // namespace kestro
