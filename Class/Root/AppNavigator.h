#pragma once
// The app root's answer to the screens' navigator: the app delegate switches the window's root, the
// tab root switches tabs and hides the assistant. Each request looks them up when it is made, so a
// request while another delegate or root is in place does nothing.

#include "App/Navigator.h"

namespace kestro {

class AppNavigator : public Navigator {
public:
    // Installs an AppNavigator as the screens' navigator.
    static void install();

    void showLoginRoot() override;
    void showHomeRoot() override;
    std::shared_ptr<ui::ViewController> homeRoot() override;
    void switchTab(std::size_t index) override;
    void hideAssistant() override;
    void showAssistant() override;
    bool push(std::shared_ptr<ui::ViewController> screen) override;
    bool present(std::shared_ptr<ui::ViewController> screen) override;
};

} // namespace kestro
