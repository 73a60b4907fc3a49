/*
 * Adapts the general chat to the service desk. The base class is given the desk's account, and
 * extForMessage supplies the visitor data for outgoing messages. A tap on a transfer hint arrives
 * in routerEventWithName and leads to sendTransferCmdMessage, which remembers the command's id and
 * the hint. didSendMessage recognises the report by that id, marks the hint as transferred and has
 * its row redrawn. Between sending and report, m_isSendingTransferCMD blocks a second command.
 */
#include "UI/Message/CPServiceChatViewController.h"

#include "App/ScreenRegistry.h"

#include "Service/AppConfig.h"
#include "Service/LoginUserDetail.h"
#include "Platform/Core/Dispatch.h"
#include "Platform/Core/Localization.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/NavigationController.h"

namespace kestro {

namespace {

std::string orNone(const core::Value& record, const char* key)
{
    // A field that is missing or null becomes "无"; a value that is present is passed on as textAt
    // reads it.
    if (!record.is_object() || !record.contains(key) || record[key].is_null())
        return "无";
    return core::textAt(record, key);
}

// A missing part of the description is written as an empty part, never as "(null)".
std::string part(const core::Value& record, const char* key)
{
    return record.is_object() && record.contains(key) ? core::textAt(record, key) : "";
}

} // namespace

std::string CPServiceChatViewController::serviceAccountId()
{
    // Without a configuration the id is empty, which sendTransferCmdMessage checks before it
    // sends.
    auto config = AppConfig::current();
    return config ? config->assistantAccount : std::string();
}

CPServiceChatViewController::CPServiceChatViewController(std::string chatter, int type)
    : ChatViewController(serviceAccountId(), 0)
    , m_givenChatter(std::move(chatter))
    , m_saleType(type)
{
}

void CPServiceChatViewController::layoutNavigationBar()
{
    // The assistant is always shown under its own name, whatever title the opener gave the screen.
    chatterTitle = "大师兄";
    titleLabel()->setText(chatterTitle);
    showBackButton();
    auto right = rightBarButton();
    right->setTitle("转人工");
    right->setFrame({ screenWidth() - 90, 21, 90, 44 });
    // The shared bar button keeps its text to its right edge; at the screen's edge that cuts it.
    right->contentHorizontalAlignment = ui::ContentHorizontalAlignment::Center;
    right->setHidden(false);
    right->accessibilityIdentifier = "transferToAgent";
}

void CPServiceChatViewController::clickLeftBarButton()
{
    // Uses the desk's account, as the conversation runs under it and not under the chatter the
    // opener passed.
    im::Client::shared().removeConversation(serviceAccountId(), false);
    if (auto* nav = navigationController())
        nav->popViewController(true);
}

void CPServiceChatViewController::clickRightBarButton()
{
    // Goes out as an ordinary text message, unlike the hint's button, which sends a command.
    sendTextMessage("转人工");
}

core::Value CPServiceChatViewController::visitorExt() const
{
    core::Value record = LoginUserDetail::dictionary();
    std::string name = record.is_object() && record.contains("user_name") ? core::textAt(record, "user_name") : "";
    // The separators of the description stay even when a part is missing: year "2016", org_name
    // "A" and no team_name give "2016 - A - ". An empty user_name is replaced by "无" for
    // userNickname as well as a missing one.
    core::Value visitor = {
        { "trueName", orNone(record, "user_name") },
        { "qq", orNone(record, "user_code") },
        { "phone", orNone(record, "user_phone") },
        { "companyName", orNone(record, "group_name") },
        { "description", part(record, "year") + " - " + part(record, "org_name") + " - " + part(record, "team_name") },
        { "userNickname", name.empty() ? "无" : name },
        { "email", "无" },
    };
    core::Value weichat = { { "visitor", visitor } };
    // Type 2, or another value besides 0 and 1, leaves queueName out altogether.
    if (m_saleType == 0)
        weichat["queueName"] = "shouqian";
    else if (m_saleType == 1)
        weichat["queueName"] = "shouhou";
    return core::Value { { "weichat", weichat } };
}

core::Value CPServiceChatViewController::extForMessage(im::BodyType kind) const
{
    if (kind == im::BodyType::Location)
        return nullptr;
    return visitorExt();
}

void CPServiceChatViewController::routerEventWithName(const ChatRouterEvent& event)
{
    if (event.name == kRouterEventTransferBubbleTapEventName) {
        if (event.message)
            sendTransferCmdMessage(event.message);
        return;
    }
    // Text taps end here and do not reach the base class.
    if (event.name == kRouterEventTextTapEventName)
        return;
    ChatViewController::routerEventWithName(event);
}

void CPServiceChatViewController::sendTransferCmdMessage(const MessageModelPtr& hint)
{
    // One command at a time: further taps are ignored until the delivery report has reset the
    // flag.
    if (m_isSendingTransferCMD || !hint || !hint->message || serviceAccountId().empty())
        return;
    const core::Value& ext = hint->message->ext;
    const core::Value* weichat = ext.is_object() ? core::member(ext, "weichat") : nullptr;
    const core::Value* args = weichat && weichat->is_object() ? core::member(*weichat, "ctrlArgs") : nullptr;
    if (!args || !args->is_object())
        return;
    // Works on a copy, so removing "label" affects the command and leaves the hint's own ext
    // intact.
    core::Value ctrlArgs = *args;
    ctrlArgs.erase("label");
    m_isSendingTransferCMD = true;
    auto command = im::Client::makeMessage(serviceAccountId(), im::MessageBody::makeCommand("TransferToKf"), im::ChatType::Chat,
        core::Value { { "weichat", { { "ctrlArgs", ctrlArgs } } } });
    auto sent = im::Client::shared().sendMessage(command);
    // No delivery report is awaited for a message that was not taken, so the flag has to be reset
    // here; otherwise the button would stay blocked.
    if (!sent) {
        m_isSendingTransferCMD = false;
        showHint(core::L("transferToKf.fail"));
        return;
    }
    // The id ties the later report to this command, and the hint is kept so that it can be marked
    // then.
    m_transferCommandId = sent->messageId;
    m_transferHint = hint->message;
}

void CPServiceChatViewController::didSendMessage(const im::MessagePtr& message, const im::OptionalError& error)
{
    // The test for an empty id matters when no command is pending: a message with an empty id
    // would otherwise match. Reports for other messages go to the base class.
    if (!message || message->messageId != m_transferCommandId || m_transferCommandId.empty()) {
        ChatViewController::didSendMessage(message, error);
        return;
    }
    // The transfer command's delivery report.
    m_transferCommandId.clear();
    // Reset before the result is looked at, so after a failed delivery the hint can be tapped
    // again.
    m_isSendingTransferCMD = false;
    auto hint = std::move(m_transferHint);
    if (error || !hint) {
        showHint(core::L("transferToKf.fail"));
        return;
    }
    // The mark is added to a copy of the ext, keeping its other entries; an ext that is not an
    // object is replaced by a new one.
    core::Value marked = hint->ext.is_object() ? hint->ext : core::Value::object();
    marked["hasTransfer"] = true;
    hint->ext = marked;
    // The closure holds the hint itself but the screen only weakly, so saving can finish after the
    // screen is gone.
    auto redraw = ui::weakly(*this, [hint](CPServiceChatViewController& s) { s.reloadTableViewDataWithMessage(hint); });
    // The mark is saved off the main loop; the row follows once it is.
    core::dispatch::global().async([redraw, hint] {
        // If saving fails the row is not redrawn, although the message in memory already carries
        // the mark.
        if (im::Client::shared().updateMessageExtToDB(hint))
            core::dispatch::main(redraw);
    });
}

KESTRO_REGISTER_SCREEN(CPServiceChatViewController)

} // namespace kestro
