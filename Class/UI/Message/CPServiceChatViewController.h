#pragma once
// The customer-service assistant chat, opened from the floating assistant button.
// For now a base screen with its title and a back button that hides the floating assistant while it
// is shown; the chat itself is built later.

#include "App/CPBaseViewController.h"

#include <string>

namespace kestro {

class CPServiceChatViewController : public CPBaseViewController {
public:
    // chatter: the peer ("" for the assistant); type: the conversation kind (2 for the assistant).
    CPServiceChatViewController(std::string chatter, int type);
    static std::shared_ptr<CPServiceChatViewController> initWithChatter(const std::string& chatter, int type)
    {
        return std::make_shared<CPServiceChatViewController>(chatter, type);
    }

    const std::string& chatter() const { return m_chatter; }
    int type() const { return m_type; }

    void setTitle(std::string title) override;
    void layoutNavigationBar() override;
    void clickLeftBarButton() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    std::string m_chatter;
    int m_type;
};

} // namespace kestro
