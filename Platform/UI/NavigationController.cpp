/*
 * Keeps a stack of child controllers and shows the view of the last one, with one bar above it. A
 * push or pop changes m_stack first; transition() then swaps the views, runs the appearance and
 * delegate callbacks in order, and calls layoutContent(), which sizes the top view and refreshes
 * the bar from the new stack. The views reach their final state at once, while the closing
 * callbacks wait for the animation if the change is animated and on screen. Before the view is
 * loaded, transition() does nothing, and loadView() later lays out whatever is on top.
 */
#include "Platform/UI/NavigationController.h"

#include "Platform/Core/SharedFrom.h"
#include "Platform/Device/Environment.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/TabBarController.h"

#include <algorithm>

namespace ui {

NavigationController::NavigationController(std::shared_ptr<ViewController> root)
{
    if (root) {
        m_stack.push_back(root);
        addChildViewController(root);
    }
}

void NavigationController::loadView()
{
    auto s = device::Environment::current().screenSize();
    setView(std::make_shared<View>(Rect { 0, 0, s.width, s.height }));
    view()->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    layoutContent();
}

std::shared_ptr<NavigationBar> NavigationController::navigationBar()
{
    if (!m_bar) {
        auto s = device::Environment::current().screenSize();
        m_bar = std::make_shared<NavigationBar>(Rect { 0, 20, s.width, NavigationBar::kHeight });
        m_bar->setAutoresizingMask(FlexibleWidth);
        // The bar sits under the status bar and colours it: 64 points of one band from the top edge.
        m_bar->backgroundExtensionUp = 20;
    }
    return m_bar;
}

void NavigationController::layoutContent()
{
    if (!isViewLoaded())
        return;
    auto& v = view();
    if (auto top = topViewController()) {
        auto& tv = top->view();
        Rect content = v->bounds();
        if (!m_barHidden && !top->extendsUnderNavigationBar) {
            // The content starts below the status bar and the bar, 20 + 44 = 64 points down: a
            // 568-point view leaves 504 for the screen.
            double barBottom = 20 + NavigationBar::kHeight;
            content = { content.x(), content.y() + barBottom, content.width(), std::max(0.0, content.height() - barBottom) };
        }
        tv->setFrame(content);
        if (tv->superview() != v.get())
            v->insertSubview(tv, 0);
    }
    auto bar = navigationBar();
    bar->setFrame({ 0, 20, v->width(), NavigationBar::kHeight });
    if (m_barHidden)
        bar->removeFromSuperview();
    else if (bar->superview() != v.get())
        v->addSubview(bar);
    else
        v->bringSubviewToFront(bar.get());
    updateBar();
}

void NavigationController::updateBar()
{
    if (m_barHidden || !m_bar)
        return;
    auto top = topViewController();
    if (!top)
        return;
    std::string back;
    if (m_stack.size() > 1) {
        // The back title comes from the screen below: its back item if it has one, otherwise its
        // own title. It must not end up empty, as NavigationBar::show() takes an empty title to
        // mean no back button.
        auto& prev = m_stack[m_stack.size() - 2];
        back = prev->navigationItem().backBarButtonItem ? prev->navigationItem().backBarButtonItem->title : prev->navigationItem().title;
        if (back.empty())
            back = "Back";
    }
    std::weak_ptr<ViewController> weak = weak_from_this();
    m_bar->show(top->navigationItem(), back, [weak] {
        if (auto self = std::static_pointer_cast<NavigationController>(weak.lock()))
            self->popViewController(true);
    });
}

void NavigationController::setNavigationBarHidden(bool hidden, bool animated)
{
    if (hidden == m_barHidden)
        return;
    m_barHidden = hidden;
    if (animated)
        AnimationLog::shared().record({ hidden ? "navigation-bar:hide" : "navigation-bar:show", 0.2, 0, {}, className(), {} });
    layoutContent();
}

std::vector<std::shared_ptr<ViewController>> NavigationController::appearanceChildren() const
{
    if (auto top = topViewController())
        return { top };
    return {};
}

std::shared_ptr<ViewController> NavigationController::visibleViewController() const
{
    auto top = topViewController();
    if (!top)
        return nullptr;
    if (auto p = top->presentedViewController())
        return p;
    return top;
}

std::shared_ptr<ViewController> NavigationController::visibleDescendant()
{
    // A screen presented by this controller covers the stack, so the base class answers first;
    // otherwise the search goes on in the top screen, and an empty stack ends at this controller
    // itself.
    if (presentedViewController())
        return ViewController::visibleDescendant();
    if (auto top = topViewController())
        return top->visibleDescendant();
    return shared_from_this();
}

void NavigationController::transition(const std::shared_ptr<ViewController>& from, const std::shared_ptr<ViewController>& to,
                                      bool animated, const char* kind)
{
    auto keep = core::sharedFrom(*this);
    // Read once, so that each begin call gets its matching end call even if visibility changes
    // while the animation runs.
    bool onScreen = isVisible();
    if (!isViewLoaded()) {
        // Nothing shown yet: the new top appears when this controller does.
        return;
    }
    if (animated && onScreen)
        AnimationLog::shared().record({ kind, kTransitionDuration, 0, to ? to->className() : "", className(), {} });
    if (auto d = m_delegate.lock(); d && to)
        d->willShowViewController(*this, *to, animated);
    if (from && onScreen)
        from->beginAppearanceTransition(false, animated);
    if (to && onScreen)
        to->beginAppearanceTransition(true, animated);
    // End state at once: the new top's view in place, the old one gone.
    if (from && from->isViewLoaded()) {
        // A field inside the outgoing view must not keep the focus once that view is gone; focus
        // elsewhere is left alone.
        auto& fv = from->view();
        if (auto* first = dynamic_cast<View*>(Responder::firstResponder()); first && first->isDescendantOf(fv.get()))
            first->resignFirstResponder();
        fv->removeFromSuperview();
    }
    layoutContent();
    if (auto* tab = tabBarController())
        tab->updateTabBarVisibility();
    // The closure owns both screens and this controller, since a popped screen may have no other
    // owner left by the time a delayed end runs.
    auto finish = [keep, from, to, onScreen, animated] {
        if (from && onScreen)
            from->endAppearanceTransition();
        if (to && onScreen)
            to->endAppearanceTransition();
        if (auto d = keep->delegate(); d && to)
            d->didShowViewController(*keep, *to, animated);
    };
    if (animated && onScreen)
        runAfterAnimation(kTransitionDuration, std::move(finish));
    else
        finish();
}

void NavigationController::pushViewController(const std::shared_ptr<ViewController>& vc, bool animated)
{
    // A screen that already has a parent or is being presented stays where it is: the call returns
    // without an error.
    if (!vc || vc->parentViewController() || vc->presentingViewController())
        return;
    auto from = topViewController();
    // The stack must grow before transition(), because layoutContent() and updateBar() take the
    // top screen and the back title from it.
    m_stack.push_back(vc);
    addChildViewController(vc);
    transition(from, vc, animated, "push");
    vc->didMoveToParentViewController(this);
}

std::shared_ptr<ViewController> NavigationController::popViewController(bool animated)
{
    if (m_stack.size() < 2)
        return nullptr;
    auto popped = m_stack.back();
    // Shrunk first so that topViewController() already gives the screen to return to. popped keeps
    // the old one alive through the transition and for the caller.
    m_stack.pop_back();
    popped->willMoveToParentViewController(nullptr);
    transition(popped, topViewController(), animated, "pop");
    popped->removeFromParentViewController();
    return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(const ViewController* vc, bool animated)
{
    auto it = std::find_if(m_stack.begin(), m_stack.end(), [vc](auto& x) { return x.get() == vc; });
    if (it == m_stack.end() || it + 1 == m_stack.end())
        return {};
    // Copied lowest first before the erase: with A, B, C, D and a target of B this returns C, D,
    // and the transition runs from D straight to B, so C gets no appearance calls from it.
    std::vector<std::shared_ptr<ViewController>> popped(it + 1, m_stack.end());
    auto from = m_stack.back();
    m_stack.erase(it + 1, m_stack.end());
    transition(from, topViewController(), animated, "pop");
    for (auto& p : popped)
        p->removeFromParentViewController();
    return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewController(bool animated)
{
    if (m_stack.empty())
        return {};
    return popToViewController(m_stack.front().get(), animated);
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> list, bool animated)
{
    auto from = topViewController();
    for (auto& old : m_stack)
        if (std::find(list.begin(), list.end(), old) == list.end())
            old->removeFromParentViewController();
    m_stack.clear();
    for (auto& vc : list) {
        if (!vc)
            continue;
        m_stack.push_back(vc);
        addChildViewController(vc);
    }
    auto to = topViewController();
    // With the same screen on top there is no transition, but the stack beneath may differ, so the
    // bar's back title is refreshed through layoutContent().
    if (from == to) {
        layoutContent();
        return;
    }
    transition(from, to, animated, "push");
}

} // namespace ui
