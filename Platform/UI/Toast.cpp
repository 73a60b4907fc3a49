#include "Platform/UI/Toast.h"

#include "Platform/Core/NotificationCenter.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Device/Environment.h"
#include "Platform/Gfx/Painter.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/AttributedString.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/Window.h"

#include <cmath>
#include <deque>

namespace ui {

namespace {
const Font kToastFont = Font::system(14);
constexpr double kPadding = 10;

// The toasts of one window: the one on it and those waiting for their turn.
struct Lane {
    std::weak_ptr<View> window;
    std::weak_ptr<Toast> showing;
    // Counts the toasts put on the window: the end of one's time takes off only the toast it was set
    // for, not the same toast shown again after an alert took it back.
    unsigned long long shown = 0;
    struct Turn {
        std::weak_ptr<View> host;
        std::shared_ptr<Toast> toast;
    };
    std::deque<Turn> waiting;
};

std::vector<Lane>& lanes()
{
    static std::vector<Lane> all;
    return all;
}

// The lane of `window`, made when asked for; lanes of windows that have gone are let go.
Lane* laneOf(const View& window, bool make)
{
    auto& all = lanes();
    std::erase_if(all, [](const Lane& l) { return l.window.expired(); });
    for (auto& l : all)
        if (l.window.lock().get() == &window)
            return &l;
    if (!make)
        return nullptr;
    all.push_back(Lane { std::const_pointer_cast<View>(window.shared_from_this()), {}, 0, {} });
    return &all.back();
}

bool inBackground() { return device::Environment::current().appState() == device::AppState::Background; }

bool showsOn(const Lane& lane, const View& window)
{
    auto on = lane.showing.lock();
    return on && on->window() == &window;
}

// An alert stands in front of everything on `window`: a toast drawn now would be drawn under it.
bool alertOn(const View& window)
{
    for (const auto& a : AlertBase::visible())
        if (dynamic_cast<const AlertView*>(a.get()) && a->window() == &window)
            return true;
    return false;
}

void nextTurn(View& window);

// What waits for the app to come to the front is shown then. Observed afresh each time something
// waits for it, since the notification centre may have been emptied since the last time.
void waitForTheFront()
{
    static const auto token = std::make_shared<int>(0);
    auto& center = core::NotificationCenter::defaultCenter();
    center.removeObserver(token.get());
    center.addObserver(token, device::kAppStateChangedNotification, [](const core::Notification&) {
        if (inBackground())
            return;
        std::vector<std::shared_ptr<View>> windows;
        for (const auto& l : lanes())
            if (auto w = l.window.lock())
                windows.push_back(w);
        for (const auto& w : windows)
            nextTurn(*w);
    });
}

// Puts the toast over `on` for its duration; the next one waiting on the window (if any) shows
// after it.
void present(View* window, View& on, const std::shared_ptr<Toast>& toast)
{
    double maxW = std::max(40.0, on.width() * 0.8 - 2 * kPadding);
    Size s = gfx::boundingSize(toast->text(), kToastFont, maxW);
    double w = std::ceil(s.width) + 2 * kPadding, h = std::ceil(s.height) + 2 * kPadding;
    Rect b = on.bounds();
    auto position = toast->position();
    double y = position == ToastPosition::Top ? b.y() + 80 : position == ToastPosition::Bottom ? b.maxY() - 80 - h : b.midY() - h / 2;
    toast->setFrame({ b.midX() - w / 2, y, w, h });
    on.addSubview(toast);
    std::weak_ptr<View> weakWindow;
    unsigned long long turn = 0;
    if (window) {
        auto* lane = laneOf(*window, true);
        lane->showing = toast;
        turn = ++lane->shown;
        weakWindow = window->shared_from_this();
    }
    std::weak_ptr<View> weakToast = toast;
    core::RunLoop::main().postAfter(toast->duration(), [weakToast, weakWindow, turn] {
        auto w = weakWindow.lock();
        auto* lane = w ? laneOf(*w, false) : nullptr;
        // Taken back by an alert meanwhile: it has its whole time again once the alert has closed.
        if (lane && lane->shown != turn)
            return;
        if (auto t = weakToast.lock())
            t->removeFromSuperview();
        if (w)
            nextTurn(*w);
    });
}

void nextTurn(View& window)
{
    auto* lane = laneOf(window, false);
    if (!lane || lane->waiting.empty() || showsOn(*lane, window))
        return;
    if (inBackground()) {
        waitForTheFront();
        return;
    }
    // The alert's closing gives the turn back (Toast::resume).
    if (alertOn(window))
        return;
    auto turn = std::move(lane->waiting.front());
    lane->waiting.pop_front();
    // A host that left the window or is hidden by now (the student went elsewhere meanwhile) gives
    // its place to the window: the text is read wherever the student is.
    auto host = turn.host.lock();
    View& on = host && host->window() == &window && host->isVisibleInTree() ? *host : window;
    present(&window, on, turn.toast);
}
} // namespace

ToastLog& ToastLog::shared()
{
    static ToastLog log;
    return log;
}

std::optional<ToastRecord> ToastLog::last() const
{
    if (m_records.empty())
        return std::nullopt;
    return m_records.back();
}

std::vector<std::string> ToastLog::texts() const
{
    std::vector<std::string> out;
    for (auto& r : m_records)
        out.push_back(r.text);
    return out;
}

Toast::Toast(std::string text, double duration, ToastPosition position)
    : m_text(std::move(text))
    , m_duration(duration)
    , m_position(position)
{
    setUserInteractionEnabled(false);
}

std::shared_ptr<Toast> Toast::show(const std::shared_ptr<View>& host, const std::string& text, double duration,
                                   ToastPosition position)
{
    if (!host || text.empty())
        return nullptr;
    auto* vc = host->owningController();
    ToastLog::shared().add({ text, vc ? vc->className() : host->className(), duration, core::Clock::current().now() });
    auto toast = std::make_shared<Toast>(text, duration, position);
    View* window = host->window();
    if (!window) {
        present(nullptr, *host, toast);
        return toast;
    }
    auto* lane = laneOf(*window, true);
    if (lane->waiting.empty() && !showsOn(*lane, *window) && !inBackground() && !alertOn(*window)) {
        present(window, *host, toast);
        return toast;
    }
    lane->waiting.push_back({ host, toast });
    if (inBackground())
        waitForTheFront();
    return toast;
}

std::vector<std::shared_ptr<Toast>> Toast::waitingOn(const View& window)
{
    std::vector<std::shared_ptr<Toast>> out;
    if (auto* lane = laneOf(window, false))
        for (const auto& turn : lane->waiting)
            out.push_back(turn.toast);
    return out;
}

void Toast::resume(View& window) { nextTurn(window); }

void Toast::holdFor(View& window)
{
    auto* lane = laneOf(window, false);
    if (!lane || !showsOn(*lane, window))
        return;
    auto toast = lane->showing.lock();
    auto* over = toast->superview();
    std::weak_ptr<View> host = over ? over->shared_from_this() : nullptr;
    toast->removeFromSuperview();
    lane->showing.reset();
    ++lane->shown;
    lane->waiting.push_front(Lane::Turn { host, toast });
}

void Toast::reset() { lanes().clear(); }

void Toast::draw(gfx::Painter& painter, const Rect& b) const
{
    painter.fillRoundedRect(b, 5, Color::rgb(0, 0, 0, 0.8));
    gfx::TextBox box;
    box.text = AttributedString(m_text, TextAttributes::of(kToastFont, Color::white()));
    box.width = b.width() - 2 * kPadding + 1;
    box.alignment = TextAlignment::Center;
    painter.drawText(box, { b.x() + kPadding, b.y() + kPadding });
}

} // namespace ui
