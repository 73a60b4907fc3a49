#pragma once
// The simulated on-screen keyboard: shown while a text field or text view is being edited,
// announced with the platform's keyboard notifications. userInfo: {"frameBegin": [x,y,w,h],
// "frameEnd": [x,y,w,h], "duration": 0.25, "curve": 7}.

#include "Platform/UI/Geometry.h"

namespace ui {

inline constexpr const char* kKeyboardWillShowNotification = "UIKeyboardWillShowNotification";
inline constexpr const char* kKeyboardDidShowNotification = "UIKeyboardDidShowNotification";
inline constexpr const char* kKeyboardWillHideNotification = "UIKeyboardWillHideNotification";
inline constexpr const char* kKeyboardDidHideNotification = "UIKeyboardDidHideNotification";
inline constexpr const char* kKeyboardWillChangeFrameNotification = "UIKeyboardWillChangeFrameNotification";

class Keyboard {
public:
    static constexpr double kHeight = 216;
    static constexpr double kDuration = 0.25;

    static bool isVisible() { return s_visible; }
    // The keyboard's frame in screen coordinates (below the screen when hidden).
    static Rect frame();
    // Internal: a text input started editing (with an accessory view of that height above the
    // keys, which the keyboard's frame includes) / one stopped (hidden on the next turn unless
    // another text input took over).
    static void inputBegan(double accessoryHeight = 0);
    static void inputEnded();
    static void reset()
    {
        s_visible = false;
        s_accessoryHeight = 0;
    }

private:
    static Rect shownFrame();
    static Rect hiddenFrame();
    static void post(const char* name, const Rect& begin, const Rect& end);
    static inline bool s_visible = false;
    static inline double s_accessoryHeight = 0;
};

} // namespace ui
