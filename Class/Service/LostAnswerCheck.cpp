#include "Class/Service/LostAnswerCheck.h"

#include <memory>

namespace kestro {

namespace {

Reply takenReply(const std::string& text)
{
    return Reply(core::Value { { "state", 1 }, { "info", text } });
}

} // namespace

bool LostAnswerCheck::mayHaveReached(const Reply& reply)
{
    // An answer of the platform (a state it understands or not) tells what it did.
    if (!reply.failed() || reply.otherState())
        return false;
    switch (reply.error().code) {
    // Nothing went out: no connection was made, or the client stopped before sending.
    case net::kBadURL:
    case net::kUnsupportedURL:
    case net::kCannotFindHost:
    case net::kCannotConnect:
    case net::kNotConnected:
    case CPHttpManager::kPasswordNotEncrypted:
    case CPHttpManager::kUnknownFunction:
    case CPHttpManager::kNotTheAccountSignedIn:
        return false;
    default:
        return true;
    }
}

void LostAnswerCheck::sendOnce(Change change, Completion done)
{
    auto shared = std::make_shared<Change>(std::move(change));
    auto tell = [done = std::move(done)](const Reply& reply) {
        if (done)
            done(reply);
    };
    // After a failure that may have reached the platform (or before sending, when the last attempt
    // ended not known): what the platform holds decides what is told.
    auto lookThen = [shared, tell](std::function<void()> whenNotHeld) {
        shared->look([shared, tell, whenNotHeld = std::move(whenNotHeld)](const Finding& found) {
            switch (found.held) {
            case Held::Yes:
                tell(found.reply.is_null() ? takenReply(shared->takenText) : Reply(found.reply));
                break;
            case Held::No:
                whenNotHeld();
                break;
            case Held::NotKnown:
                tell(Reply::notKnownIfTaken(shared->notKnownText));
                break;
            }
        });
    };
    auto send = [shared, tell, lookThen] {
        shared->send([tell, lookThen](const Reply& reply) {
            if (!mayHaveReached(reply)) {
                tell(reply);
                return;
            }
            lookThen([tell, reply] { tell(reply); });
        });
    };
    if (shared->lookFirst)
        lookThen(send);
    else
        send();
}

} // namespace kestro
