#pragma once
// The customer-service assistant chat ("大师兄"), opened from the floating assistant button: a
// one-to-one chat with the desk's account whatever chatter it is given. Texts and pictures carry
// the visitor ext "weichat" (the student's profile and the service queue), locations no ext; the
// desk's menus are answered by sending the picked choice; "转人工" asks for a human agent and a
// transfer hint's button sends the "TransferToKf" command once. No voice is recorded here, no read
// acknowledgements are sent, and leaving takes the conversation off the list (its messages stay).

#include "UI/Message/ChatViewController.h"

#include <string>

namespace kestro {

class CPServiceChatViewController : public ChatViewController {
public:
    // chatter: kept only; type: the service queue (0 pre-sales, 1 after-sales, 2 none).
    CPServiceChatViewController(std::string chatter = "", int type = 2);
    static std::shared_ptr<CPServiceChatViewController> initWithChatter(const std::string& chatter, int type)
    {
        return std::make_shared<CPServiceChatViewController>(chatter, type);
    }
    // The desk's account.
    static std::string serviceAccountId();

    const std::string& chatter() const { return m_givenChatter; }
    int type() const { return m_saleType; }
    bool isSendingTransferCMD() const { return m_isSendingTransferCMD; }

    void layoutNavigationBar() override;
    void clickLeftBarButton() override;
    void clickRightBarButton() override;

    core::Value extForMessage(im::BodyType kind) const override;
    // The visitor ext of a text or picture, from the cached profile record.
    core::Value visitorExt() const;
    bool shouldAckMessage(const im::MessagePtr&, bool) const override { return false; }
    void didStartRecordingVoiceAction(ChatRecordView&) override { }
    void didFinishRecoingVoiceAction(ChatRecordView&) override { }
    void routerEventWithName(const ChatRouterEvent& event) override;
    // Sends the transfer command for a hint.
    void sendTransferCmdMessage(const MessageModelPtr& hint);
    void didSendMessage(const im::MessagePtr& message, const im::OptionalError& error) override;

private:
    std::string m_givenChatter;
    int m_saleType;
    bool m_isSendingTransferCMD = false;
    std::string m_transferCommandId;
    im::MessagePtr m_transferHint;
};

} // namespace kestro
