/*
 * Keeps the window's subviews in layers and drives its root controller's appearance calls. Weak
 * lists remember which subviews are screens and which are alerts, so the lists do not keep a
 * removed view alive. New screens are inserted by looking up the first list, and each layout pass
 * raises the alerts again from the second.
 */
#include "Platform/UI/Window.h"

#include "Platform/Core/RunLoop.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/Device/Environment.h"
#include "Platform/UI/Application.h"

namespace ui {

namespace {
Rect screenBounds()
{
    auto s = device::Environment::current().screenSize();
    return { 0, 0, s.width, s.height };
}
} // namespace

Window::Window(Rect frame)
    : View(frame.isEmpty() ? screenBounds() : frame)
{
    // Starting hidden lets makeKeyAndVisible tell the first showing from later calls, so the root
    // is told once that it appears.
    setHidden(true);
}

Window::~Window() = default;

std::shared_ptr<Window> Window::keyWindow() { return Application::shared().keyWindow(); }

void Window::makeKeyWindow()
{
    Application::shared().setKeyWindow(core::sharedFrom(*this));
}

bool Window::isKeyWindow() const { return Application::shared().keyWindow().get() == this; }

void Window::makeKeyAndVisible()
{
    makeKeyWindow();
    bool wasHidden = isHidden();
    setHidden(false);
    if (wasHidden && m_root) {
        m_root->beginAppearanceTransition(true, false);
        m_root->endAppearanceTransition();
    }
    layoutPass();
}

bool Window::isScreenView(const View* v) const
{
    for (auto& w : m_screens)
        if (auto s = w.lock(); s && s.get() == v)
            return true;
    return false;
}

void Window::addScreenView(const std::shared_ptr<View>& view)
{
    std::erase_if(m_screens, [](auto& w) { return w.expired(); });
    // The place just after the last screen: with subviews root, A, floating, the index becomes 2
    // and the new view lands under the floating one.
    size_t index = 0;
    const auto& subs = subviews();
    for (size_t i = 0; i < subs.size(); ++i)
        if (isScreenView(subs[i].get()))
            index = i + 1;
    insertSubview(view, index);
    m_screens.push_back(view);
    view->setNeedsLayout();
}

void Window::addAlertView(const std::shared_ptr<View>& view)
{
    std::erase_if(m_alerts, [](auto& w) { return w.expired(); });
    addSubview(view);
    m_alerts.push_back(view);
}

void Window::setRootViewController(std::shared_ptr<ViewController> vc)
{
    auto old = m_root;
    if (old == vc)
        return;
    bool visible = !isHidden();
    if (old) {
        // Screens the old root presents leave with it.
        std::vector<std::shared_ptr<ViewController>> chain;
        // Holding the presented controllers here keeps them alive until the old root has finished
        // disappearing.
        for (auto p = old->presentedViewController(); p; p = p->presentedViewController())
            chain.push_back(p);
        if (!chain.empty())
            old->dismissViewController(false);
        if (visible)
            old->beginAppearanceTransition(false, false);
        if (old->isViewLoaded()) {
            endEditing(true);
            old->view()->removeFromSuperview();
        }
        if (visible)
            old->endAppearanceTransition();
    }
    m_root = std::move(vc);
    if (!m_root)
        return;
    auto& v = m_root->view();
    v->setFrame(bounds());
    insertSubview(v, 0);
    // Listed as a screen so that addScreenView puts presented views after it. The old root's entry
    // may linger while its view lives, but only current subviews are looked up there.
    m_screens.insert(m_screens.begin(), v);
    // In a hidden window the root hears nothing yet; makeKeyAndVisible tells it later.
    if (visible) {
        m_root->beginAppearanceTransition(true, false);
        m_root->endAppearanceTransition();
    }
    layoutPass();
}

std::shared_ptr<ViewController> Window::topViewController() const
{
    return m_root ? m_root->visibleDescendant() : nullptr;
}

void Window::scheduleLayoutPass()
{
    if (m_layoutScheduled)
        return;
    m_layoutScheduled = true;
    // The window may be gone before the loop runs this, so the task holds it weakly and then does
    // nothing.
    std::weak_ptr<View> weak = weak_from_this();
    core::RunLoop::main().post([weak] {
        if (auto self = std::static_pointer_cast<Window>(weak.lock()))
            self->layoutPass();
    });
}

void Window::layoutPass()
{
    // Cleared before the work, so a request made during this pass posts another one.
    m_layoutScheduled = false;
    // Alerts stay on top of views added after them.
    std::erase_if(m_alerts, [](auto& w) { return w.expired(); });
    // Raised in the order added, so the newest alert ends on top: A, B, F becomes F, A, B. An
    // alert that has left the window but is still alive is skipped.
    for (auto& w : m_alerts)
        if (auto a = w.lock(); a && a->superview() == this)
            bringSubviewToFront(a.get());
    layoutIfNeeded();
}

} // namespace ui
