// System functions (version, SMS codes, clock, pictures) and the organisation functions of the
// sign-in area (device power check, trial application).

#include "Platform/Core/Bundle.h"
#include "Platform/Core/Encoding.h"
#include "Platform/Core/Files.h"
#include "Sandbox/base/Pictures.h"
#include "Sandbox/hub/Service.h"

#include <algorithm>

namespace sandbox {

namespace {
// Answers requests about the app version, text-message codes, the clock, picture uploads, the face
// check switch and trial applications. Methods that take parameters validate them first and refuse
// before anything is sent or stored. sendSmsCode and verifySms accept the same two message types
// and pass their replies through smsReply. The test for eleven digits starting with 1 decides
// whether a target is a phone number, in both of them and for trial contacts.
bool isPhoneNumber(const std::string& s)
{
    return s.size() == 11 && s[0] == '1' && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The SMS replies carry "state" as text: their callers compare it with "1".
core::Value smsReply(core::Value reply)
{
    // Reads the state as a number and leaves text in its place, so a reply must pass through here
    // just once.
    reply["state"] = reply["state"].get<int>() == 1 ? "1" : "-1";
    return reply;
}

const char* const kSmsTooOften = "验证码发送过于频繁，请稍后再试";
constexpr size_t kMaxPictureBytes = 10 * 1024 * 1024;
} // namespace

core::Value Service::getVersion(const Params&, const Session*)
{
    core::Value reply = accepted("获取成功");
    reply["versionInfo"] = core::Value {
        { "version", core::Bundle::shortVersion() },
        { "version_info", "当前已是最新版本" },
        { "is_force_update", "0" },
        { "clinet_url", "" },
    };
    return reply;
}

core::Value Service::sendSmsCode(const Params& p, const Session*)
{
    std::string type = p.text("sms_type");
    std::string target = p.text("phone");
    if (type != "0001" && type != "0003")
        return smsReply(refused("短信类型不正确"));
    std::string address = target;
    std::string account;
    if (!isPhoneNumber(target)) {
        // A resent password-reset code names the account by its user number; the code then serves
        // that account's reset only.
        auto user = type == "0001" ? userByCode(target) : std::nullopt;
        // Type "0003" never looks up an account, so it needs a phone number. An unknown account
        // and one without a phone get the same refusal as a malformed number.
        if (!user || core::textAt(*user, "user_phone").empty())
            return smsReply(refused("手机号格式不正确"));
        address = core::textAt(*user, "user_phone");
        account = core::textAt(*user, "user_code");
    }
    if (!sendSms(address, type, account))
        return smsReply(refused(kSmsTooOften));
    return smsReply(accepted("验证码已发送，10分钟内有效"));
}

core::Value Service::verifySms(const Params& p, const Session*)
{
    std::string type = p.text("sms_type");
    std::string phone = p.text("phone");
    // Only a phone number: an account number would let anyone probe the codes of that account's
    // password reset.
    if (!isPhoneNumber(phone))
        return smsReply(refused("手机号格式不正确"));
    if (type != "0001" && type != "0003")
        return smsReply(refused("短信类型不正确"));
    if (!checkSms(phone, { { type, "" } }, p.text("sms_code"), SmsUse::Verify))
        return smsReply(refused("验证码错误或已过期"));
    return smsReply(accepted("验证成功"));
}

core::Value Service::dateTime(const Params&, const Session*)
{
    // The time travels in the place where other replies carry their message, and follows the
    // sandbox's clock rather than the machine's.
    return accepted(m_clock.dateTimeText(m_clock.now()));
}

core::Value Service::uploadPicture(const Params& p, const Session* s)
{
    // The data arrives in base64 twice over; the second decoding runs only if the first succeeded.
    auto inner = core::base64Decode(p.text("filedata"), true);
    auto bytes = inner ? core::base64Decode(*inner, true) : std::nullopt;
    if (!bytes || bytes->empty())
        return refused("图片数据无法解码");
    // Measures the decoded picture, not the longer encoded text; exactly 10485760 bytes still
    // pass.
    if (bytes->size() > kMaxPictureBytes)
        return refused("图片不能超过10MB");
    std::string ext, type;
    // The leading bytes decide the format, so the extension and content type never depend on what
    // the client says.
    if (bytes->size() > 3 && bytes->compare(0, 3, "\xFF\xD8\xFF") == 0) {
        ext = ".jpg";
        type = "image/jpeg";
    } else if (bytes->size() > 8 && bytes->compare(0, 8, "\x89PNG\r\n\x1A\n") == 0) {
        ext = ".png";
        type = "image/png";
    } else {
        return refused("只支持JPEG或PNG图片");
    }
    // A random name keeps uploads apart and lets no client text into the file path.
    std::string name = randomHex(16) + ext;
    core::files::ensureDirectory(m_picturesDir);
    // The file is written before its row, so a failed write leaves no row that names a missing
    // picture.
    if (!core::files::writeAtomically(m_picturesDir / name, *bytes))
        return refused("图片保存失败");
    m_db.run("INSERT INTO pictures (name, user_id, content_type, created) VALUES (?, ?, ?, ?)",
        { name, s->userId, type, m_clock.dateTimeText(m_clock.now()) });
    core::Value reply = accepted("上传成功");
    // Stored by name; the reply's address is on the host the request came to.
    reply["imgUrl"] = kPicturePath + name;
    return reply;
}

core::Value Service::powerCheck(const Params&, const Session*)
{
    core::Value reply = accepted("获取成功");
    reply["enable_face"] = m_faceCheck.load() ? 1 : 0;
    return reply;
}

core::Value Service::trialApp(const Params& p, const Session*)
{
    std::string name = p.text("trial_name");
    std::string contact = p.text("trial_cont");
    std::string group = p.text("trial_group");
    if (name.empty() || contact.empty() || group.empty())
        return refused("请填写完整的申请信息");
    bool email = contact.find('@') != std::string::npos && contact.find('.') != std::string::npos;
    if (!isPhoneNumber(contact) && !email)
        return refused("请填写正确的手机号或邮箱");
    // These limits count bytes, not characters: in UTF-8 a common Chinese character takes 3, so 33
    // of them fit into 100.
    if (name.size() > 100 || contact.size() > 100 || group.size() > 200)
        return refused("申请信息过长");
    m_db.run("INSERT INTO trial_apps (trial_name, trial_cont, trial_group, created) VALUES (?, ?, ?, ?)",
        { name, contact, group, m_clock.dateTimeText(m_clock.now()) });
    return accepted("申请已提交，我们会尽快与您联系");
}

} // namespace sandbox
