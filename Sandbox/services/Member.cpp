// Accounts: registration, login and logout, passwords, profile, device and face binding, freshman data.

#include "Platform/Core/Encoding.h"
#include "Platform/Core/Utf16.h"
#include "Platform/Protocol/ServerFunctions.h"
#include "Sandbox/hub/Service.h"

#include <algorithm>

namespace sandbox {

namespace {
bool isPhone(const std::string& s)
{
    if (s.size() != 11 || s[0] != '1')
        return false;
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// 6 to 20 letters and digits, neither only digits nor only letters.
bool isGoodPassword(const std::string& s)
{
    if (s.size() < 6 || s.size() > 20)
        return false;
    bool digit = false, letter = false;
    for (char c : s) {
        if (c >= '0' && c <= '9')
            digit = true;
        else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            letter = true;
        else
            return false;
    }
    return digit && letter;
}

// A telephone number as the freshman form takes it: 11 digits (a mobile number), or a local number of
// 7 or 8 digits with an area code of 3 or 4 digits before it and an extension of 1 to 4 after it,
// each optional, joined by "-" (an extension needs the local number; an area code alone is not one).
bool isTelephoneNumber(const std::string& s)
{
    std::vector<size_t> groups;
    size_t length = 0;
    for (char c : s) {
        if (c == '-') {
            groups.push_back(length);
            length = 0;
        } else if (c >= '0' && c <= '9') {
            ++length;
        } else {
            return false;
        }
    }
    groups.push_back(length);
    auto local = [](size_t n) { return n == 7 || n == 8; };
    auto area = [](size_t n) { return n == 3 || n == 4; };
    auto extension = [](size_t n) { return n >= 1 && n <= 4; };
    switch (groups.size()) {
    case 1: return groups[0] == 11 || local(groups[0]);
    case 2: return (area(groups[0]) && local(groups[1])) || (local(groups[0]) && extension(groups[1]));
    case 3: return area(groups[0]) && local(groups[1]) && extension(groups[2]);
    default: return false;
    }
}

const char* kUndecryptable = "密码无法解密，请检查客户端配置的公钥";
const char* kBadPasswordRule = "密码须为6-20位字母和数字的组合";
} // namespace

core::Value Service::checkUser(const Params& p, const Session*)
{
    std::string code = p.text("user_code");
    if (code.empty())
        return refused("请输入账号");
    if (!userByCode(code))
        return refused("用户不存在");
    return accepted("用户存在");
}

core::Value Service::registerUser(const Params& p, const Session*)
{
    std::string code = p.text("user_code");
    std::string name = p.text("user_name");
    std::string type = p.text("user_type");
    std::string sex = p.text("sex");
    std::string birthday = p.text("birthday");
    if (!isPhone(code))
        return refused("手机号格式不正确");
    if (name.empty() || core::utf16Length(name) > 8)
        return refused("姓名须为1-8个字");
    if (type != "1" && type != "2")
        return refused("请选择身份");
    if (sex != "男" && sex != "女")
        return refused("请选择性别");
    if (!m_clock.parseDay(birthday))
        return refused("生日格式不正确");
    auto pw = password(p, "user_password");
    if (!pw)
        return refused(kUndecryptable);
    if (!isGoodPassword(*pw))
        return refused(kBadPasswordRule);
    core::Value reply;
    m_db.transaction([&] {
        if (userByCode(code)) {
            reply = refused("该手机号已注册");
            return;
        }
        if (!checkSms(code, { { "0001", "" } }, p.text("sms_code"), SmsUse::Spend)) {
            reply = refused("验证码错误或已过期");
            return;
        }
        std::string pk = randomHex(16);
        m_db.run("INSERT INTO users (pk_user, user_code, password_hash, user_name, sex, birthday, user_phone, user_role, "
                 "user_type, singlekey, registered) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1)",
            { pk, code, hashPassword(*pw), name, sex, birthday, code, type == "1" ? 1 : 2, type, "im" + code });
        reply = accepted("注册成功");
    });
    return reply;
}

core::Value Service::login(const Params& p, const Session*)
{
    Caller nobody;
    return loginFrom(p, nobody);
}

core::Value Service::loginFrom(const Params& p, Caller& caller)
{
    std::string code = p.text("userid");
    if (code.empty())
        return refused("请输入账号");
    auto pw = password(p, "userpwd");
    if (!pw)
        return refused(kUndecryptable);
    auto user = userByCode(code);
    // Guesses at a name that is no account count against the address only.
    PasswordTry attempt = passwordTryOf(user ? code : std::string(), user ? core::textAt(*user, "password_hash") : std::string(), caller);
    if (auto wait = passwordWait(attempt))
        return refused(*wait);
    bool right = user && verifyPassword(*pw, core::textAt(*user, "password_hash"));
    passwordStep(PasswordStep::SignInChecked, attempt.account);
    // The place, the phone and the session are written in the transaction that asks whether the
    // password still stands: a change or reset either comes before it, and this try earns nothing, or
    // after it, and ends what it wrote.
    std::optional<std::string> wait;
    std::string token;
    long long id = user ? core::intAt(*user, "id") : 0;
    m_db.transaction([&] {
        if ((wait = finishPasswordTry(attempt, right)) || !right)
            return;
        // The phone is handed its device cookie (the one it brought, renewed), which this account
        // now holds: next time it is let in past a guesser on its network.
        earnDevice(attempt, caller);
        token = randomHex(16);
        m_db.run("INSERT INTO sessions (token, user_id, created) VALUES (?, ?, ?)", { core::sha256Hex(token), id, m_clock.now().seconds });
    });
    if (wait)
        return refused(*wait);
    if (!right)
        return refused(std::string(protocol::kWrongPasswordInfo));
    auto school = m_db.queryOne("SELECT value FROM settings WHERE key = 'school'");
    const auto& u = *user;
    core::Value reply = accepted("登录成功");
    reply["user_code"] = core::textAt(u, "user_code");
    reply["user_email"] = core::textAt(u, "user_email");
    reply["user_name"] = core::textAt(u, "user_name");
    reply["user_phone"] = core::textAt(u, "user_phone");
    reply["token"] = token;
    reply["user_singlekey"] = core::textAt(u, "singlekey");
    reply["user_pic"] = core::textAt(u, "user_pic");
    reply["birthday"] = core::textAt(u, "birthday");
    reply["sex"] = core::textAt(u, "sex");
    reply["user_id"] = std::to_string(id);
    reply["user_type"] = core::textAt(u, "user_type");
    reply["user_role"] = core::intAt(u, "user_role");
    reply["user_auth"] = core::intAt(u, "user_auth");
    reply["initUser"] = core::intAt(u, "init_user");
    reply["orgList"] = core::Value::array({ core::Value { { "orgPk", 1 }, { "orgName", school ? core::textAt(*school, "value") : "" } } });
    reply["pk_user"] = core::textAt(u, "pk_user");
    reply["new_join"] = core::intAt(u, "new_join");
    reply["client_id"] = core::textAt(u, "client_id");
    reply["client_local_id"] = core::textAt(u, "client_id");
    reply["group_easid"] = "kefu_room_01";
    reply["face_id"] = core::textAt(u, "face_key");
    return reply;
}

core::Value Service::logout(const Params& p, const Session* s)
{
    if (p.text("user_code") != s->userCode)
        return refused("只能退出自己的账号");
    endSession(s->token);
    return accepted("退出成功");
}

core::Value Service::changePassword(const Params& p, const Session* s)
{
    Caller nobody;
    return changePasswordFrom(p, *s, nobody);
}

core::Value Service::changePasswordFrom(const Params& p, const Session& s, Caller& caller)
{
    auto oldPw = password(p, "oldpassword");
    auto newPw = password(p, "password");
    if (!oldPw || !newPw)
        return refused(kUndecryptable);
    auto user = userById(s.userId);
    // Whoever holds a session must not learn the password by guessing here either: the tries count
    // as a sign-in's would from the same client.
    PasswordTry attempt = passwordTryOf(s.userCode, user ? core::textAt(*user, "password_hash") : std::string(), caller);
    if (auto wait = passwordWait(attempt))
        return refused(*wait);
    bool right = user && verifyPassword(*oldPw, core::textAt(*user, "password_hash"));
    if (auto wait = finishPasswordTry(attempt, right))
        return refused(*wait);
    if (!right)
        return refused(std::string(protocol::kOldPasswordWrongInfo));
    if (!isGoodPassword(*newPw))
        return refused(kBadPasswordRule);
    std::string newHash = hashPassword(*newPw);
    passwordStep(PasswordStep::ChangeChecked, attempt.account);
    bool changed = false;
    m_db.transaction([&] {
        // A reset or another change made since the old password was checked wins: this one was
        // checked against a password the account no longer has.
        if (!passwordStands(attempt))
            return;
        m_db.run("UPDATE users SET password_hash = ?, init_user = 1 WHERE id = ?", { newHash, s.userId });
        // Whoever else was signed in with the old password is signed out; this session goes on. The
        // phones and places the old password earned are let past no wait any more (a former holder of
        // it keeps nothing), but for this phone and place, which know the new one.
        endSessions(s.userId, s.token);
        forgetPasswordPlaces(s.userCode, caller.address);
        changed = true;
    });
    if (!changed)
        return refused(std::string(protocol::kOldPasswordWrongInfo));
    passwordStep(PasswordStep::Replaced, attempt.account);
    attempt.password = passwordGeneration(newHash);
    earnDevice(attempt, caller, true);
    return accepted("密码修改成功");
}

core::Value Service::checkUserAndSendSms(const Params& p, const Session*)
{
    auto user = userByCode(p.text("user_code"));
    if (!user)
        return refused("用户不存在");
    std::string phone = core::textAt(*user, "user_phone");
    if (phone.empty())
        return refused("该账号未绑定手机号，请联系管理员");
    if (!sendSms(phone, "0002", core::textAt(*user, "user_code")))
        return refused("验证码发送过于频繁，请稍后再试");
    return accepted("验证码已发送至" + phone.substr(0, 3) + "****" + phone.substr(7));
}

core::Value Service::forgetPassword(const Params& p, const Session*)
{
    Caller nobody;
    return forgetPasswordFrom(p, nobody);
}

core::Value Service::forgetPasswordFrom(const Params& p, Caller& caller)
{
    auto user = userByCode(p.text("user_code"));
    if (!user)
        return refused("用户不存在");
    auto pw = password(p, "password");
    if (!pw)
        return refused(kUndecryptable);
    if (!isGoodPassword(*pw))
        return refused(kBadPasswordRule);
    std::string phone = core::textAt(*user, "user_phone");
    std::string account = core::textAt(*user, "user_code");
    std::string code = p.text("sms_code");
    std::string newHash;
    m_db.transaction([&] {
        // The first code comes with the user check; a resend is a registration-type code asked for
        // by the same account number. A code sent to the phone for anything else does not count.
        if (phone.empty() || !checkSms(phone, { { "0002", account }, { "0001", account } }, code, SmsUse::Spend))
            return;
        long long id = core::intAt(*user, "id");
        newHash = hashPassword(*pw);
        m_db.run("UPDATE users SET password_hash = ? WHERE id = ?", { newHash, id });
        endSessions(id);
        // Nothing the old password earned lets a try past a wait, it may be what was stolen, but for
        // the place the reset was made from, as a change keeps its own.
        forgetPasswordPlaces(account, caller.address);
    });
    if (newHash.empty())
        return refused("验证码错误或已过期");
    // The code proved the phone the reset was made from: it earns its cookie for the new password, as
    // a change's phone does, so a guesser's count never holds its owner back.
    passwordStep(PasswordStep::Replaced, account);
    earnDevice(passwordTryOf(account, newHash, caller), caller, true);
    return accepted("密码重置成功");
}

core::Value Service::detailInfo(const Params& p, const Session* s)
{
    std::string pk = p.text("userpk");
    std::string easid = p.text("easid");
    std::optional<core::Value> user;
    if (!pk.empty())
        user = m_db.queryOne("SELECT * FROM users WHERE pk_user = ?", { pk });
    else if (!easid.empty())
        user = m_db.queryOne("SELECT * FROM users WHERE singlekey = ?", { easid });
    else
        user = userById(s->userId);
    if (!user)
        return refused("用户不存在");
    const auto& u = *user;
    long long id = core::intAt(u, "id");
    auto cls = m_db.queryOne("SELECT class_name, year FROM classes WHERE id = ?", { u.value("class_id", core::Value()) });
    auto college = m_db.queryOne("SELECT name FROM colleges WHERE id = ?", { u.value("college_id", core::Value()) });
    auto school = m_db.queryOne("SELECT value FROM settings WHERE key = 'school'");
    bool self = id == s->userId;
    bool friends = !self && m_db.queryOne("SELECT 1 AS one FROM friends WHERE user_id = ? AND friend_id = ?", { s->userId, id });
    // Contact details, the birthday and the points are for the user and their friends only.
    auto personal = [&](const char* column) { return self || friends ? core::textAt(u, column) : std::string(); };
    core::Value detail {
        { "user_code", core::textAt(u, "user_code") },
        { "user_name", core::textAt(u, "user_name") },
        { "user_pic", core::textAt(u, "user_pic") },
        { "easid", core::textAt(u, "singlekey") },
        { "userpk", core::textAt(u, "pk_user") },
        { "is_friends", friends ? "1" : "0" },
        { "signature", core::textAt(u, "signature") },
        { "birthday", personal("birthday") },
        { "user_email", personal("user_email") },
        { "user_phone", personal("user_phone") },
        { "team_name", cls ? core::textAt(*cls, "class_name") : "" },
        { "year", cls ? core::textAt(*cls, "year") : "" },
        { "group_name", college ? core::textAt(*college, "name") : "" },
        { "org_name", school ? core::textAt(*school, "value") : "" },
        { "qualification", core::textAt(u, "qualification") },
        { "user_type", core::textAt(u, "user_type") },
        { "integral", personal("integral") },
        { "sex", core::textAt(u, "sex") },
    };
    core::Value reply = accepted("获取成功");
    reply["detail"] = std::move(detail);
    return reply;
}

core::Value Service::boundPhone(const Params& p, const Session* s)
{
    std::string device = p.text("phone_code");
    if (device.empty())
        return refused("设备标识不能为空");
    core::Value reply;
    m_db.transaction([&] {
        auto user = userById(s->userId);
        std::string bound = core::textAt(*user, "client_id");
        if (bound == device) {
            reply = accepted("该设备已绑定");
            return;
        }
        if (!bound.empty()) {
            reply = refused("账号已绑定其他设备，请联系管理员解绑");
            return;
        }
        if (m_db.queryOne("SELECT 1 AS one FROM users WHERE client_id = ? AND id != ?", { device, s->userId })) {
            reply = refused("该设备已绑定其他账号");
            return;
        }
        m_db.run("UPDATE users SET client_id = ? WHERE id = ?", { device, s->userId });
        reply = accepted("绑定成功");
    });
    return reply;
}

core::Value Service::changeInfo(const Params& p, const Session* s)
{
    std::string sex = p.text("sex");
    std::string birthday = p.text("birthday");
    std::string email = p.text("user_email");
    std::string phone = p.text("user_phone");
    std::string signature = p.text("signed");
    if (sex.empty() && birthday.empty() && email.empty() && phone.empty() && signature.empty())
        return refused("没有要修改的资料");
    if (!sex.empty() && sex != "男" && sex != "女")
        return refused("性别只能是男或女");
    if (!birthday.empty() && !m_clock.parseDay(birthday))
        return refused("生日格式不正确");
    if (!email.empty() && (email.find('@') == std::string::npos || email.size() > 100))
        return refused("邮箱格式不正确");
    if (!phone.empty() && !isPhone(phone))
        return refused("手机号格式不正确");
    if (core::utf16Length(signature) > 60)
        return refused("个性签名不能超过60个字");
    // The purposes a code for binding a phone was sent for: asked for by the number, or by this account.
    const std::vector<SmsPurpose> binding { SmsPurpose { "0003", "" }, SmsPurpose { "0003", s->userCode } };
    core::Value reply;
    m_db.transaction([&] {
        // A new phone number is where password-reset codes will go: it is taken only after a code
        // sent to it for binding was verified, and that code is spent by taking it. A stolen session
        // alone cannot move the account to another phone. Whether another account has the number
        // is told only after that too: otherwise any signed-in user could ask of any number whose
        // it is.
        if (!phone.empty()) {
            auto user = userById(s->userId);
            bool changes = !user || core::textAt(*user, "user_phone") != phone;
            if (changes && !checkSms(phone, binding, {}, SmsUse::SpendVerified)) {
                reply = refused("请先验证新手机号");
                return;
            }
            if (m_db.queryOne("SELECT 1 AS one FROM users WHERE user_phone = ? AND id != ?", { phone, s->userId })) {
                reply = refused("该手机号已被其他账号使用");
                return;
            }
        }
        // An empty value leaves the stored one as it is.
        m_db.run("UPDATE users SET sex = CASE WHEN ?1 = '' THEN sex ELSE ?1 END, "
                 "birthday = CASE WHEN ?2 = '' THEN birthday ELSE ?2 END, "
                 "user_email = CASE WHEN ?3 = '' THEN user_email ELSE ?3 END, "
                 "user_phone = CASE WHEN ?4 = '' THEN user_phone ELSE ?4 END, "
                 "signature = CASE WHEN ?5 = '' THEN signature ELSE ?5 END WHERE id = ?6",
            { sex, birthday, email, phone, signature, s->userId });
        reply = accepted("修改成功");
    });
    return reply;
}

core::Value Service::getFace(const Params& p, const Session* s)
{
    auto user = userById(s->userId);
    std::string bound = core::textAt(*user, "client_id");
    std::string device = p.text("phone_code");
    if (!bound.empty() && device != bound)
        return refused("该设备不是账号绑定的设备");
    core::Value reply = accepted("获取成功");
    reply["face_key"] = core::textAt(*user, "face_key");
    return reply;
}

core::Value Service::updateFace(const Params& p, const Session* s)
{
    std::string gid = p.text("face_key");
    if (gid.empty())
        return refused("人脸信息不能为空");
    // Only a face group the user registered with the face service can become their face key.
    if (!m_db.queryOne("SELECT 1 AS one FROM face_groups WHERE gid = ? AND auth_id = ?", { gid, s->pkUser }))
        return refused("人脸信息无效，请重新采集");
    m_db.run("UPDATE users SET face_key = ? WHERE id = ?", { gid, s->userId });
    return accepted("人脸信息绑定成功");
}

core::Value Service::rookiePersonInfo(const Params& p, const Session* s)
{
    // The data belongs to a freshman: a student still in the freshman steps, or one who gave it
    // before and now changes it.
    auto user = userById(s->userId);
    bool freshman = user && core::intAt(*user, "user_role") == 2
        && (core::intAt(*user, "new_join") == 1 || m_db.queryOne("SELECT 1 AS one FROM freshman_data WHERE user_id = ?", { s->userId }));
    if (!freshman)
        return refused("只有新生需要填写入学资料");
    // The form's own checks, in its order: a request that skipped them is refused the same way.
    const std::pair<const char*, const char*> required[] = {
        { "id_card", "身份证号不能为空" },
        { "home_adress", "地址不能为空" },
        { "parents", "亲属姓名不能为空" },
        { "relationship", "关系不能为空" },
        { "contact", "联系方式不能为空" },
        { "high_school", "毕业学校不能为空" },
    };
    for (auto [key, why] : required) {
        if (p.text(key).empty())
            return refused(why);
        if (std::string_view(key) == "id_card" && core::utf16Length(p.text(key)) > 18)
            return refused("身份证号不能超过18位");
        if (std::string_view(key) == "contact" && !isTelephoneNumber(p.text(key)))
            return refused("手机号格式不正确");
    }
    std::string wantNewPhone = p.text("want_new_phone");
    if (wantNewPhone != "0" && wantNewPhone != "1")
        return refused("是否预约新号码不正确");
    const char* keys[] = { "high_school", "home_adress", "parents", "relationship", "contact", "anticipate_date",
        "want_new_phone", "id_card" };
    Database::Params values { s->userId };
    for (const char* k : keys) {
        std::string v = p.text(k);
        if (core::utf16Length(v) > 200)
            return refused("资料内容过长");
        values.push_back(v);
    }
    std::string date = p.text("anticipate_date");
    if (!date.empty() && !m_clock.parseDay(date) && !m_clock.parseDateTime(date))
        return refused("报到时间格式不正确");
    values.push_back(m_clock.dateTimeText(m_clock.now()));
    m_db.transaction([&] {
        m_db.run("INSERT OR REPLACE INTO freshman_data (user_id, high_school, home_adress, parents, relationship, contact, "
                 "anticipate_date, want_new_phone, id_card, updated) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            values);
        m_db.run("UPDATE users SET new_join = 0 WHERE id = ?", { s->userId });
    });
    return accepted("资料完善成功");
}

core::Value Service::rookieGuide(const Params&, const Session*)
{
    core::Value reply = accepted("获取成功");
    reply["url"] = m_webSiteUrl + "/";
    reply["pk_info"] = "1";
    return reply;
}

} // namespace sandbox
