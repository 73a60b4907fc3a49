/*
 * Shows one content view at a time in a holder laid over a host view, and takes both out again.
 * present builds the holder, gives it the tap callback and puts the content in it; a tap outside
 * the content reaches the holder, which may call dismiss. The presenter keeps only weak pointers,
 * so the view tree owns the card, and one whose host goes away stops showing. Animations are only
 * recorded in AnimationLog: the views are added and removed at once.
 */
#include "Platform/UI/PopupPresenter.h"

#include "Platform/Gfx/Painter.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/Window.h"

namespace ui {

namespace {

const char* showName(PopupShowType t)
{
    switch (t) {
    case PopupShowType::None: return "none";
    case PopupShowType::FadeIn: return "fade-in";
    case PopupShowType::GrowIn: return "grow-in";
    case PopupShowType::ShrinkIn: return "shrink-in";
    case PopupShowType::SlideInFromTop: return "slide-in-from-top";
    case PopupShowType::SlideInFromBottom: return "slide-in-from-bottom";
    case PopupShowType::BounceIn: return "bounce-in";
    case PopupShowType::DropIn: return "drop-in";
    }
    return "";
}

const char* dismissName(PopupDismissType t)
{
    switch (t) {
    case PopupDismissType::None: return "none";
    case PopupDismissType::FadeOut: return "fade-out";
    case PopupDismissType::GrowOut: return "grow-out";
    case PopupDismissType::ShrinkOut: return "shrink-out";
    case PopupDismissType::SlideOutToTop: return "slide-out-to-top";
    case PopupDismissType::SlideOutToBottom: return "slide-out-to-bottom";
    case PopupDismissType::BounceOut: return "bounce-out";
    case PopupDismissType::DropOut: return "drop-out";
    }
    return "";
}

// The dimmed full-screen holder: touches that reach it outside the card are background taps.
class PopupHolder : public View {
public:
    using View::View;
    std::function<void()> onBackgroundTap;
    bool dismissOnTap = false;
    std::weak_ptr<View> content;
    void touchesEnded(const Touch& t) override
    {
        auto c = content.lock();
        Point p = t.locationIn(this);
        // Both sides are in the holder's coordinates, since a frame is relative to the superview.
        // With the content gone, any touch ending here counts as a background tap.
        if (c && c->frame().contains(p))
            return;
        // dismiss takes the holder out of its superview, which may drop the last owner while this
        // method still runs.
        auto keep = shared_from_this();
        if (dismissOnTap)
            PopupPresenter::shared().dismiss(true);
        // Runs after the dismissal, so a card presented by the callback is not dismissed by the
        // same tap.
        if (onBackgroundTap) {
            auto fn = onBackgroundTap;
            fn();
        }
    }
    void touchesBegan(const Touch&) override { }
    std::string dumpKind() const override { return "popup"; }
};

} // namespace

PopupPresenter& PopupPresenter::shared()
{
    static PopupPresenter presenter;
    return presenter;
}

void PopupPresenter::present(const std::shared_ptr<View>& content, PopupOptions options,
                             std::function<void()> onBackgroundTap, const std::shared_ptr<View>& hostIn)
{
    if (!content)
        return;
    // The old card goes without any callback. Its content leaves the old holder first, so the same
    // view can be presented again.
    if (auto old = m_holder.lock()) {
        if (auto c = m_content.lock())
            c->removeFromSuperview();
        old->removeFromSuperview();
    }
    std::shared_ptr<View> host = hostIn;
    if (!host) {
        auto window = Window::keyWindow();
        if (!window)
            return;
        auto top = window->topViewController();
        host = top ? top->view() : std::static_pointer_cast<View>(window);
    }
    auto holder = std::make_shared<PopupHolder>(host->bounds());
    holder->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    if (options.dimmed)
        holder->setBackgroundColor(Color::rgb(0, 0, 0, options.dimAlpha));
    holder->onBackgroundTap = std::move(onBackgroundTap);
    holder->dismissOnTap = options.dismissOnBackgroundTouch;
    holder->content = content;
    host->addSubview(holder);
    holder->addSubview(content);
    content->setCenter(holder->bounds().center());
    m_holder = holder;
    m_content = content;
    m_options = options;
    if (options.showType != PopupShowType::None)
        AnimationLog::shared().record({ std::string("popup:") + showName(options.showType), options.duration, 0, {}, content->className(), {} });
}

void PopupPresenter::dismiss(bool animated, std::function<void()> completion)
{
    auto holder = m_holder.lock();
    // The completion still runs when nothing is showing, so callers can chain on it.
    if (!holder) {
        if (completion)
            completion();
        return;
    }
    if (animated && m_options.dismissType != PopupDismissType::None)
        AnimationLog::shared().record({ std::string("popup:") + dismissName(m_options.dismissType), m_options.duration, 0, {}, "", {} });
    if (auto c = m_content.lock()) {
        c->endEditing(true);
        c->removeFromSuperview();
    }
    holder->removeFromSuperview();
    // Cleared before the completion is scheduled, so a card presented from it stays registered.
    m_holder.reset();
    m_content.reset();
    // An animated dismissal waits the full duration even when dismissType is None.
    runAfterAnimation(animated ? m_options.duration : 0, [completion = std::move(completion)] {
        if (completion)
            completion();
    });
}

bool PopupPresenter::isShowing() const
{
    // A holder that is alive but not in a window counts as not showing.
    auto h = m_holder.lock();
    return h && h->window();
}

std::shared_ptr<View> PopupPresenter::content() const { return isShowing() ? m_content.lock() : nullptr; }

// Only forgets the card: views still in the tree stay there.
void PopupPresenter::reset()
{
    m_holder.reset();
    m_content.reset();
}

} // namespace ui
