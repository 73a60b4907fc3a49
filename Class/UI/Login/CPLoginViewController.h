#pragma once
// The login screen. For now a base screen with its title that shows the repeated-login notice;
// the sign-in itself is built with the sign-in screens.

#include "App/CPBaseViewController.h"

namespace kestro {

class CPLoginViewController : public CPBaseViewController {
public:
    CPLoginViewController() = default;

    // When set, the screen shows the toast "CP_REPEATLOGIN" once when it appears (the account
    // signed in on another device).
    bool isShow = false;

    void layoutNavigationBar() override;
    void viewDidAppear(bool animated) override;
};

} // namespace kestro
