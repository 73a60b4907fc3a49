/*
 * Settles a request whose answer may be lost by asking the caller's look-up what the platform
 * holds. The look-up follows a send only when the reply leaves the outcome open; with `lookFirst`
 * it also runs ahead of the send. Nothing is kept between calls, so the caller carries `unknown`
 * over into the next `lookFirst`.
 */
#include "Class/Service/LostAnswer.h"

#include "Class/Service/LostAnswerCheck.h"

#include <memory>

namespace kestro {

bool mayHaveReachedPlatform(const Reply& reply)
{
    return LostAnswerCheck::mayHaveReached(reply);
}

namespace {

void tellFinding(const LostAnswerFinding& finding, const Reply& failure, const std::string& unknownText,
    const std::function<void(const Reply&, bool)>& done)
{
    switch (finding.kind) {
    case LostAnswerFinding::Kind::Taken:
        done(Reply(finding.reply), false);
        return;
    case LostAnswerFinding::Kind::NotThere:
        done(failure, false);
        return;
    case LostAnswerFinding::Kind::Unknown:
        done(Reply::refusal(core::Value::object(), unknownText), true);
        return;
    }
}

void sendAndCheck(const LostAnswerSender& send, LostAnswerLookUp lookUp, std::string unknownText,
    std::function<void(const Reply&, bool)> done)
{
    send([lookUp = std::move(lookUp), unknownText = std::move(unknownText), done = std::move(done)](const Reply& reply) {
        if (!mayHaveReachedPlatform(reply))
            return done(reply, false);
        // The reply is copied into the callback, since NotThere hands this same failure to `done`.
        lookUp([reply, unknownText, done](LostAnswerFinding finding) { tellFinding(finding, reply, unknownText, done); });
    });
}

} // namespace

void sendFindingOut(LostAnswerSender send, LostAnswerLookUp lookUp, bool lookFirst, std::string unknownText,
    std::function<void(const Reply&, bool unknown)> done)
{
    if (!lookFirst)
        return sendAndCheck(send, std::move(lookUp), std::move(unknownText), std::move(done));
    // The callback takes `lookUp` by move before the call runs, so a copy has to be the one
    // called.
    auto look = lookUp;
    look([send, lookUp = std::move(lookUp), unknownText = std::move(unknownText), done = std::move(done)](LostAnswerFinding finding) {
        if (finding.kind == LostAnswerFinding::Kind::NotThere)
            return sendAndCheck(send, lookUp, unknownText, done);
        // Only Taken or Unknown gets here, and neither reads the empty failure reply.
        tellFinding(finding, Reply(), unknownText, done);
    });
}

} // namespace kestro
