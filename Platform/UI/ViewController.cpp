/*
 * Runs the life of a screen: loading its view on demand, nesting in parent controllers, being
 * presented and dismissed, and the appearance callbacks around these. Presentations hang on the
 * topmost parent, which owns the presented controller through m_presented, while m_presenting and
 * m_parent are raw pointers back. Presenting and dismissing each begin the transitions at once and
 * end them in a finish step, run directly or after the animation time. Each begin is forwarded to
 * the children on screen, and the matching end goes to the same children. The bar item factories
 * and setters also live here.
 */
#include "Platform/UI/ViewController.h"

#include "Platform/Core/Log.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Device/Environment.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/TabBarController.h"
#include "Platform/UI/TabBarItem.h"
#include "Platform/UI/Window.h"

#include <algorithm>
#include <cxxabi.h>
#include <typeinfo>

namespace ui {

// Replaces the whole list, not just its first entry; null leaves it empty. The right side works
// alike.
void NavigationItem::setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item)
{
    leftBarButtonItems.clear();
    if (item)
        leftBarButtonItems.push_back(std::move(item));
}

void NavigationItem::setRightBarButtonItem(std::shared_ptr<BarButtonItem> item)
{
    rightBarButtonItems.clear();
    if (item)
        rightBarButtonItems.push_back(std::move(item));
}

