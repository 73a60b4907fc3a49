/*
 * Sorts whatever a request brought back into ok, refused or failed. The constructor from JSON
 * unwraps the reply, then takes the message and the state from it; the constructor from an error
 * keeps just the error. The static makers start from one of these two and overwrite what differs,
 * so outcome, error and otherState() have to be set together to stay consistent.
 */
#include "Class/Service/Reply.h"

#include <cmath>

namespace kestro {

namespace {

// The reply's state when it is 1 or -1 (a number, or a text holding one, as the mapper reads it).
std::optional<int> stateOf(const core::Value& reply)
{
    const core::Value* state = core::member(reply, "state");
    if (!state)
        return std::nullopt;
    if (state->is_number()) {
        // Compared without rounding: 1.0 counts as 1, while 1.5 gives nothing.
        double v = state->get<double>();
        if (v == 1 || v == -1)
            return int(v);
        return std::nullopt;
    }
    if (state->is_string()) {
        const auto& text = state->get_ref<const std::string&>();
        // The text must match exactly, so "1.0" or " 1" gives nothing.
        if (text == "1" || text == "-1")
            return text == "1" ? 1 : -1;
    }
    return std::nullopt;
}

} // namespace

Reply::Reply(core::Value json)
    : m_json(std::move(json))
{
    // Some hosts send the JSON as a JSON text.
    if (m_json.is_string()) {
        // One layer is unwrapped. A text that does not parse stays a text.
        auto parsed = core::parseJson(m_json.get_ref<const std::string&>());
        if (parsed)
            m_json = std::move(*parsed);
    }
    // An object, array or null as "info" leaves the message empty.
    if (const core::Value* info = core::member(m_json, "info");
        info && (info->is_string() || info->is_number() || info->is_boolean()))
        m_info = core::textOf(*info);
    auto state = stateOf(m_json);
    if (state == 1) {
        m_outcome = Outcome::Ok;
    } else if (state == -1) {
        m_outcome = Outcome::Refused;
    } else {
        m_outcome = Outcome::Failed;
        m_error = { kMalformedReply, "The reply has no state the client understands.", 0 };
        // {"state": 0} sets this; an array or a bare text does not.
        m_otherState = m_json.is_object();
    }
}

Reply::Reply(net::HttpError error)
    : m_outcome(Outcome::Failed)
    , m_error(std::move(error))
{
}

Reply Reply::refusal(core::Value json, std::string info)
{
    Reply reply(std::move(json));
    reply.m_outcome = Outcome::Refused;
    reply.m_info = std::move(info);
    reply.m_error = {};
    reply.m_otherState = false;
    return reply;
}

Reply Reply::malformed(core::Value json, std::string why)
{
    Reply reply(std::move(json));
    reply.m_outcome = Outcome::Failed;
    // The server's own info() is kept, unlike in refusal().
    reply.m_error = { kMalformedReply, std::move(why), 0 };
    reply.m_otherState = false;
    return reply;
}

Reply Reply::notKnownIfTaken(std::string info)
{
    // Built from an error, so json() is null and received() is false.
    Reply reply(net::HttpError { kNotKnownIfTaken, "Not known whether the platform took the request.", 0 });
    reply.m_info = std::move(info);
    return reply;
}

} // namespace kestro
