#include "UI/Message/ChatViewController.h"

#include "Platform/Services/IM/Client.h"
#include "Platform/UI/NavigationController.h"

namespace kestro {

ChatViewController::ChatViewController(std::string chatter, int conversationType)
    : m_chatter(std::move(chatter))
    , m_conversationType(conversationType)
{
    if (auto conversation = im::Client::shared().conversationForChatter(m_chatter, static_cast<im::ChatType>(conversationType)))
        conversation->markAllMessagesAsRead();
}

void ChatViewController::layoutNavigationBar()
{
    titleLabel()->setText(chatterTitle);
    showBackButton();
}

void ChatViewController::clickLeftBarButton()
{
    if (auto* nav = navigationController())
        nav->popViewController(true);
}

} // namespace kestro
