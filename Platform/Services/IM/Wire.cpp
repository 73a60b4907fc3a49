/*
 * Translates between the client's structs and the JSON exchanged with the relay, one from/to pair
 * per kind of value. Message bodies go through MessageBody's own conversion, and what concerns
 * just one phone is then removed on the way out and reset on the way in. The readers are lenient
 * and replace missing or odd fields with defaults. isReadableEvent is the strict counterpart: it
 * tells whether an event holds enough for those readers to give a useful result.
 */
#include "Platform/Services/IM/Wire.h"

#include <algorithm>

namespace im::wire {

core::Value fromMessage(const Message& m)
{
    core::Value bodies = core::Value::array();
    for (const auto& b : m.bodies) {
        // toValue is also the full local form, so the fields of this phone are taken out here.
        // Text, command and location bodies lack these keys, and erasing an absent key changes
        // nothing.
        auto v = b.toValue();
        v.erase("localPath");
        v.erase("thumbnailLocalPath");
        v.erase("downloadState");
        v.erase("thumbnailDownloadState");
        bodies.push_back(std::move(v));
    }
    return core::Value { { "id", m.messageId }, { "conversation", m.conversationId }, { "from", m.from }, { "to", m.to },
        { "groupSender", m.groupSenderName }, { "timestamp", m.timestamp }, { "chatType", static_cast<int>(m.chatType) },
        { "bodies", std::move(bodies) }, { "ext", m.ext.is_object() ? m.ext : core::Value() },
        { "encrypted", m.requireEncryption } };
}

// Builds the message as a receiver sees it. Read, acknowledged and outgoing flags are not read
// from the value and stay false, so a caller that needs them must set them itself. An unknown chat
// type becomes Chat, and entries of the body list that are not objects are skipped.
Message toMessage(const core::Value& v)
{
    Message m;
    m.messageId = core::textAt(v, "id");
    m.conversationId = core::textAt(v, "conversation");
    m.from = core::textAt(v, "from");
    m.to = core::textAt(v, "to");
    m.groupSenderName = core::textAt(v, "groupSender");
    m.timestamp = core::intAt(v, "timestamp");
    long long type = core::intAt(v, "chatType");
    m.chatType = type >= 0 && type <= 2 ? static_cast<ChatType>(type) : ChatType::Chat;
    if (auto* bodies = core::member(v, "bodies"); bodies && bodies->is_array())
        for (const auto& b : *bodies)
            if (b.is_object()) {
                auto body = MessageBody::fromValue(b);
                // Done even though fromMessage strips these fields: a value from elsewhere could
                // still contain them, and a path or a Succeeded state would then point to a file
                // this phone never fetched.
                body.localPath.clear();
                body.thumbnailLocalPath.clear();
                body.downloadState = DownloadState::Pending;
                body.thumbnailDownloadState = DownloadState::Pending;
                m.bodies.push_back(std::move(body));
            }
    if (auto* ext = core::member(v, "ext"); ext && ext->is_object())
        m.ext = *ext;
    m.requireEncryption = core::boolAt(v, "encrypted", false);
    // A message that arrives this way has already reached the service, so it does not start as
    // Pending.
    m.deliveryState = DeliveryState::Delivered;
    return m;
}

core::Value fromGroup(const Group& g)
{
    return core::Value { { "id", g.groupId }, { "subject", g.subject }, { "public", g.isPublic }, { "owner", g.owner },
        { "members", g.members } };
}

Group toGroup(const core::Value& v)
{
    Group g;
    g.groupId = core::textAt(v, "id");
    g.subject = core::textAt(v, "subject");
    g.isPublic = core::boolAt(v, "public", false);
    g.owner = core::textAt(v, "owner");
    // A group without a member list hands toNames a null value, which gives an empty list.
    g.members = toNames(core::member(v, "members") ? *core::member(v, "members") : core::Value());
    return g;
}

core::Value fromAck(const ReadAck& a)
{
    return core::Value { { "id", a.messageId }, { "conversation", a.conversationId }, { "from", a.from } };
}

ReadAck toAck(const core::Value& v)
{
    return ReadAck { core::textAt(v, "id"), core::textAt(v, "conversation"), core::textAt(v, "from") };
}

core::Value fromBuddyEvent(const BuddyEvent& e)
{
    core::Value v { { "kind", e.kind }, { "from", e.from } };
    // The key is left out when there is no message, so that toBuddyEvent can tell "no message"
    // from an empty one.
    if (e.message)
        v["message"] = *e.message;
    return v;
}

BuddyEvent toBuddyEvent(const core::Value& v)
{
    BuddyEvent e;
    e.kind = static_cast<int>(core::intAt(v, "kind"));
    e.from = core::textAt(v, "from");
    if (auto* m = core::member(v, "message"); m && m->is_string())
        e.message = m->get<std::string>();
    return e;
}

core::Value fromChatroom(const Chatroom& room)
{
    return core::Value { { "id", room.chatroomId }, { "subject", room.subject } };
}

Chatroom toChatroom(const core::Value& v)
{
    return Chatroom { core::textAt(v, "id"), core::textAt(v, "subject") };
}

// Carries code and description alone; answerLost describes the sender's own request and does not
// travel.
core::Value fromError(const OptionalError& error)
{
    if (!error)
        return nullptr;
    return core::Value { { "code", error->code }, { "info", error->description } };
}

// Anything but an object means no error, which matches the null written by fromError. An object
// without a code still counts as an error and gets kErrorGeneral.
OptionalError toError(const core::Value& v)
{
    if (!v.is_object())
        return std::nullopt;
    return Error { static_cast<int>(core::intAt(v, "code", kErrorGeneral)), core::textAt(v, "info") };
}

std::vector<std::string> toNames(const core::Value& v)
{
    std::vector<std::string> out;
    if (v.is_array())
        for (const auto& n : v)
            if (n.is_string())
                out.push_back(n.get<std::string>());
    return out;
}

bool isReadableEvent(const core::Value& e)
{
    // Positions start at 1, so a missing or unreadable seq, read as 0, is refused along with
    // negative ones.
    if (!e.is_object() || core::intAt(e, "seq") <= 0)
        return false;
    // Returns a pointer into the event, valid while the event lives, or null when the part is
    // missing or not an object.
    auto payload = [&](const char* key) -> const core::Value* {
        auto* v = core::member(e, key);
        return v && v->is_object() ? v : nullptr;
    };
    std::string type = core::textAt(e, "type");
    if (type == "message") {
        auto* m = payload("message");
        if (!m || core::textAt(*m, "id").empty() || core::textAt(*m, "from").empty())
            return false;
        auto* bodies = core::member(*m, "bodies");
        // The emptiness check is needed because all_of is true for an empty list. One body that is
        // not an object makes the whole message unreadable, whereas toMessage would drop that body
        // and keep the rest.
        return bodies && bodies->is_array() && !bodies->empty() && std::all_of(bodies->begin(), bodies->end(), [](const core::Value& b) { return b.is_object(); });
    }
    if (type == "ack")
        return payload("ack") && !core::textAt(*payload("ack"), "id").empty();
    if (type == "buddy")
        return payload("event") && !core::textAt(*payload("event"), "from").empty();
    return true;
}

} // namespace im::wire
