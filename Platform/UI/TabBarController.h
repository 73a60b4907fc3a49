#pragma once
// Screens side by side behind a tab bar. Switching tabs gives the old screen its disappear calls
// and the new one its appear calls; a tap on the selected tab of a navigation stack pops it to its
// root. The bar hides while the selected stack's top screen hides the bottom bar when pushed.

#include "Platform/UI/TabBar.h"
#include "Platform/UI/ViewController.h"

namespace ui {

class TabBarController;

class TabBarControllerDelegate {
public:
    virtual ~TabBarControllerDelegate() = default;
    virtual bool shouldSelectViewController(TabBarController&, ViewController&) { return true; }
    virtual void didSelectViewController(TabBarController&, ViewController&) { }
};

class TabBarController : public ViewController {
public:
    TabBarController() = default;

    void setViewControllers(std::vector<std::shared_ptr<ViewController>> list, bool animated = false);
    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return m_tabs; }
    size_t selectedIndex() const { return m_selected; }
    // In code: no delegate questions.
    void setSelectedIndex(size_t index);
    std::shared_ptr<ViewController> selectedViewController() const;
    void setSelectedViewController(const std::shared_ptr<ViewController>& vc);
    // As a tap on the item: asks the delegate, pops a re-selected stack to its root.
    void selectByUser(size_t index);

    std::shared_ptr<TabBar> tabBar();
    void setDelegate(std::weak_ptr<TabBarControllerDelegate> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<TabBarControllerDelegate> delegate() const { return m_delegate.lock(); }

    void loadView() override;
    std::vector<std::shared_ptr<ViewController>> appearanceChildren() const override;
    std::shared_ptr<ViewController> visibleDescendant() override;
    // Internal: shows or hides the bar for the selected stack's top screen.
    void updateTabBarVisibility();

private:
    void layoutContent();
    void refreshItems();

    std::vector<std::shared_ptr<ViewController>> m_tabs;
    size_t m_selected = 0;
    std::shared_ptr<TabBar> m_bar;

private:
    std::weak_ptr<TabBarControllerDelegate> m_delegate;
};

} // namespace ui
