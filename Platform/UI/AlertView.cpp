/*
 * Shows modal alerts and action sheets over the key window and reports which button ended them.
 * present builds the button views, adds the box to the window and appends it to a shared registry,
 * whose last entry is in front. A press or a dismissal in code goes through finish, which tells
 * the subclass hooks and callbacks, takes the box off the window and the registry, and lets
 * waiting toasts resume. Layout and drawing both work from boxFrame, so a size changed there moves
 * both.
 */
#include "Platform/UI/AlertView.h"

#include "Platform/Core/SharedFrom.h"
#include "Platform/Gfx/Painter.h"
#include "Platform/UI/AttributedString.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/Toast.h"
#include "Platform/UI/Window.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {
// The windows of `alerts` (kept while the alerts leave them).
std::vector<std::shared_ptr<View>> windowsOf(const std::vector<std::shared_ptr<AlertBase>>& alerts)
{
    std::vector<std::shared_ptr<View>> out;
    for (const auto& a : alerts)
        if (auto* w = a->window(); w && std::find(out.begin(), out.end(), w->shared_from_this()) == out.end())
            out.push_back(w->shared_from_this());
    return out;
}

// Toasts told while an alert stood in front wait for it: their turn comes as it goes.
void resumeToasts(const std::vector<std::shared_ptr<View>>& windows)
{
    for (const auto& w : windows)
        Toast::resume(*w);
}

// Holds shared ownership, so a shown alert lives on even if its creator drops its pointer.
std::vector<std::shared_ptr<AlertBase>>& registry()
{
    static std::vector<std::shared_ptr<AlertBase>> list;
    return list;
}
constexpr double kAlertWidth = 270;
constexpr double kButtonHeight = 44;
const Font kTitleFont = Font::boldSystem(17);
const Font kMessageFont = Font::system(13);
} // namespace

AlertBase::AlertBase()
{
}

std::string AlertBase::buttonTitleAtIndex(int index) const
{
    return index >= 0 && index < numberOfButtons() ? m_buttons[size_t(index)] : std::string {};
}

int AlertBase::addButtonWithTitle(std::string title)
{
    m_buttons.push_back(std::move(title));
    if (m_visible)
        rebuildButtons();
    return numberOfButtons() - 1;
}

// Returns a copy, so a caller can dismiss alerts while walking the list.
std::vector<std::shared_ptr<AlertBase>> AlertBase::visible() { return registry(); }

std::shared_ptr<AlertBase> AlertBase::front() { return registry().empty() ? nullptr : registry().back(); }

// Takes the boxes down without calling clicked, willDismiss, didDismiss, onButton or onDismiss.
void AlertBase::dismissAll()
{
    auto all = std::move(registry());
    registry().clear();
    auto windows = windowsOf(all);
    for (auto& a : all) {
        a->m_visible = false;
        a->removeFromSuperview();
    }
    resumeToasts(windows);
}

// The host view is ignored: the box covers the key window. With no key window, or when already
// visible, the call does nothing.
void AlertBase::present(const std::shared_ptr<View>&)
{
    auto window = Window::keyWindow();
    if (!window || m_visible)
        return;
    auto self = core::sharedFrom(*this);
    setFrame(window->bounds());
    rebuildButtons();
    window->addAlertView(self);
    registry().push_back(self);
    m_visible = true;
    // A toast on the window would be drawn under the alert and gone before it could be read.
    if (dynamic_cast<AlertView*>(this))
        Toast::holdFor(*window);
    AnimationLog::shared().record({ isSheet() ? "sheet:show" : "alert:show", 0.2, 0, {}, className(), {} });
    layoutIfNeeded();
}

void AlertBase::rebuildButtons()
{
    for (auto& b : m_buttonViews)
        b->removeFromSuperview();
    m_buttonViews.clear();
    for (int i = 0; i < numberOfButtons(); ++i) {
        auto b = std::make_shared<Button>(Rect {}, ButtonType::System);
        b->setTitle(m_buttons[size_t(i)]);
        b->titleLabel()->font = i == m_cancel && !isSheet() ? Font::boldSystem(17) : Font::system(17);
        b->setTitleColor(i == m_destructive ? Color::rgb(255, 59, 48) : Color::rgb(0, 122, 255));
        // The alert owns its buttons, so a strong pointer captured here would form a cycle and
        // keep the alert alive.
        std::weak_ptr<View> weak = weak_from_this();
        b->onTouchUpInside = [weak, i] {
            if (auto self = std::static_pointer_cast<AlertBase>(weak.lock()))
                self->pressButton(i);
        };
        addSubview(b);
        m_buttonViews.push_back(b);
    }
    setNeedsLayout();
}

