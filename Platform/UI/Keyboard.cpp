#include "Platform/UI/Keyboard.h"

#include "Platform/Core/NotificationCenter.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Device/Environment.h"
#include "Platform/UI/TextInput.h"

namespace ui {

Rect Keyboard::shownFrame()
{
    auto s = device::Environment::current().screenSize();
    return { 0, s.height - kHeight - s_accessoryHeight, s.width, kHeight + s_accessoryHeight };
}

Rect Keyboard::hiddenFrame()
{
    auto s = device::Environment::current().screenSize();
    return { 0, s.height, s.width, kHeight + s_accessoryHeight };
}

Rect Keyboard::frame() { return s_visible ? shownFrame() : hiddenFrame(); }

void Keyboard::post(const char* name, const Rect& begin, const Rect& end)
{
    core::Value info = {
        { "frameBegin", { begin.x(), begin.y(), begin.width(), begin.height() } },
        { "frameEnd", { end.x(), end.y(), end.width(), end.height() } },
        { "duration", kDuration },
        { "curve", 7 },
    };
    core::NotificationCenter::defaultCenter().post(name, nullptr, info);
}

void Keyboard::inputBegan(double accessoryHeight)
{
    Rect begin = frame();
    s_accessoryHeight = accessoryHeight;
    post(kKeyboardWillChangeFrameNotification, begin, shownFrame());
    post(kKeyboardWillShowNotification, begin, shownFrame());
    s_visible = true;
    post(kKeyboardDidShowNotification, begin, shownFrame());
}

void Keyboard::inputEnded()
{
    core::RunLoop::main().post([] {
        if (!s_visible || dynamic_cast<TextInput*>(Responder::firstResponder()))
            return;
        post(kKeyboardWillChangeFrameNotification, shownFrame(), hiddenFrame());
        post(kKeyboardWillHideNotification, shownFrame(), hiddenFrame());
        s_visible = false;
        post(kKeyboardDidHideNotification, shownFrame(), hiddenFrame());
    });
}

} // namespace ui
