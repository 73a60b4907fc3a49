#pragma once
// Toasts: a short text in a dark box in the centre of a view (or at its top or bottom), removed
// after 1.5 s or a given duration of clock time. A window shows one toast at a time, as a phone
// queues its toasts: one told while another is on the window (or waits there), while an alert stands
// in front of the window's screens, or while the app is in the background, waits its turn and then
// shows for its whole duration, so that every text told can be read; one on the window when an alert
// comes in front of it is taken back and shown again, for its whole duration, after the alert. Every toast is recorded with
// its text, host and duration as it is told, so tests and scripts can read what was told even before
// its turn or after it went away.

#include "Platform/Core/Clock.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/View.h"

#include <optional>
#include <vector>

namespace ui {

enum class ToastPosition { Center, Top, Bottom };

struct ToastRecord {
    std::string text;
    std::string host; // the class of the host's controller, else of the host view
    double duration = 0;
    core::Date at;
};

class ToastLog {
public:
    static ToastLog& shared();
    void add(ToastRecord r) { m_records.push_back(std::move(r)); }
    const std::vector<ToastRecord>& records() const { return m_records; }
    std::optional<ToastRecord> last() const;
    std::vector<std::string> texts() const;
    void clear() { m_records.clear(); }

private:
    std::vector<ToastRecord> m_records;
};

class Toast : public View {
public:
    static constexpr double kDefaultDuration = 1.5;

    // Shows `text` over `host` at once, or when its turn comes on the host's window (over the
    // window itself when the host has left it, or is hidden, by then); nothing for an empty text
    // or no host. A host outside any window shows it at once.
    static std::shared_ptr<Toast> show(const std::shared_ptr<View>& host, const std::string& text,
                                       double duration = kDefaultDuration, ToastPosition position = ToastPosition::Center);
    // The toasts waiting for their turn on `window`, in the order they will show.
    static std::vector<std::shared_ptr<Toast>> waitingOn(const View& window);
    // Gives the turn to the next toast waiting on `window` when nothing holds it any more (an alert
    // in front of the window has closed).
    static void resume(View& window);
    // An alert comes in front of `window`: the toast on it (drawn under the alert, it could not be
    // read) goes back to the head of the queue and shows for its whole time once the alert has gone.
    static void holdFor(View& window);
    // Forgets every toast still waiting (the application's reset).
    static void reset();

    Toast(std::string text, double duration, ToastPosition position = ToastPosition::Center);
    const std::string& text() const { return m_text; }
    double duration() const { return m_duration; }
    ToastPosition position() const { return m_position; }

    void draw(gfx::Painter& painter, const Rect& bounds) const override;
    std::string dumpKind() const override { return "toast"; }
    std::string textContent() const override { return m_text; }

private:
    std::string m_text;
    double m_duration;
    ToastPosition m_position;
};

} // namespace ui
