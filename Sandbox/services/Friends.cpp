// Friendships: "Member_Friend_Update" adds ("0") or removes ("1") the friendship of the signed-in user
// with the user of a messaging account, on both sides. Adding one takes the other side's word, given
// through the messaging relay: the friend request they sent (which the app accepts there before it
// tells the server), good for one friendship only, and withdrawn by blocking or by ending it.

#include "Sandbox/hub/Service.h"

namespace sandbox {

core::Value Service::friendUpdate(const Params& p, const Session* s)
{
    std::string account = p.text("eased");
    std::string type = p.text("update_type");
    if (type != "0" && type != "1")
        return refused("未知的操作类型");
    auto other = m_db.queryOne("SELECT id FROM users WHERE singlekey = ?", { account });
    if (account.empty() || !other)
        return refused("用户不存在");
    long long id = core::intAt(*other, "id");
    if (id == s->userId)
        return refused("不能添加自己为好友");
    std::string me = core::textAt(m_db.queryOne("SELECT singlekey FROM users WHERE id = ?", { s->userId }).value_or(core::Value()), "singlekey");
    FriendshipWitness witness;
    std::function<void()> consentSeam;
    {
        std::lock_guard lock(m_friendshipMutex);
        witness = m_friendshipWitness;
        consentSeam = m_friendshipConsentSeam;
    }
    // Each change is two steps, here and at the relay: between the request taken up and the friendship
    // written, an end the requester asked for at the same time would find nothing to end yet and leave
    // the friendship standing (and the other way round, a request taken up between an end's two steps).
    auto turn = m_friendshipChanges.take();
    // The request's reads share one snapshot, taken before its turn came: what the changes ahead of
    // it wrote is read afresh. A friendship read from before an end that went first would be written
    // again after that end, on consent the end withdrew.
    m_db.endThreadSnapshot();
    if (type == "0") {
        bool already = m_db.queryOne("SELECT 1 AS x FROM friends WHERE user_id = ? AND friend_id = ?", { s->userId, id }).has_value();
        if (!already && (me.empty() || !witness.takeConsent || !witness.takeConsent(me, account)))
            return refused("对方没有向你发出好友请求");
        if (consentSeam)
            consentSeam();
        m_db.run("INSERT OR IGNORE INTO friends (user_id, friend_id) VALUES (?, ?), (?, ?)", { s->userId, id, id, s->userId });
        return accepted("添加成功");
    }
    m_db.run("DELETE FROM friends WHERE (user_id = ? AND friend_id = ?) OR (user_id = ? AND friend_id = ?)",
        { s->userId, id, id, s->userId });
    if (witness.ended && !me.empty())
        witness.ended(me, account);
    return accepted("删除成功");
}

} // namespace sandbox
