/*
 * Counts a disabled button down on a repeating one-second timer of the main loop. startCountDown
 * ends a running count before it begins a new one, tick lowers the count, and finish enables the
 * button, sets the final title and calls onFinished. stopCountDown ends a count without calling
 * onFinished.
 */
#include "Platform/UI/CountDownButton.h"

namespace ui {

CountDownButton::~CountDownButton()
{
    if (m_timer)
        m_timer->invalidate();
}

void CountDownButton::startCountDown(int seconds)
{
    stopCountDown();
    m_originalTitle = title(StateNormal).value_or("");
    m_total = seconds;
    m_left = seconds;
    if (seconds <= 0) {
        finish();
        return;
    }
    setEnabled(false);
    setTitle(titleForSecond ? titleForSecond(*this, m_left) : std::to_string(m_left) + "s");
    // The timer holds the button weakly, so counting does not keep it alive.
    std::weak_ptr<View> weak = weak_from_this();
    m_timer = core::RunLoop::main().scheduleTimer(1, true, [weak](core::Timer& t) {
        auto self = std::static_pointer_cast<CountDownButton>(weak.lock());
        if (!self) {
            t.invalidate();
            return;
        }
        self->tick();
    });
}

void CountDownButton::tick()
{
    // A count of 3 shows 3, 2 and 1; the third tick reaches 0 and finishes.
    --m_left;
    if (m_left <= 0) {
        finish();
        return;
    }
    setTitle(titleForSecond ? titleForSecond(*this, m_left) : std::to_string(m_left) + "s");
}

void CountDownButton::finish()
{
    if (m_timer)
        m_timer->invalidate();
    m_timer.reset();
    m_left = 0;
    setEnabled(true);
    setTitle(finishedTitle ? finishedTitle(*this, m_total) : m_originalTitle);
    // onFinished may drop the last other reference to the button.
    auto keep = shared_from_this();
    if (onFinished)
        onFinished(*this);
}

void CountDownButton::stopCountDown()
{
    if (!m_timer)
        return;
    m_timer->invalidate();
    m_timer.reset();
    m_left = 0;
    setEnabled(true);
}

} // namespace ui
