#pragma once
// The apps tab's root screen: the apps grid.
// For now a base screen with its title; the screen itself is built later.

#include "App/CPBaseViewController.h"

namespace kestro {

class CPApplicationViewController : public CPBaseViewController {
public:
    CPApplicationViewController() = default;
    void layoutNavigationBar() override;
};

} // namespace kestro
