#pragma once
// The window: the root of what is on screen. Its root controller is replaced, never stacked; modal
// screens go above the root; other views added to the window float above every screen; alerts
// sit above everything.

#include "Platform/UI/View.h"
#include "Platform/UI/ViewController.h"

#include <memory>

namespace ui {

class Window : public View {
public:
    // An empty frame means the screen's bounds.
    explicit Window(Rect frame = {});
    ~Window() override;

    static std::shared_ptr<Window> keyWindow();
    void makeKeyAndVisible();
    void makeKeyWindow();
    bool isKeyWindow() const;
    double windowLevel = 0;

    std::shared_ptr<ViewController> rootViewController() const { return m_root; }
    // The old root (and whatever it presents) disappears and leaves the window.
    void setRootViewController(std::shared_ptr<ViewController> vc);
    // The screen on top: the root's visible descendant (through tabs, stacks and presentations).
    std::shared_ptr<ViewController> topViewController() const;

    // Internal: a presented screen's view goes above the other screens, below floating views.
    void addScreenView(const std::shared_ptr<View>& view);
    // Internal: alert views stay above everything.
    void addAlertView(const std::shared_ptr<View>& view);
    void scheduleLayoutPass();
    // Lays out every view that needs it (the loop does this after each turn that changed layout).
    void layoutPass();

private:
    bool isScreenView(const View* v) const;
    std::shared_ptr<ViewController> m_root;
    std::vector<std::weak_ptr<View>> m_screens;
    std::vector<std::weak_ptr<View>> m_alerts;
    bool m_layoutScheduled = false;
};

} // namespace ui
