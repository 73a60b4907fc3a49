/*
 * Shows one of several view controllers at a time under a tab bar and keeps the bar's items and
 * selection in step with its own. m_tabs and m_selected are the source of truth, and the bar gets
 * copies of them through refreshItems() and setSelectedIndex(). A tap goes from the bar's onSelect
 * to selectByUser(), which asks the delegate and then calls setSelectedIndex(). layoutContent()
 * puts the selected view in place and does nothing until the view is loaded.
 */
#include "Platform/UI/TabBarController.h"

#include "Platform/Device/Environment.h"
#include "Platform/UI/NavigationController.h"

namespace ui {

std::shared_ptr<TabBar> TabBarController::tabBar()
{
    if (!m_bar) {
        auto s = device::Environment::current().screenSize();
        m_bar = std::make_shared<TabBar>(Rect { 0, s.height - TabBar::kHeight, s.width, TabBar::kHeight });
        m_bar->setAutoresizingMask(FlexibleWidth | FlexibleTopMargin);
        // The controller owns the bar, so a strong pointer in the bar's callback would keep both
        // alive for good.
        std::weak_ptr<ViewController> weak = weak_from_this();
        m_bar->onSelect = [weak](size_t i) {
            if (auto self = std::static_pointer_cast<TabBarController>(weak.lock()))
                self->selectByUser(i);
        };
    }
    return m_bar;
}

void TabBarController::loadView()
{
    auto s = device::Environment::current().screenSize();
    setView(std::make_shared<View>(Rect { 0, 0, s.width, s.height }));
    view()->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    view()->addSubview(tabBar());
    layoutContent();
}

void TabBarController::refreshItems()
{
    std::vector<std::shared_ptr<TabBarItem>> items;
    for (auto& vc : m_tabs)
        items.push_back(vc->tabBarItem());
    tabBar()->setItems(std::move(items));
    // Comes after setItems(), which may have reset the bar's own index to 0.
    tabBar()->setSelectedIndex(m_selected);
}

void TabBarController::setViewControllers(std::vector<std::shared_ptr<ViewController>> list, bool)
{
    // Taken before m_tabs is cleared, so the old screen can still get the end of its disappear
    // calls.
    auto old = selectedViewController();
    bool onScreen = isVisible();
    if (old && onScreen)
        old->beginAppearanceTransition(false, false);
    for (auto& vc : m_tabs) {
        if (vc->isViewLoaded())
            vc->view()->removeFromSuperview();
        vc->removeFromParentViewController();
    }
    if (old && onScreen)
        old->endAppearanceTransition();
    m_tabs.clear();
    for (auto& vc : list)
        if (vc) {
            // Null entries are left out, so later tabs move up: in {a, null, b}, b gets index 1.
            m_tabs.push_back(vc);
            addChildViewController(vc);
        }
    m_selected = 0;
    refreshItems();
    layoutContent();
    if (auto now = selectedViewController(); now && onScreen) {
        now->beginAppearanceTransition(true, false);
        now->endAppearanceTransition();
    }
}

std::shared_ptr<ViewController> TabBarController::selectedViewController() const
{
    return m_selected < m_tabs.size() ? m_tabs[m_selected] : nullptr;
}

void TabBarController::setSelectedIndex(size_t index)
{
    // m_selected is valid whenever there are tabs, so past this test selectedViewController() is
    // not null.
    if (index >= m_tabs.size() || index == m_selected)
        return;
    // Appearance callbacks may drop the last outside reference to this controller.
    auto keep = shared_from_this();
    auto from = selectedViewController();
    auto to = m_tabs[index];
    bool onScreen = isVisible();
    // Both screens get their begin calls before the views are swapped and their end calls after
    // it.
    if (onScreen) {
        from->beginAppearanceTransition(false, false);
        to->beginAppearanceTransition(true, false);
    }
    if (from->isViewLoaded()) {
        // Text focus inside the old screen is given up while its view is still in the tree.
        if (auto* first = dynamic_cast<View*>(Responder::firstResponder()); first && first->isDescendantOf(from->view().get()))
            first->resignFirstResponder();
        from->view()->removeFromSuperview();
    }
    m_selected = index;
    tabBar()->setSelectedIndex(index);
    layoutContent();
    if (onScreen) {
        from->endAppearanceTransition();
        to->endAppearanceTransition();
    }
}

void TabBarController::setSelectedViewController(const std::shared_ptr<ViewController>& vc)
{
    auto it = std::find(m_tabs.begin(), m_tabs.end(), vc);
    if (it != m_tabs.end())
        setSelectedIndex(size_t(it - m_tabs.begin()));
}

void TabBarController::selectByUser(size_t index)
{
    if (index >= m_tabs.size())
        return;
    auto keep = shared_from_this();
    auto vc = m_tabs[index];
    // A refusal stops the pop to root as well as the switch. Without a delegate every tab may be
    // selected.
    if (auto d = m_delegate.lock(); d && !d->shouldSelectViewController(*this, *vc))
        return;
    if (index == m_selected) {
        if (auto* nav = dynamic_cast<NavigationController*>(vc.get()))
            nav->popToRootViewController(true);
    } else {
        setSelectedIndex(index);
    }
    // Also sent when the selected tab is tapped again. The delegate is locked anew because it may
    // have gone during the switch.
    if (auto d = m_delegate.lock())
        d->didSelectViewController(*this, *vc);
}

void TabBarController::updateTabBarVisibility()
{
    if (!isViewLoaded())
        return;
    bool hide = false;
    if (auto* nav = dynamic_cast<NavigationController*>(selectedViewController().get())) {
        // Hidden while any screen above the root asks for it (as the platform does once pushed).
        const auto& stack = nav->viewControllers();
        // Starts at 1, so the root screen's own flag has no effect.
        for (size_t i = 1; i < stack.size(); ++i)
            if (stack[i]->hidesBottomBarWhenPushed)
                hide = true;
    }
    tabBar()->setHidden(hide);
}

void TabBarController::layoutContent()
{
    if (!isViewLoaded())
        return;
    auto& v = view();
    if (auto sel = selectedViewController()) {
        auto& sv = sel->view();
        // The content takes the full bounds and runs beneath the bar, which is then brought to the
        // front.
        sv->setFrame(v->bounds());
        if (sv->superview() != v.get())
            v->insertSubview(sv, 0);
    }
    auto bar = tabBar();
    bar->setFrame({ 0, v->height() - TabBar::kHeight, v->width(), TabBar::kHeight });
    v->bringSubviewToFront(bar.get());
    updateTabBarVisibility();
}

std::vector<std::shared_ptr<ViewController>> TabBarController::appearanceChildren() const
{
    // Only the selected tab is reported, so hidden tabs are not counted as appearing with this
    // controller.
    if (auto sel = selectedViewController())
        return { sel };
    return {};
}

std::shared_ptr<ViewController> TabBarController::visibleDescendant()
{
    // A presented screen covers the tabs, so it is looked at first.
    if (presentedViewController())
        return ViewController::visibleDescendant();
    if (auto sel = selectedViewController())
        return sel->visibleDescendant();
    return shared_from_this();
}

} // namespace ui
