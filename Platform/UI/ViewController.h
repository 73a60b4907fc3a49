#pragma once
// A screen: a lazily loaded root view, appearance callbacks on every appearance (push, pop back,
// tab switch, modal presentation and dismissal), child controllers, and modal presentation.

#include "Platform/UI/BarButtonItem.h"
#include "Platform/UI/Responder.h"
#include "Platform/UI/View.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui {

class NavigationController;
class TabBarController;
class TabBarItem;
class Window;

enum class ModalPresentationStyle { FullScreen, OverFullScreen, OverCurrentContext };
enum class ModalTransitionStyle { CoverVertical, FlipHorizontal, CrossDissolve, PartialCurl };
enum class StatusBarStyle { Default, LightContent };

class ViewController : public Responder, public std::enable_shared_from_this<ViewController> {
public:
    ViewController();
    ~ViewController() override;
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    std::string className() const;

    // The root view, loaded on first use (loadView, then viewDidLoad once).
    const std::shared_ptr<View>& view();
    bool isViewLoaded() const { return m_view != nullptr; }
    void setView(std::shared_ptr<View> view);

    virtual void loadView();
    virtual void viewDidLoad() { }
    virtual void viewWillAppear(bool animated) { (void)animated; }
    virtual void viewDidAppear(bool animated) { (void)animated; }
    virtual void viewWillDisappear(bool animated) { (void)animated; }
    virtual void viewDidDisappear(bool animated) { (void)animated; }
    // Around each layout pass of the root view.
    virtual void viewWillLayoutSubviews() { }
    virtual void viewDidLayoutSubviews() { }

    const std::string& title() const { return m_title; }
    // Also the navigation item's title (and the tab item's when it has none).
    virtual void setTitle(std::string title);
    bool hidesBottomBarWhenPushed = false;
    // In a navigation stack with its bar shown, whether the view reaches under the bar (as under a
    // translucent bar) or starts below it. A screen laid out from y = 0 with the content height
    // below the bar clears this.
    bool extendsUnderNavigationBar = true;
    NavigationItem& navigationItem() { return m_navigationItem; }
    std::shared_ptr<TabBarItem> tabBarItem();
    void setTabBarItem(std::shared_ptr<TabBarItem> item) { m_tabBarItem = std::move(item); }

    // Containers.
    ViewController* parentViewController() const { return m_parent; }
    const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return m_children; }
    void addChildViewController(const std::shared_ptr<ViewController>& child);
    void removeFromParentViewController();
    virtual void willMoveToParentViewController(ViewController*) { }
    virtual void didMoveToParentViewController(ViewController*) { }
    NavigationController* navigationController() const;
    TabBarController* tabBarController() const;

    // Modal presentation. Presenting from a screen inside containers presents over the outermost
    // one; a context already presenting something refuses (logged) and the completion never runs.
    void presentViewController(const std::shared_ptr<ViewController>& vc, bool animated,
                               std::function<void()> completion = {});
    // Dismisses what this screen (or its context) presents, or this screen when it is presented.
    void dismissViewController(bool animated, std::function<void()> completion = {});
    std::shared_ptr<ViewController> presentedViewController() const;
    ViewController* presentingViewController() const;
    ModalPresentationStyle modalPresentationStyle = ModalPresentationStyle::FullScreen;
    ModalTransitionStyle modalTransitionStyle = ModalTransitionStyle::CoverVertical;
    bool isBeingPresented() const { return m_beingPresented; }

    virtual StatusBarStyle preferredStatusBarStyle() const { return StatusBarStyle::Default; }
    virtual bool prefersStatusBarHidden() const { return false; }

    // Runs when the controller is destroyed (observers, timers and services unhook here).
    void addDestructionHook(std::function<void()> hook) { m_destructionHooks.push_back(std::move(hook)); }

    // Appearance state, and the calls containers use to drive it.
    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };
    Appearance appearance() const { return m_appearance; }
    bool isVisible() const { return m_appearance == Appearance::Appeared || m_appearance == Appearance::Appearing; }
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();
    // The children that follow this controller's appearance (all by default; containers narrow it).
    virtual std::vector<std::shared_ptr<ViewController>> appearanceChildren() const;

    Responder* nextResponder() const override;

    // The controller shown on top inside this one (containers: their visible child, recursively;
    // the presented screen when there is one).
    virtual std::shared_ptr<ViewController> visibleDescendant();

protected:
    friend class Window;
    friend class NavigationController;
    friend class TabBarController;
    void setParent(ViewController* parent) { m_parent = parent; }
    // The controller modal presentations start from: the outermost container.
    ViewController* presentationContext();

private:
    std::shared_ptr<View> m_view;
    std::string m_title;
    NavigationItem m_navigationItem;
    std::shared_ptr<TabBarItem> m_tabBarItem;
    ViewController* m_parent = nullptr;
    std::vector<std::shared_ptr<ViewController>> m_children;
    std::shared_ptr<ViewController> m_presented;
    ViewController* m_presenting = nullptr;
    bool m_beingPresented = false;
    Appearance m_appearance = Appearance::Disappeared;
    bool m_appearanceAnimated = false;
    std::vector<std::shared_ptr<ViewController>> m_forwardedTo;
    std::vector<std::function<void()>> m_destructionHooks;
};

using ViewControllerPtr = std::shared_ptr<ViewController>;

} // namespace ui
