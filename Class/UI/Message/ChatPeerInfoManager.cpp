/*
 * Keeps small name-and-picture records in the user defaults and reads them back, telling a missing
 * field from an empty one.
 */
#include "UI/Message/ChatPeerInfoManager.h"

#include "Platform/Core/UserDefaults.h"

namespace kestro {

namespace {

// An absent key and a stored null both read as nothing; an empty text is a value and comes back as
// one.
std::optional<std::string> textMember(const core::Value& record, const char* key)
{
    auto* v = core::member(record, key);
    if (!v || v->is_null())
        return std::nullopt;
    return core::textOf(*v);
}

std::optional<core::Value> recordAt(const std::string& key)
{
    auto v = core::UserDefaults::standard().objectForKey(key);
    // Something other than a dictionary under the key counts as no record, so the member reads
    // that follow can rely on an object.
    if (!v || !v->is_object())
        return std::nullopt;
    return v;
}

} // namespace

bool ChatPeerInfoManager::saveChatterEid(const std::optional<std::string>& eid, const std::optional<std::string>& headurl,
    const std::optional<std::string>& nickname)
{
    if (!eid || !headurl || !nickname)
        return false;
    auto& defaults = core::UserDefaults::standard();
    defaults.setObject(core::Value { { "user_header", *headurl }, { "user_name", *nickname } }, *eid + "_z");
    defaults.synchronize();
    return true;
}

std::optional<ChatPeerInfo> ChatPeerInfoManager::getChatterInfoWithEid(const std::optional<std::string>& eid)
{
    if (!eid)
        return std::nullopt;
    auto record = recordAt(*eid + "_z");
    if (!record)
        return std::nullopt;
    return ChatPeerInfo { textMember(*record, "user_header"), textMember(*record, "user_name") };
}

std::optional<ChatGroupInfo> ChatGroupInfoManager::getQunInfoWithEbrid(const std::optional<std::string>& groupId)
{
    if (!groupId)
        return std::nullopt;
    auto record = recordAt(*groupId + "_qun");
    if (!record)
        return std::nullopt;
    // A group record without "isPublic" keeps the 0 set here.
    ChatGroupInfo info { textMember(*record, "user_header"), textMember(*record, "user_name"), 0 };
    if (auto* p = core::member(*record, "isPublic"))
        info.isPublic = core::intOf(*p, 0);
    return info;
}

} // namespace kestro
