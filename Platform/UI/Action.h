#pragma once
// Callbacks into screens that may be gone by the time they fire: bound through a weak pointer,
// they do nothing once the target is destroyed.

#include <functional>
#include <memory>
#include <type_traits>

namespace ui {

// weakly(self, &Screen::loginClick) or weakly(self, [](Screen& s, Args...) { ... }).
template<typename T, typename R, typename... Args>
std::function<void(Args...)> weakly(const std::shared_ptr<T>& target, R (T::*method)(Args...))
{
    std::weak_ptr<T> weak = target;
    return [weak, method](Args... args) {
        if (auto self = weak.lock())
            ((*self).*method)(std::forward<Args>(args)...);
    };
}

template<typename T, typename Fn>
auto weakly(const std::shared_ptr<T>& target, Fn fn)
{
    std::weak_ptr<T> weak = target;
    return [weak, fn = std::move(fn)](auto&&... args) {
        if (auto self = weak.lock())
            fn(*self, std::forward<decltype(args)>(args)...);
    };
}

} // namespace ui
