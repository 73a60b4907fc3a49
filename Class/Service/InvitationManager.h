#pragma once
// The friend requests this phone received, per messaging account, in the standard user defaults under
// the account name: an array of request records, oldest first. A request stays until it is accepted
// (and the platform's server has been told of the new friendship) or ignored.

#include "Platform/Core/Value.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestro {

struct ApplyEntity {
    std::string applicantUsername;
    std::optional<std::string> applicantNick;
    std::string reason;
    std::string receiverUsername;
    std::optional<std::string> receiverNick;
    long long style = 0; // 0 a friend request (the only kind stored)
    std::string groupId;
    std::string groupSubject;
    // The messaging service accepted it, but the platform's server has not yet confirmed the new
    // friendship; it is sent again when the new-friends screen next opens.
    bool pendingServerUpdate = false;

    core::Value toValue() const;
    static ApplyEntity fromValue(const core::Value& v);
};

class InvitationManager {
public:
    static InvitationManager& sharedInstance();

    void addInvitation(const ApplyEntity& entity, const std::string& loginUser);
    // Removes the first stored request with the same applicant, group and receiver.
    void removeInvitation(const ApplyEntity& entity, const std::string& loginUser);
    // The account's requests, or nothing when it has none stored.
    std::optional<std::vector<ApplyEntity>> applyEmtitiesWithloginUser(const std::string& loginUser) const;
    // Changes the stored request with the same applicant, group and receiver.
    void updateInvitation(const ApplyEntity& entity, const std::string& loginUser);

    // Tells the platform's server of an accepted request ("Member_Friend_Update", type "0") and drops the
    // request once the server has answered; a request that could not reach the server stays, marked
    // pending. done(state, info): 1 accepted, -1 refused (with the server's info), 0 not reached.
    void sendServerUpdate(const ApplyEntity& entity, const std::string& loginUser,
        std::function<void(int state, const std::string& info)> done);

private:
    InvitationManager() = default;
    void write(const std::vector<ApplyEntity>& list, const std::string& loginUser);
    // Finds the stored request with the same applicant, group and receiver as `entity`, lets `edit`
    // change the list there and writes it back; nothing happens when there is no such request.
    void editInvitation(const ApplyEntity& entity, const std::string& loginUser,
        const std::function<void(std::vector<ApplyEntity>&, std::vector<ApplyEntity>::iterator)>& edit);
};

} // namespace kestro
