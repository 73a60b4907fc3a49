#pragma once
// One answer of the server, as every caller of CPHttpManager receives it: the outcome, the server's
// message, the reply as it came and, on request, the reply mapped into a model.
//
//   ok       "state" 1: the server did what was asked.
//   refused  "state" -1: the server said no; info() says why (may be empty).
//   failed   no usable answer: the transport failed (error() says how), or the reply was not a JSON
//            object with a state of 1 or -1 (error().code == kMalformedReply). Among the latter, a
//            JSON object whose state is some other value (0, none at all) is otherState(): the server
//            answered and did neither; screens say how they take that (RequestOptions).
//
//   CPHttpManager::getUserClassInfo([](const Reply& reply) {
//       if (reply.ok())
//           use(reply.model<ClassInfoModel>());
//       else if (reply.refused())
//           show(reply.info());
//   });
//
// Screens rarely look at the outcome themselves: CPBaseViewController::request() branches on it.

#include "Class/Service/ModelMapper.h"

#include "Platform/Core/Value.h"
#include "Platform/Net/HttpClient.h"

#include <functional>
#include <string>

namespace kestro {

class Reply {
public:
    enum class Outcome { Ok, Refused, Failed };

    // The failure code of a reply that arrived but is no JSON object with state 1 or -1.
    static constexpr int kMalformedReply = -3003;
    // The failure code of a change whose answer was lost and whose fate the client could not find
    // out (LostAnswerCheck): the platform may hold it or not.
    static constexpr int kNotKnownIfTaken = -3105;

    Reply() : Reply(net::HttpError { net::kUnknown, "No reply." }) { }
    // A reply that arrived: its outcome follows its "state" (a number, or a text holding one).
    explicit Reply(core::Value json);
    // A request that got no reply.
    explicit Reply(net::HttpError error);
    // A reply the client turns down itself although the server accepted it: refused with the
    // client's text, or failed as malformed.
    static Reply refusal(core::Value json, std::string info);
    static Reply malformed(core::Value json, std::string why);
    // A request whose answer was lost and whose fate could not be found out: failed with
    // kNotKnownIfTaken, `info` telling the person so (screens toast it instead of their failure text).
    static Reply notKnownIfTaken(std::string info);

    Outcome outcome() const { return m_outcome; }
    bool ok() const { return m_outcome == Outcome::Ok; }
    bool refused() const { return m_outcome == Outcome::Refused; }
    bool failed() const { return m_outcome == Outcome::Failed; }
    // Whether the server answered at all (ok, refused, or a reply the client cannot read).
    bool received() const { return !failed() || m_error.code == kMalformedReply; }
    // A JSON object as the server sent it whose "state" is neither 1 nor -1 (read as a model reads
    // it, a missing or unreadable state is 0).
    bool otherState() const { return m_otherState; }

    // The server's "info" as text (a number as its decimal text; "" when there is none).
    const std::string& info() const { return m_info; }
    // The reply as it came (null when nothing came).
    const core::Value& json() const { return m_json; }
    // How the request failed (meaningful only when failed()).
    const net::HttpError& error() const { return m_error; }

    // The reply mapped into a model (fields the reply lacks keep their defaults).
    template <class Model>
    Model model() const
    {
        return ModelMapper::fill<Model>(m_json);
    }

private:
    Outcome m_outcome = Outcome::Failed;
    core::Value m_json;
    std::string m_info;
    net::HttpError m_error;
    bool m_otherState = false;
};

} // namespace kestro