void AlertBase::pressButton(int index)
{
    // Late presses and bad indexes are dropped here, so finish gets a valid index on this path.
    if (!m_visible || index < 0 || index >= numberOfButtons())
        return;
    finish(index, true);
}

bool AlertBase::pressButton(const std::string& title)
{
    for (int i = 0; i < numberOfButtons(); ++i)
        if (m_buttons[size_t(i)] == title) {
            pressButton(i);
            return true;
        }
    return false;
}

void AlertBase::dismissWithClickedButtonIndex(int index, bool)
{
    if (!m_visible)
        return;
    finish(index, false);
}

void AlertBase::finish(int index, bool pressed)
{
    // Keeps this object alive: leaving the window and the registry may drop the last other
    // references.
    auto self = core::sharedFrom(*this);
    if (pressed) {
        clicked(index);
        if (onButton) {
            // Calls a copy, so the callback may replace or clear onButton while it runs.
            auto fn = onButton;
            fn(index);
        }
    }
    willDismiss(index);
    m_visible = false;
    // Must come before removeFromSuperview, after which window() no longer leads to the window.
    auto windows = windowsOf({ self });
    endEditing(true);
    removeFromSuperview();
    auto& list = registry();
    // Erases by identity rather than taking the last entry, because a callback above may have
    // shown another alert in front.
    list.erase(std::remove(list.begin(), list.end(), self), list.end());
    didDismiss(index);
    if (onDismiss) {
        auto fn = onDismiss;
        fn(index);
    }
    // After what the answer does: an alert it shows in turn holds the toasts on.
    resumeToasts(windows);
}

double AlertBase::headerHeight() const
{
    // A sheet with nothing to say above its buttons shows just the buttons, not an empty band.
    if (isSheet() && titleText().empty() && messageText().empty())
        return 0;
    // A title measured at 20.3 points and no message give 20 + 21 + 4 + 12 = 57.
    double h = 20;
    if (!titleText().empty())
        h += std::ceil(gfx::boundingSize(titleText(), kTitleFont, kAlertWidth - 32).height) + 4;
    if (!messageText().empty())
        h += std::ceil(gfx::boundingSize(messageText(), kMessageFont, kAlertWidth - 32).height) + 4;
    return h + 12;
}

Rect AlertBase::boxFrame() const
{
    double extra = 0;
    for (auto& v : subviews())
        if (dynamic_cast<TextField*>(v.get()))
            extra += 32;
    if (isSheet()) {
        double w = width() - 16;
        double h = headerHeight() + kButtonHeight * numberOfButtons();
        // Sits 8 points above the bottom edge: at a height of 480, three buttons and no title give
        // h = 132 and y = 340.
        return { 8, height() - 8 - h, w, h };
    }
    bool sideBySide = numberOfButtons() == 2;
    // Two buttons share a row; otherwise each has its own, and one row is kept even with no
    // buttons. With a 57-point header, three buttons and no text field, h is 57 + 132 = 189.
    double h = headerHeight() + extra + kButtonHeight * (sideBySide ? 1 : std::max(1, numberOfButtons()));
    return { width() / 2 - kAlertWidth / 2, height() / 2 - h / 2, kAlertWidth, h };
}

void AlertBase::layoutSubviews()
{
    Rect box = boxFrame();
    // Uses the same row rule as boxFrame, so the buttons end at the box's bottom edge.
    double y = box.maxY() - kButtonHeight * (numberOfButtons() == 2 && !isSheet() ? 1 : numberOfButtons());
    if (numberOfButtons() == 2 && !isSheet()) {
        m_buttonViews[0]->setFrame({ box.x(), y, box.width() / 2, kButtonHeight });
        m_buttonViews[1]->setFrame({ box.midX(), y, box.width() / 2, kButtonHeight });
        return;
    }
    for (auto& b : m_buttonViews) {
        b->setFrame({ box.x(), y, box.width(), kButtonHeight });
        y += kButtonHeight;
    }
}

