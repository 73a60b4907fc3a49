#pragma once
// Display names and pictures for messaging ids, kept in the standard user defaults: a peer record
// under "<id>_z" and a group record under "<id>_qun", each {"user_header", "user_name"} (groups also
// "isPublic"). The friends list writes peer records; the messages tab reads both.

#include <cstdint>
#include <optional>
#include <string>

namespace kestro {

struct ChatPeerInfo {
    std::optional<std::string> headurl;
    std::optional<std::string> nickname;
};

struct ChatGroupInfo {
    std::optional<std::string> headurl;
    std::optional<std::string> nickname;
    int64_t isPublic = 0;
};

class ChatPeerInfoManager {
public:
    // Stores {"user_header": url, "user_name": name} under "<eid>_z" and synchronises at once. False
    // (nothing stored) when any argument is missing; empty texts are stored as they are.
    static bool saveChatterEid(const std::optional<std::string>& eid, const std::optional<std::string>& headurl,
        const std::optional<std::string>& nickname);
    // The record of a peer, or nothing when the key holds no dictionary.
    static std::optional<ChatPeerInfo> getChatterInfoWithEid(const std::optional<std::string>& eid);
};

class ChatGroupInfoManager {
public:
    static std::optional<ChatGroupInfo> getQunInfoWithEbrid(const std::optional<std::string>& groupId);
};

} // namespace kestro