std::shared_ptr<BarButtonItem> BarButtonItem::withTitle(std::string title, std::function<void()> action)
{
    auto item = std::make_shared<BarButtonItem>();
    item->title = std::move(title);
    item->onAction = std::move(action);
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withImage(ImagePtr image, std::function<void()> action)
{
    auto item = std::make_shared<BarButtonItem>();
    item->image = std::move(image);
    item->onAction = std::move(action);
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withCustomView(std::shared_ptr<View> view)
{
    auto item = std::make_shared<BarButtonItem>();
    item->customView = std::move(view);
    return item;
}

ViewController::ViewController() = default;

// Hooks run first, while the view and children are still linked. Then the raw pointers back to
// this controller are cleared, because the view, children or presented controller may outlive it.
ViewController::~ViewController()
{
    for (auto& hook : m_destructionHooks)
        if (hook)
            hook();
    if (m_view && m_view->m_viewController == this)
        m_view->m_viewController = nullptr;
    for (auto& c : m_children)
        c->m_parent = nullptr;
    if (m_presented)
        m_presented->m_presenting = nullptr;
}

std::string ViewController::className() const
{
    const char* mangled = typeid(*this).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : mangled;
    std::free(demangled);
    if (auto pos = name.rfind("::"); pos != std::string::npos)
        name = name.substr(pos + 2);
    return name;
}

// Loads on first use. An override of loadView must not call view() before setView, since m_view is
// still null and loading would start again. viewDidLoad runs with the view in place and may call
// view() freely.
const std::shared_ptr<View>& ViewController::view()
{
    if (!m_view) {
        loadView();
        if (!m_view)
            setView(std::make_shared<View>());
        viewDidLoad();
    }
    return m_view;
}

void ViewController::setView(std::shared_ptr<View> view)
{
    // The old view may already belong to another controller, whose link must stay.
    if (m_view && m_view->m_viewController == this)
        m_view->m_viewController = nullptr;
    m_view = std::move(view);
    if (m_view)
        m_view->m_viewController = this;
}

void ViewController::loadView()
{
    auto s = device::Environment::current().screenSize();
    setView(std::make_shared<View>(Rect { 0, 0, s.width, s.height }));
}

void ViewController::setTitle(std::string title)
{
    m_title = std::move(title);
    m_navigationItem.title = m_title;
    // A tab title that is already set is kept; only an empty one is filled.
    if (m_tabBarItem && m_tabBarItem->title.empty())
        m_tabBarItem->title = m_title;
    if (auto* nav = navigationController())
        nav->updateBar();
}

std::shared_ptr<TabBarItem> ViewController::tabBarItem()
{
    if (!m_tabBarItem) {
        m_tabBarItem = std::make_shared<TabBarItem>();
        m_tabBarItem->title = m_title;
    }
    return m_tabBarItem;
}

void ViewController::addChildViewController(const std::shared_ptr<ViewController>& child)
{
    if (!child || child.get() == this)
        return;
    if (child->m_parent == this)
        return;
    // Leaving the old parent first means a child is listed by one parent only. The will hook then
    // runs while the child has no parent.
    child->removeFromParentViewController();
    child->willMoveToParentViewController(this);
    m_children.push_back(child);
    child->m_parent = this;
}

void ViewController::removeFromParentViewController()
{
    auto* parent = m_parent;
    if (!parent)
        return;
    // The parent's list may hold the last reference, and this object is still used after the
    // erase.
    auto keep = shared_from_this();
    auto& list = parent->m_children;
    list.erase(std::remove_if(list.begin(), list.end(), [this](auto& c) { return c.get() == this; }), list.end());
    m_parent = nullptr;
    didMoveToParentViewController(nullptr);
}

// Starts at the parent, so a navigation controller does not find itself, only one that contains
// it.
NavigationController* ViewController::navigationController() const
{
    for (auto* p = m_parent; p; p = p->m_parent)
        if (auto* nav = dynamic_cast<NavigationController*>(p))
            return nav;
    return nullptr;
}

TabBarController* ViewController::tabBarController() const
{
    for (auto* p = m_parent; p; p = p->m_parent)
        if (auto* tab = dynamic_cast<TabBarController*>(p))
            return tab;
    return nullptr;
}

// Whichever nested screen asks, the outermost container does the presenting, so the whole of it is
// covered.
ViewController* ViewController::presentationContext()
{
    ViewController* vc = this;
    while (vc->m_parent)
        vc = vc->m_parent;
    return vc;
}

// Looks up the parents as well, so a nested screen sees what its container presents.
std::shared_ptr<ViewController> ViewController::presentedViewController() const
{
    for (const ViewController* vc = this; vc; vc = vc->m_parent)
        if (vc->m_presented)
            return vc->m_presented;
    return nullptr;
}

ViewController* ViewController::presentingViewController() const
{
    for (const ViewController* vc = this; vc; vc = vc->m_parent)
        if (vc->m_presenting)
            return vc->m_presenting;
    return nullptr;
}

namespace {
const char* transitionNameOf(ModalTransitionStyle s)
{
    switch (s) {
    case ModalTransitionStyle::FlipHorizontal: return "flip-horizontal";
    case ModalTransitionStyle::CrossDissolve: return "cross-dissolve";
    case ModalTransitionStyle::PartialCurl: return "partial-curl";
    default: return "cover-vertical";
    }
}
// Used both for the recorded duration and for the delay before the finish step, so the two agree.
constexpr double kModalDuration = 0.4;
} // namespace

// Refused with a warning when the context already presents, when the screen is already presented
// or has a parent, or when the context is not in a window. The completion does not run in these
// cases.
void ViewController::presentViewController(const std::shared_ptr<ViewController>& vc, bool animated,
                                           std::function<void()> completion)
{
    if (!vc)
        return;
    ViewController* context = presentationContext();
    Window* window = context->isViewLoaded() ? context->view()->window() : nullptr;
    if (context->m_presented) {
        core::log::warning("ui", "Attempt to present " + vc->className() + " on " + context->className()
                               + " which is already presenting " + context->m_presented->className());
        return;
    }
    if (vc->m_presenting || vc->m_parent) {
        core::log::warning("ui", "Attempt to present " + vc->className() + " which is already shown");
        return;
    }
    if (!window) {
        core::log::warning("ui", "Attempt to present " + vc->className() + " on " + context->className()
                               + " whose view is not in the window hierarchy");
        return;
    }
    // Linked before view() is called, so viewDidLoad can already ask who is presenting.
    context->m_presented = vc;
    vc->m_presenting = context;
    vc->m_beingPresented = true;
    auto& v = vc->view();
    v->setFrame(window->bounds());
    window->addScreenView(v);
    bool covers = vc->modalPresentationStyle == ModalPresentationStyle::FullScreen;
    // Held by the finish step, so the context lives until its transition has ended.
    auto keepContext = context->shared_from_this();
    if (animated)
        AnimationLog::shared().record({ std::string("present:") + transitionNameOf(vc->modalTransitionStyle),
                                        kModalDuration, 0, vc->className(), vc->className(), {} });
    vc->beginAppearanceTransition(true, animated);
    // Only a full-screen presentation makes the screen below disappear; for other styles it stays
    // shown and gets no callbacks.
    if (covers) {
        context->beginAppearanceTransition(false, animated);
        // The covered screen leaves the window (as drawn and touched) until it is uncovered.
        context->view()->setHidden(true);
    }
    // Ends in the order of the begins: the new screen has appeared, then the covered one has
    // disappeared, then the completion runs.
    auto finish = [vc, keepContext, covers, completion = std::move(completion)] {
        vc->m_beingPresented = false;
        vc->endAppearanceTransition();
        if (covers)
            keepContext->endAppearanceTransition();
        if (completion)
            completion();
    };
    if (animated)
        runAfterAnimation(kModalDuration, std::move(finish));
    else
        finish();
}

void ViewController::dismissViewController(bool animated, std::function<void()> completion)
{
    // What this screen's context presents; else this screen's own presentation.
    ViewController* context = nullptr;
    // Example: A presents a container N that holds B. When B asks, neither B nor N presents
    // anything, so the climb for m_presenting finds N, and A becomes the context. Had N presented
    // C, this first loop would choose N and only C would go.
    for (ViewController* vc = this; vc; vc = vc->m_parent)
        if (vc->m_presented) {
            context = vc;
            break;
        }
    if (!context) {
        ViewController* presented = this;
        while (presented && !presented->m_presenting)
            presented = presented->m_parent;
        if (presented)
            context = presented->m_presenting;
    }
    // Nothing to dismiss: the completion still runs, but is posted to the main loop, not called
    // from here.
    if (!context || !context->m_presented) {
        if (completion)
            core::RunLoop::main().post(std::move(completion));
        return;
    }
    // A strong copy, because clearing m_presented may drop the last reference. Screens stacked on
    // this one are dismissed first, topmost first and without animation.
    auto presented = context->m_presented;
    // Anything presented on top goes too.
    if (presented->m_presented)
        presented->dismissViewController(false);
    context->m_presented = nullptr;
    presented->m_presenting = nullptr;
    bool covers = presented->modalPresentationStyle == ModalPresentationStyle::FullScreen;
    if (animated)
        AnimationLog::shared().record({ "dismiss", kModalDuration, 0, presented->className(), presented->className(), {} });
    // Shown again before its will-appear callback runs.
    if (covers && context->isViewLoaded())
        context->view()->setHidden(false);
    // Begun while the view is still in the window, so viewWillDisappear can rely on it being
    // there.
    presented->beginAppearanceTransition(false, animated);
    if (covers)
        context->beginAppearanceTransition(true, animated);
    // Without this check, view() would load a view just to remove it. The view leaves at once even
    // when animated; only the did callbacks and the completion wait.
    if (presented->isViewLoaded()) {
        auto& v = presented->view();
        if (auto* first = dynamic_cast<View*>(Responder::firstResponder()); first && first->isDescendantOf(v.get()))
            first->resignFirstResponder();
        v->removeFromSuperview();
    }
    auto keepContext = context->shared_from_this();
    auto finish = [presented, keepContext, covers, completion = std::move(completion)] {
        presented->endAppearanceTransition();
        if (covers)
            keepContext->endAppearanceTransition();
        if (completion)
            completion();
    };
    if (animated)
        runAfterAnimation(kModalDuration, std::move(finish));
    else
        finish();
}

// Children whose view is not loaded or does not lie inside this view are left out, so a
// container's off-screen children get no callbacks.
std::vector<std::shared_ptr<ViewController>> ViewController::appearanceChildren() const
{
    std::vector<std::shared_ptr<ViewController>> out;
    for (auto& c : m_children)
        if (c->isViewLoaded() && m_view && c->m_view->isDescendantOf(m_view.get()))
            out.push_back(c);
    return out;
}

void ViewController::beginAppearanceTransition(bool appearing, bool animated)
{
    auto keep = shared_from_this();
    if (appearing) {
        // Repeating a begin in the same direction does nothing, so the will callbacks are not
        // doubled. The opposite direction is accepted midway.
        if (m_appearance == Appearance::Appearing || m_appearance == Appearance::Appeared)
            return;
        view(); // loads when needed
        m_appearance = Appearance::Appearing;
        m_appearanceAnimated = animated;
        viewWillAppear(animated);
    } else {
        if (m_appearance == Appearance::Disappearing || m_appearance == Appearance::Disappeared)
            return;
        m_appearance = Appearance::Disappearing;
        m_appearanceAnimated = animated;
        viewWillDisappear(animated);
    }
    // Taken after the will callback, so children whose views it added are included. The list is
    // kept so that the end reaches the same children.
    m_forwardedTo = appearanceChildren();
    for (auto& c : m_forwardedTo)
        c->beginAppearanceTransition(appearing, animated);
}

void ViewController::endAppearanceTransition()
{
    auto keep = shared_from_this();
    if (m_appearance == Appearance::Appearing) {
        m_appearance = Appearance::Appeared;
        viewDidAppear(m_appearanceAnimated);
    } else if (m_appearance == Appearance::Disappearing) {
        m_appearance = Appearance::Disappeared;
        viewDidDisappear(m_appearanceAnimated);
    } else {
        // Reached when ends outnumber begins. If a screen is presented and then dismissed 0.2 into
        // the 0.4 animation, the first finish step ends the disappearance and the second finds
        // nothing left to do.
        return;
    }
    // Moved out first, so a child's callback that begins a new transition can fill the member
    // without disturbing this loop.
    auto children = std::move(m_forwardedTo);
    m_forwardedTo.clear();
    for (auto& c : children)
        c->endAppearanceTransition();
}

// Continues the chain above this controller's view; while that view has no superview, the parent
// controller is next.
Responder* ViewController::nextResponder() const
{
    if (m_view && m_view->superview())
        return m_view->superview();
    return m_parent;
}

// Follows presentations to the topmost one; with none, the answer is this controller.
std::shared_ptr<ViewController> ViewController::visibleDescendant()
{
    if (m_presented)
        return m_presented->visibleDescendant();
    return shared_from_this();
}

} // namespace ui
