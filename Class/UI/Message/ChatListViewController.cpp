#include "UI/Message/ChatListViewController.h"

#include "Platform/Core/Localization.h"

namespace kestro {

void ChatListViewController::layoutNavigationBar()
{
    titleLabel()->setText(core::L("CP_TITLE_MESSAGE"));
}

} // namespace kestro
