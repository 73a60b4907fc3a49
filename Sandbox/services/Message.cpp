/*
 * Turns one incoming message into at most one answer through a chain of checks that stops at the
 * first match: body presence and chat type, then body type, then the exact text. The answers are
 * built by one helper that turns sender and receiver around, so the branches differ just in text
 * and ext. The menu and the canned answers are read from the same table, so a choice the menu
 * offers is one the matching loop can answer. No conversation state is kept between calls.
 */
#include "Sandbox/services/Message.h"

#include "Platform/Core/Encoding.h"

#include <algorithm>

namespace sandbox {

namespace {

struct Answer {
    const char* choice;
    const char* text;
};

const Answer kAnswers[] = {
    { "考勤签到", "上课前10分钟到下课前都可以在“学习”页签到，请打开蓝牙并靠近教室。" },
    { "请假申请", "在“应用”页选择请假，填写时间和原因后提交，等待老师审批。" },
    { "修改密码", "在“我的”页进入设置，选择修改密码即可。" },
};

std::string newId()
{
    return core::hexEncode(core::randomBytes(12));
}

im::Message reply(const std::string& desk, const im::Message& in, long long nowMs, std::string text, core::Value ext)
{
    im::Message m;
    m.messageId = newId();
    m.from = desk;
    m.to = in.from;
    m.conversationId = desk;
    m.timestamp = nowMs;
    m.chatType = im::ChatType::Chat;
    m.bodies.push_back(im::MessageBody::makeText(std::move(text)));
    // A null ext gets the bot's nickname; one given by the caller is used alone, so the menu and
    // the transfer hint carry no nickname.
    m.ext = ext.is_null() ? core::Value { { "weichat", { { "agent", { { "userNickname", "大师兄" } } } } } } : std::move(ext);
    m.deliveryState = im::DeliveryState::Delivered;
    return m;
}

} // namespace

const std::vector<std::string>& assistantMenuChoices()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<std::string> choices = [] {
        std::vector<std::string> out;
        for (const auto& a : kAnswers)
            out.emplace_back(a.choice);
        return out;
    }();
    return choices;
}

std::vector<im::Message> assistantReplies(const std::string& desk, const im::Message& in, long long nowMs)
{
    std::vector<im::Message> out;
    const im::MessageBody* body = in.firstBody();
    if (!body || in.chatType != im::ChatType::Chat)
        return out;
    if (body->type == im::BodyType::Command) {
        if (body->action == "TransferToKf")
            out.push_back(reply(desk, in, nowMs, "您好，人工客服小王为您服务，请问有什么可以帮您？", nullptr));
        // Other commands end here with an empty result instead of falling through to the menu.
        return out;
    }
    if (body->type == im::BodyType::Image) {
        out.push_back(reply(desk, in, nowMs, "图片已收到，我们会尽快查看。", nullptr));
        return out;
    }
    if (body->type != im::BodyType::Text) {
        out.push_back(reply(desk, in, nowMs, "大师兄暂时只能看懂文字和图片哦。", nullptr));
        return out;
    }
    const std::string& text = body->text;
    // This text is not in the table, so without this branch it would get the menu.
    if (text == "转人工") {
        core::Value ext = { { "weichat", { { "ctrlType", "TransferToKfHint" },
                                             { "ctrlArgs", { { "id", newId() }, { "serviceSessionId", newId() }, { "label", "转人工客服" } } } } } };
        out.push_back(reply(desk, in, nowMs, "机器人无法解决您的问题？可以点击下方按钮转人工客服。", std::move(ext)));
        return out;
    }
    // The match is exact: a choice with a trailing space gets the menu instead.
    for (const auto& a : kAnswers) {
        if (text == a.choice) {
            out.push_back(reply(desk, in, nowMs, a.text, nullptr));
            return out;
        }
    }
    core::Value list = core::Value::array();
    for (const auto& c : assistantMenuChoices())
        list.push_back(c);
    core::Value ext = { { "msgtype", { { "choice", { { "title", "您好，我是大师兄，请选择您要咨询的问题：" }, { "list", list } } } } } };
    out.push_back(reply(desk, in, nowMs, "您好，我是大师兄，请选择您要咨询的问题：", std::move(ext)));
    return out;
}

} // namespace sandbox
