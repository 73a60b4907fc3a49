#pragma once
// The study tab's root screen: today's lessons.
// For now a base screen with its title; the screen itself is built later.

#include "App/CPBaseViewController.h"

namespace kestro {

class CPCourseViewController : public CPBaseViewController {
public:
    CPCourseViewController() = default;
    void layoutNavigationBar() override;
};

} // namespace kestro
