#pragma once
// The receiver of friend requests: the messaging session hands it each new request, and it stores the
// request for the signed-in account (InvitationManager), where the new-friends screen finds it.

#include "Service/InvitationManager.h"
#include "Platform/Core/Value.h"

#include <mutex>
#include <string>
#include <vector>

namespace kestro {

class ApplyViewController {
public:
    static ApplyViewController& shareController();

    // {"username", "applyMessage", "applyStyle"[, "groupId", "groupname"]} ("title" is not used). A
    // request from an applicant whose request of the same kind is stored for the signed-in account
    // only updates that request's message; anything else is stored as a new request.
    void addNewApply(const core::Value& dictionary);

    // The signed-in account's stored requests, newest first.
    std::vector<ApplyEntity> dataSource() const;
    // The signed-in user's messaging account ("user_singlekey" of the session record).
    static std::string loginUsername();

private:
    ApplyViewController() = default;
};

} // namespace kestro