void AlertBase::draw(gfx::Painter& painter, const Rect& b) const
{
    painter.fillRect(b, Color::rgb(0, 0, 0, 0.4));
    Rect box = boxFrame();
    painter.fillRoundedRect(box, isSheet() ? 4 : 7, Color::rgb(248, 248, 248));
    double y = box.y() + 20;
    auto text = [&](const std::string& s, const Font& f) {
        if (s.empty())
            return;
        gfx::TextBox tb;
        tb.text = AttributedString(s, TextAttributes::of(f, isSheet() ? Color::gray() : Color::black()));
        tb.width = box.width() - 32;
        tb.alignment = TextAlignment::Center;
        Size sz = gfx::measure(tb);
        painter.drawText(tb, { box.x() + 16, y });
        // Matches the rounding and gap in headerHeight; change the two together.
        y += std::ceil(sz.height) + 4;
    };
    text(titleText(), kTitleFont);
    text(messageText(), kMessageFont);
    // Separators above and between the buttons.
    Color line = Color::rgb(200, 199, 204);
    for (auto& btn : m_buttonViews) {
        Rect f = btn->frame();
        painter.fillRect({ f.x(), f.y(), f.width(), 0.5 }, line);
        // True only for the right-hand button of a side-by-side pair, which gets the vertical
        // line.
        if (f.x() > box.x() + 1)
            painter.fillRect({ f.x(), f.y(), 0.5, f.height() }, line);
    }
}

// ---- AlertView ----

AlertView::AlertView(std::string t, std::string m, std::optional<std::string> cancel, std::vector<std::string> others)
    : title(std::move(t))
    , message(std::move(m))
{
    if (cancel) {
        m_buttons.push_back(*cancel);
        m_cancel = 0;
    }
    for (auto& o : others)
        m_buttons.push_back(std::move(o));
}

void AlertView::setAlertViewStyle(AlertViewStyle style)
{
    m_style = style;
    // Old fields go first, so setting a style discards any text already typed.
    for (auto& f : m_fields)
        f->removeFromSuperview();
    m_fields.clear();
    auto add = [this](bool secure) {
        auto f = std::make_shared<TextField>();
        f->borderStyle = TextBorderStyle::RoundedRect;
        f->font = Font::system(13);
        f->secureTextEntry = secure;
        addSubview(f);
        m_fields.push_back(f);
    };
    if (style == AlertViewStyle::PlainTextInput || style == AlertViewStyle::LoginAndPasswordInput)
        add(false);
    // LoginAndPasswordInput passes both tests, so the plain field is index 0 and the secure one
    // index 1; SecureTextInput puts its secure field at 0.
    if (style == AlertViewStyle::SecureTextInput || style == AlertViewStyle::LoginAndPasswordInput)
        add(true);
    setNeedsLayout();
}

std::shared_ptr<TextField> AlertView::textFieldAtIndex(size_t index) const
{
    return index < m_fields.size() ? m_fields[index] : nullptr;
}

void AlertView::show() { present(nullptr); }

void AlertView::layoutSubviews()
{
    AlertBase::layoutSubviews();
    Rect box = boxFrame();
    double y = box.y() + headerHeight();
    for (auto& f : m_fields) {
        // A 26-point field in a 32-point row matches what boxFrame adds per field. With y starting
        // at 157, the first spans 153 to 179 and the next 185 to 211.
        f->setFrame({ box.x() + 16, y - 4, box.width() - 32, 26 });
        y += 32;
    }
}

void AlertView::clicked(int index)
{
    // The delegate is held weakly; once it is gone, the hook does nothing.
    if (auto d = m_delegate.lock())
        d->alertViewClickedButtonAtIndex(*this, index);
}

void AlertView::willDismiss(int index)
{
    if (auto d = m_delegate.lock())
        d->alertViewWillDismissWithButtonIndex(*this, index);
}

void AlertView::didDismiss(int index)
{
    if (auto d = m_delegate.lock())
        d->alertViewDidDismissWithButtonIndex(*this, index);
}

// ---- ActionSheet ----

ActionSheet::ActionSheet(std::string t, std::optional<std::string> cancel, std::optional<std::string> destructive,
                         std::vector<std::string> others)
    : title(std::move(t))
{
    // The order of these blocks fixes the indexes: a destructive button, two others and a cancel
    // button get 0, 1, 2 and 3.
    if (destructive) {
        m_buttons.push_back(*destructive);
        m_destructive = 0;
    }
    for (auto& o : others)
        m_buttons.push_back(std::move(o));
    if (cancel) {
        m_buttons.push_back(*cancel);
        m_cancel = numberOfButtons() - 1;
    }
}

void ActionSheet::showInView(const std::shared_ptr<View>& view) { present(view); }

void ActionSheet::clicked(int index)
{
    if (auto d = m_delegate.lock())
        d->actionSheetClickedButtonAtIndex(*this, index);
}

// Runs after the sheet has left the registry, so a box the delegate shows from here does not stack
// on this one.
void ActionSheet::didDismiss(int index)
{
    if (auto d = m_delegate.lock())
        d->actionSheetDidDismissWithButtonIndex(*this, index);
}

} // namespace ui
