/*
 * Files incoming applications under the signed-in account and lists them. It keeps no list of its
 * own: dataSource and addNewApply both go to the shared InvitationManager with the current login
 * name, so a change of account changes what they see.
 */
#include "UI/Message/ApplyViewController.h"

#include "Service/LoginUserInfo.h"

#include <algorithm>

namespace kestro {

ApplyViewController& ApplyViewController::shareController()
{
    // Created on the first call and never deleted, so the reference stays valid until the process
    // ends.
    static ApplyViewController* controller = new ApplyViewController();
    return *controller;
}

std::string ApplyViewController::loginUsername()
{
    return LoginUserInfo::text("user_singlekey");
}

std::vector<ApplyEntity> ApplyViewController::dataSource() const
{
    auto list = InvitationManager::sharedInstance().applyEmtitiesWithloginUser(loginUsername()).value_or(std::vector<ApplyEntity> {});
    // Reverses the stored order: a, b, c comes back as c, b, a. No stored list gives an empty one.
    std::reverse(list.begin(), list.end());
    return list;
}

void ApplyViewController::addNewApply(const core::Value& dictionary)
{
    if (!dictionary.is_object() || dictionary.empty())
        return;
    std::string username = core::textAt(dictionary, "username");
    if (username.empty())
        return;
    std::string login = loginUsername();
    if (login.empty())
        return;
    long long style = core::intAt(dictionary, "applyStyle");
    std::string message = core::textAt(dictionary, "applyMessage");
    auto& store = InvitationManager::sharedInstance();

    // Repeats are recognised against what is stored for this account, not against what an earlier
    // account received in this run.
    auto stored = store.applyEmtitiesWithloginUser(login).value_or(std::vector<ApplyEntity> {});
    // Searches from the end, so the last stored match is taken. Both style and applicant must
    // agree; the same applicant with another style gets a separate entry. Only the reason changes,
    // on a copy that updateInvitation then writes back.
    for (auto it = stored.rbegin(); it != stored.rend(); ++it) {
        if (it->style == style && it->applicantUsername == username) {
            ApplyEntity updated = *it;
            updated.reason = message;
            store.updateInvitation(updated, login);
            return;
        }
    }
    ApplyEntity entity;
    entity.applicantUsername = username;
    entity.style = style;
    entity.reason = message;
    entity.receiverUsername = login;
    std::string groupId = core::textAt(dictionary, "groupId");
    std::string groupName = core::textAt(dictionary, "groupname");
    entity.groupId = groupId;
    entity.groupSubject = groupName;
    store.addInvitation(entity, login);
}

} // namespace kestro
