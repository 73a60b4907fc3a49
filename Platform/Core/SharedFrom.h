#pragma once
// The shared_ptr that owns an object (one that enables shared_from_this somewhere up its classes),
// typed as the object's own class instead of the class that enabled it:
//
//     table->setDelegate(core::sharedFrom(*this));     // the screen, as any delegate it is
//     auto self = core::sharedFrom(*this);              // to bind callbacks weakly
//     auto button = core::sharedFrom<ui::Button>(sender); // a class the caller knows it to be
//
// Like shared_from_this(), it throws std::bad_weak_ptr while no shared_ptr owns the object (in its
// constructor, for one).

#include <memory>
#include <type_traits>

namespace core {

template <typename As = void, typename T>
    requires requires(T& object) { object.shared_from_this(); }
auto sharedFrom(T& object)
{
    using Target = std::conditional_t<std::is_void_v<As>, T, As>;
    static_assert(std::is_base_of_v<std::remove_cv_t<T>, std::remove_cv_t<Target>>,
        "sharedFrom<As> names the object's own class or one derived from it");
    return std::static_pointer_cast<Target>(object.shared_from_this());
}

} // namespace core
