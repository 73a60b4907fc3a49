#include "Service/InvitationManager.h"

#include "Service/CPHttpManager.h"
#include "Service/LostAnswerCheck.h"
#include "Platform/Core/Clock.h"
#include "Platform/Core/Dates.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/Files.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Services/IM/Client.h"

#include <algorithm>

namespace kestro {

namespace {

bool sameRequest(const ApplyEntity& a, const ApplyEntity& b)
{
    return a.applicantUsername == b.applicantUsername && a.groupId == b.groupId && a.receiverUsername == b.receiverUsername;
}

core::Value optionalText(const std::optional<std::string>& text)
{
    return text ? core::Value(*text) : core::Value();
}

} // namespace

core::Value ApplyEntity::toValue() const
{
    core::Value v { { "applicantUsername", applicantUsername }, { "applicantNick", optionalText(applicantNick) },
        { "reason", reason }, { "receiverUsername", receiverUsername }, { "receiverNick", optionalText(receiverNick) },
        { "style", style }, { "groupId", groupId }, { "groupSubject", groupSubject } };
    if (pendingServerUpdate)
        v["pendingServerUpdate"] = true;
    if (acceptSent > 0)
        v["acceptSent"] = acceptSent;
    return v;
}

ApplyEntity ApplyEntity::fromValue(const core::Value& v)
{
    ApplyEntity e;
    e.applicantUsername = core::textAt(v, "applicantUsername");
    if (auto* n = core::member(v, "applicantNick"); n && !n->is_null())
        e.applicantNick = core::textOf(*n);
    e.reason = core::textAt(v, "reason");
    e.receiverUsername = core::textAt(v, "receiverUsername");
    if (auto* n = core::member(v, "receiverNick"); n && !n->is_null())
        e.receiverNick = core::textOf(*n);
    e.style = core::intAt(v, "style");
    e.groupId = core::textAt(v, "groupId");
    e.groupSubject = core::textAt(v, "groupSubject");
    e.pendingServerUpdate = core::boolAt(v, "pendingServerUpdate", false);
    e.acceptSent = core::doubleAt(v, "acceptSent");
    return e;
}

InvitationManager& InvitationManager::sharedInstance()
{
    static InvitationManager* manager = new InvitationManager();
    return *manager;
}

std::optional<std::vector<ApplyEntity>> InvitationManager::applyEmtitiesWithloginUser(const std::string& loginUser) const
{
    if (loginUser.empty())
        return std::nullopt;
    auto stored = core::UserDefaults::standard().objectForKey(loginUser);
    if (!stored || !stored->is_array())
        return std::nullopt;
    std::vector<ApplyEntity> out;
    for (const auto& v : *stored)
        if (v.is_object())
            out.push_back(ApplyEntity::fromValue(v));
    return out;
}

void InvitationManager::write(const std::vector<ApplyEntity>& list, const std::string& loginUser)
{
    core::Value array = core::Value::array();
    for (const auto& e : list)
        array.push_back(e.toValue());
    auto& defaults = core::UserDefaults::standard();
    defaults.setObject(array, loginUser);
    defaults.synchronize();
}

void InvitationManager::addInvitation(const ApplyEntity& entity, const std::string& loginUser)
{
    if (loginUser.empty())
        return;
    auto list = applyEmtitiesWithloginUser(loginUser).value_or(std::vector<ApplyEntity> {});
    list.push_back(entity);
    write(list, loginUser);
}

void InvitationManager::removeInvitation(const ApplyEntity& entity, const std::string& loginUser)
{
    editInvitation(entity, loginUser, [](std::vector<ApplyEntity>& list, std::vector<ApplyEntity>::iterator stored) {
        list.erase(stored);
    });
}

void InvitationManager::updateInvitation(const ApplyEntity& entity, const std::string& loginUser)
{
    editInvitation(entity, loginUser,
        [&entity](std::vector<ApplyEntity>&, std::vector<ApplyEntity>::iterator stored) { *stored = entity; });
}

void InvitationManager::editInvitation(const ApplyEntity& entity, const std::string& loginUser,
    const std::function<void(std::vector<ApplyEntity>&, std::vector<ApplyEntity>::iterator)>& edit)
{
    auto list = applyEmtitiesWithloginUser(loginUser);
    if (!list)
        return;
    auto it = std::find_if(list->begin(), list->end(), [&](const ApplyEntity& e) { return sameRequest(e, entity); });
    if (it == list->end())
        return;
    edit(*list, it);
    write(*list, loginUser);
}

void InvitationManager::sendServerUpdate(const ApplyEntity& entity, const std::string& loginUser,
    std::function<void(int, const std::string&)> done)
{
    ApplyEntity pending = entity;
    pending.pendingServerUpdate = true;
    // The messaging service took the accept: nothing is left to look for there.
    pending.acceptSent = 0;
    updateInvitation(pending, loginUser);
    CPHttpManager::updateUserFriendWithImId(entity.applicantUsername, "0", [this, pending, loginUser, done](const Reply& reply) {
        if (reply.failed()) {
            // Not reached, or not known whether the server took it: the request stays, marked
            // pending, for the next time (told again, the server changes nothing).
            if (done)
                done(0, LostAnswerCheck::notKnown(reply) ? reply.info() : std::string());
            return;
        }
        // The server has answered: either way the request is settled.
        removeInvitation(pending, loginUser);
        if (done)
            done(reply.ok() ? 1 : -1, reply.info());
    });
}

std::string InvitationManager::answerKey(const ApplyEntity& entity, const std::string& loginUser)
{
    // Of this process only: an answer a relaunch dropped holds nothing up.
    return core::Value::array({ core::AppHome::generation(), loginUser, entity.applicantUsername, entity.groupId, entity.receiverUsername })
        .dump();
}

bool InvitationManager::isAnswering(const ApplyEntity& entity, const std::string& loginUser) const
{
    return m_answering.count(answerKey(entity, loginUser)) != 0;
}

void InvitationManager::acceptInvitation(const ApplyEntity& entity, const std::string& loginUser,
    std::function<void(const im::OptionalError&, int, const std::string&)> done)
{
    auto tellServer = [this, entity, loginUser, done] {
        sendServerUpdate(entity, loginUser, [done](int state, const std::string& info) {
            if (done)
                done(std::nullopt, state, info);
        });
    };
    // As stored, not as the caller last read it: a screen's row may predate the relay's consent.
    auto stored = applyEmtitiesWithloginUser(loginUser).value_or(std::vector<ApplyEntity> {});
    auto kept = std::find_if(stored.begin(), stored.end(), [&](const ApplyEntity& e) { return sameRequest(e, entity); });
    if (entity.pendingServerUpdate || (kept != stored.end() && kept->pendingServerUpdate))
        return tellServer();
    std::string key = answerKey(entity, loginUser);
    if (!m_answering.insert(key).second)
        return;
    auto end = [this, key, done](const im::OptionalError& refusal, int state, const std::string& info) {
        m_answering.erase(key);
        if (done)
            done(refusal, state, info);
    };
    auto toServer = [this, key, tellServer] {
        m_answering.erase(key);
        tellServer();
    };
    // Notes the accept (with when it went out) in the stored request, or drops the note.
    auto note = [this, entity, loginUser](double sent) {
        editInvitation(entity, loginUser, [sent](std::vector<ApplyEntity>&, std::vector<ApplyEntity>::iterator stored) {
            stored->acceptSent = sent;
        });
    };
    // After an accept that went out at `sent`: the friendship stands at the relay if it took it,
    // which its friends list shows. Not there while the accept may still land (or that list
    // unread), it is not known; otherwise the note goes and `notThere` runs.
    auto look = [entity, end, toServer, note](core::Date sent, bool mayHaveLanded, std::function<void()> notThere) {
        im::Client::shared().asyncFetchBuddyList([entity, sent, mayHaveLanded, end, toServer, note, notThere = std::move(notThere)](
                                                     const std::vector<std::string>& buddies, const im::OptionalError& lookFailed) {
            if (!lookFailed && std::find(buddies.begin(), buddies.end(), entity.applicantUsername) != buddies.end())
                return toServer();
            if (mayHaveLanded) {
                if (lookFailed)
                    return end(std::nullopt, 0, core::L("CP_CHANGE_NOTKNOWN_LOOK"));
                if (auto knownAt = LostAnswerCheck::mayStillLandUntil(sent))
                    return end(std::nullopt, 0, core::LF("CP_AGREE_PENDING", { core::DateFormatter::format(*knownAt, "HH:mm") }));
            }
            note(0);
            notThere();
        });
    };
    auto ask = [entity, end, toServer, note, look] {
        core::Date sent = core::Clock::current().now();
        // Noted before it goes: an accept the process dies with is looked for at the next press.
        note(sent.seconds);
        im::Client::shared().asyncAcceptBuddyRequest(entity.applicantUsername, [sent, end, toServer, note, look](const im::OptionalError& error) {
            if (!error)
                return toServer();
            // The answer was lost after the request went out, or the relay holds the request no more
            // (an earlier accept of it whose answer was lost).
            if (error->answerLost || error->code == im::kErrorBuddyRequestNotFound)
                return look(sent, error->answerLost, [end, error] { end(error, 0, {}); });
            note(0);
            end(error, 0, {});
        });
    };
    // An accept that went out before and is not settled is looked for before another goes.
    if (kept != stored.end() && kept->acceptSent > 0)
        return look(core::Date { kept->acceptSent }, true, ask);
    ask();
}

void InvitationManager::ignoreInvitation(const ApplyEntity& entity, const std::string& loginUser, const std::string& reason,
    std::function<void(const im::OptionalError&)> done)
{
    std::string key = answerKey(entity, loginUser);
    if (!m_answering.insert(key).second)
        return;
    im::Client::shared().asyncRejectBuddyRequest(entity.applicantUsername, reason,
        [this, key, entity, loginUser, done](const im::OptionalError& error) {
            m_answering.erase(key);
            if (!error)
                removeInvitation(entity, loginUser);
            if (done)
                done(error);
        });
}

namespace {

using Outcome = InvitationManager::FriendRequest;
using Told = std::function<void(Outcome, core::Date)>;

// The student's own friend requests whose fate is not settled yet, by account, each with the time it
// went out (app clock seconds): {loginUser: [{"easid": ..., "sent": ...}, ...]}. Written before the
// request goes out, so a request the process dies with is looked for at the next tap too. An older
// entry is the bare easid, noted only after a look failed: when it went out is not known.
constexpr const char* kUnsureFriendRequestsKey = "kestro_unsure_friend_requests";

std::string notedEasid(const core::Value& entry)
{
    return entry.is_string() ? entry.get<std::string>() : entry.is_object() ? core::textAt(entry, "easid") : std::string();
}

// When the noted request to that account went out; nothing when none is noted. An entry without its
// time is taken as sent now, the latest it can have gone out, and noted so.
std::optional<core::Date> notedFriendRequest(const std::string& loginUser, const std::string& easid);

void noteFriendRequest(const std::string& loginUser, const std::string& easid, std::optional<core::Date> sent)
{
    auto& defaults = core::UserDefaults::standard();
    auto all = defaults.objectForKey(kUnsureFriendRequestsKey).value_or(core::Value::object());
    if (!all.is_object())
        all = core::Value::object();
    core::Value list = core::Value::array();
    if (const auto* kept = core::member(all, loginUser); kept && kept->is_array())
        for (const auto& e : *kept)
            if (notedEasid(e) != easid)
                list.push_back(e);
    if (sent)
        list.push_back(core::Value { { "easid", easid }, { "sent", sent->seconds } });
    if (list.empty())
        all.erase(loginUser);
    else
        all[loginUser] = std::move(list);
    if (all.empty())
        defaults.removeObjectForKey(kUnsureFriendRequestsKey);
    else
        defaults.setObject(all, kUnsureFriendRequestsKey);
    defaults.synchronize();
}

std::optional<core::Date> notedFriendRequest(const std::string& loginUser, const std::string& easid)
{
    auto all = core::UserDefaults::standard().objectForKey(kUnsureFriendRequestsKey);
    const auto* list = all ? core::member(*all, loginUser) : nullptr;
    if (!list || !list->is_array())
        return std::nullopt;
    auto it = std::find_if(list->begin(), list->end(), [&](const core::Value& e) { return notedEasid(e) == easid; });
    if (it == list->end())
        return std::nullopt;
    if (const auto* sent = it->is_object() ? core::member(*it, "sent") : nullptr; sent && sent->is_number())
        return core::Date { sent->get<double>() };
    auto now = core::Clock::current().now();
    noteFriendRequest(loginUser, easid, now);
    return now;
}

// Looks for the request among the relay's waiting ones. Found, it was sent; not found while it may
// still land (`sent` and the bound), it is not known yet and stays noted; not found after that, the
// note goes and `notThere` runs.
void lookForFriendRequest(const std::string& easid, const std::string& loginUser, core::Date sent, std::function<void()> notThere, Told done)
{
    im::Client::shared().asyncFetchSentBuddyRequests(
        [easid, loginUser, sent, notThere = std::move(notThere), done](const std::vector<std::string>& waiting, const im::OptionalError& error) {
            if (error)
                return done(Outcome::NotKnown, {});
            if (std::find(waiting.begin(), waiting.end(), easid) != waiting.end()) {
                noteFriendRequest(loginUser, easid, std::nullopt);
                return done(Outcome::Sent, {});
            }
            if (auto knownAt = LostAnswerCheck::mayStillLandUntil(sent))
                return done(Outcome::NotYetKnown, *knownAt);
            noteFriendRequest(loginUser, easid, std::nullopt);
            notThere();
        });
}

// `again`: a request to that account went out before, and may have landed since.
void sendFriendRequest(const std::string& easid, const std::string& message, const std::string& loginUser, bool again, Told done)
{
    core::Date sent = core::Clock::current().now();
    noteFriendRequest(loginUser, easid, sent);
    im::Client::shared().asyncAddBuddy(easid, message, [easid, loginUser, again, sent, done](const im::OptionalError& error) {
        // The request went out and its answer was lost: the relay may hold it, and the other phone
        // may have it already, or get it later.
        if (error && error->answerLost)
            return lookForFriendRequest(easid, loginUser, sent, [done] { done(Outcome::NotSent, {}); }, done);
        noteFriendRequest(loginUser, easid, std::nullopt);
        // The one sent before landed, and the other student took it up.
        if (error && again && error->code == im::kErrorAlreadyBuddies)
            return done(Outcome::Sent, {});
        done(error ? Outcome::NotSent : Outcome::Sent, {});
    });
}

} // namespace

void InvitationManager::requestFriend(const std::string& easid, const std::string& message, const std::string& loginUser,
    std::function<void(FriendRequest, core::Date)> done)
{
    Told tell = [done = std::move(done)](FriendRequest outcome, core::Date knownAt) {
        if (done)
            done(outcome, knownAt);
    };
    if (auto sent = notedFriendRequest(loginUser, easid)) {
        // Whether the last one reached the relay is not settled: it is looked for before another goes.
        lookForFriendRequest(easid, loginUser, *sent,
            [easid, message, loginUser, tell] { sendFriendRequest(easid, message, loginUser, true, tell); }, tell);
        return;
    }
    sendFriendRequest(easid, message, loginUser, false, tell);
}

} // namespace kestro
