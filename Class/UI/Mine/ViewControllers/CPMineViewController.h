#pragma once
// The mine tab's root screen: the profile and settings.
// For now a base screen with its title; the screen itself is built later.

#include "App/CPBaseViewController.h"

namespace kestro {

class CPMineViewController : public CPBaseViewController {
public:
    CPMineViewController() = default;
    void layoutNavigationBar() override;
};

} // namespace kestro
