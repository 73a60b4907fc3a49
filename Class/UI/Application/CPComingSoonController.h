#pragma once
// A titled screen for an app whose own screens are not in this build yet: the bar with the app's
// title and a back button over a short note.

#include "Class/App/CPBaseViewController.h"

namespace kestro {

class CPComingSoonController : public CPBaseViewController {
public:
    explicit CPComingSoonController(std::string title = {}) : m_title(std::move(title)) { }

    void viewDidLoad() override;
    void layoutNavigationBar() override;

    const std::string& title() const { return m_title; }

private:
    std::string m_title;
};

} // namespace kestro
