#pragma once
// The chat screen of one conversation (being built: for now its title and back button).

#include "App/CPBaseViewController.h"
#include "UI/Message/ChatListViewController.h"

#include <memory>
#include <string>

namespace kestro {

class ChatViewController : public CPBaseViewController {
public:
    ChatViewController(std::string chatter, int conversationType);
    static std::shared_ptr<ChatViewController> initWithChatter(const std::string& chatter, int conversationType)
    {
        return std::make_shared<ChatViewController>(chatter, conversationType);
    }

    const std::string& chatter() const { return m_chatter; }
    int conversationType() const { return m_conversationType; }

    std::string chatterTitle;
    bool hideToolBar = false;
    std::weak_ptr<ChatViewControllerDelegate> delelgate;

    void layoutNavigationBar() override;
    void clickLeftBarButton() override;

private:
    std::string m_chatter;
    int m_conversationType;
};

} // namespace kestro
