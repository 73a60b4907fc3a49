#pragma once
// The friend requests this phone received, per messaging account, in the standard user defaults under
// the account name: an array of request records, oldest first. A request stays until it is accepted
// (and the platform's server has been told of the new friendship) or ignored.

#include "Platform/Core/Clock.h"
#include "Platform/Core/Value.h"
#include "Platform/Services/IM/Types.h"

#include <functional>
#include <optional>
#include <set>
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
    // When the messaging service was last asked to accept it (app clock seconds; 0 never, or
    // settled): written before the accept goes, so one whose answer was lost, or that the process
    // died with, is looked for before another goes.
    double acceptSent = 0;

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
    // pending. done(state, info): 1 accepted, -1 refused (with the server's info), 0 not reached, or
    // not known whether the server took it (info then says so; a repeat changes nothing there).
    void sendServerUpdate(const ApplyEntity& entity, const std::string& loginUser,
        std::function<void(int state, const std::string& info)> done);

    // Accepts a request: the messaging service is asked (off the main loop), and once it agreed the
    // server is told as by sendServerUpdate. A request the messaging service accepted before, whose
    // server update did not arrive, only needs the update. It runs to its end whatever becomes of the
    // screen that asked. done(refusal, state, info): the messaging service's refusal or failure (then
    // nothing else happened), else none and the server's answer as for sendServerUpdate. An accept
    // whose answer from the messaging service was lost, or that the service no longer holds a
    // request for, is looked for among its friends: found, the server is told; not found while the
    // lost one may still land (LostAnswerCheck::kMayStillLand after it went out), or when that look
    // fails too, state 0 with the text saying it is not known (and when it will be). The accept is
    // noted in the stored request before it goes, so the next accept of it looks first, and asks the
    // messaging service again only once the bound has passed and the look still finds nothing.
    void acceptInvitation(const ApplyEntity& entity, const std::string& loginUser,
        std::function<void(const im::OptionalError& refusal, int state, const std::string& info)> done);
    // Ignores a request: the messaging service is asked to reject it, giving `reason`; once it agreed
    // the request leaves the store. done(refusal): the messaging service's refusal or failure.
    void ignoreInvitation(const ApplyEntity& entity, const std::string& loginUser, const std::string& reason,
        std::function<void(const im::OptionalError& refusal)> done);
    // The student's own friend request to a messaging account, sent once per call. It is noted (in the
    // user defaults, per account, with the time it went out) before it goes, and the note stays until
    // the request is settled. When its answer is lost after the relay may have taken it, the relay's
    // waiting requests are looked at before anything is told: there, it is sent; not there while it
    // may still land (LostAnswerCheck::kMayStillLand after it went out), it is not known yet, until
    // `knownAt`; not there after that, nothing was sent (a retry is safe); when that look fails too,
    // it is not known. The next request to a noted account looks first, after leaving the card or a
    // start too, and sends only when the bound has passed and the look still finds nothing, so the
    // other phone gets one request however the student retries.
    enum class FriendRequest { Sent, NotSent, NotKnown, NotYetKnown };
    void requestFriend(const std::string& easid, const std::string& message, const std::string& loginUser,
        std::function<void(FriendRequest, core::Date knownAt)> done);
    // Whether the messaging service is being asked to accept or ignore the request now (a second
    // answer waits for the first).
    bool isAnswering(const ApplyEntity& entity, const std::string& loginUser) const;

private:
    InvitationManager() = default;
    void write(const std::vector<ApplyEntity>& list, const std::string& loginUser);
    // Finds the stored request with the same applicant, group and receiver as `entity`, lets `edit`
    // change the list there and writes it back; nothing happens when there is no such request.
    void editInvitation(const ApplyEntity& entity, const std::string& loginUser,
        const std::function<void(std::vector<ApplyEntity>&, std::vector<ApplyEntity>::iterator)>& edit);
    static std::string answerKey(const ApplyEntity& entity, const std::string& loginUser);

    // The requests being answered (answerKey), on the main loop.
    std::set<std::string> m_answering;
};

} // namespace kestro
