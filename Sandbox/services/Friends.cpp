// Friendships: "Member_Friend_Update" adds ("0") or removes ("1") the friendship of the signed-in user
// with the user of a messaging account, on both sides.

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
    if (type == "0") {
        m_db.run("INSERT OR IGNORE INTO friends (user_id, friend_id) VALUES (?, ?), (?, ?)", { s->userId, id, id, s->userId });
        return accepted("添加成功");
    }
    m_db.run("DELETE FROM friends WHERE (user_id = ? AND friend_id = ?) OR (user_id = ? AND friend_id = ?)",
        { s->userId, id, id, s->userId });
    return accepted("删除成功");
}

} // namespace sandbox
