#pragma once
// Callbacks into screens that may be gone by the time they fire: bound through a weak pointer,
// they do nothing once the target is destroyed.

#include "Platform/Core/SharedFrom.h"

#include <concepts>
#include <functional>
#include <memory>
#include <type_traits>

namespace ui {

// weakly(self, &Screen::loginClick) or weakly(self, [](Screen& s, Args...) { ... }); inside a method
// of an object owned by a shared_ptr (a view, a screen), weakly(*this, ...) does the same.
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
auto weakly(std::weak_ptr<T> weak, Fn fn)
{
    return [weak = std::move(weak), fn = std::move(fn)](auto&&... args)
               requires std::invocable<const Fn&, T&, decltype(args)...>
    {
        if (auto self = weak.lock())
            std::invoke(fn, *self, std::forward<decltype(args)>(args)...);
    };
}

template<typename T, typename Fn>
auto weakly(const std::shared_ptr<T>& target, Fn fn)
{
    return weakly(std::weak_ptr<T>(target), std::move(fn));
}

// The same, with what to do instead when the target has gone (e.g. undo what the call did for it).
template<typename T, typename Fn, typename Gone>
auto weakly(const std::shared_ptr<T>& target, Fn fn, Gone gone)
{
    return [weak = std::weak_ptr<T>(target), fn = std::move(fn), gone = std::move(gone)](auto&&... args) {
        if (auto self = weak.lock())
            std::invoke(fn, *self, std::forward<decltype(args)>(args)...);
        else
            std::invoke(gone, std::forward<decltype(args)>(args)...);
    };
}

template<typename T, typename Method>
    requires requires(T& t) { t.shared_from_this(); }
auto weakly(T& target, Method method)
{
    return weakly(core::sharedFrom(target), std::move(method));
}

} // namespace ui
