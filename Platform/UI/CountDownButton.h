#pragma once
// A button that counts down (the "send the code again in 59 s" button): disabled while counting,
// a title for every second left, and a final title when the count reaches zero. Ticks on a 1 s timer
// of the main loop, so a manual clock drives it; the timer stops when the button goes away.

#include "Platform/Core/RunLoop.h"
#include "Platform/UI/Button.h"

#include <functional>

namespace ui {

class CountDownButton : public Button {
public:
    using Button::Button;
    ~CountDownButton() override;

    // The title for `secondsLeft` (default "<n>s"); the title when done (default: the normal title
    // before the count started).
    std::function<std::string(CountDownButton&, int secondsLeft)> titleForSecond;
    std::function<std::string(CountDownButton&, int totalSeconds)> finishedTitle;
    std::function<void(CountDownButton&)> onFinished;

    // Starts counting `seconds` down: disabled now with the title of `seconds`.
    void startCountDown(int seconds);
    void stopCountDown();
    bool isCounting() const { return m_timer && m_timer->isValid(); }
    int secondsLeft() const { return m_left; }

private:
    void tick();
    void finish();
    core::TimerRef m_timer;
    int m_total = 0;
    int m_left = 0;
    std::string m_originalTitle;
};

} // namespace ui
