#pragma once
// The messages tab's root screen: the conversation list.
// For now a base screen with its title; the screen itself is built later.

#include "App/CPBaseViewController.h"

namespace kestro {

class ChatListViewController : public CPBaseViewController {
public:
    ChatListViewController() = default;
    void layoutNavigationBar() override;
};

} // namespace kestro
