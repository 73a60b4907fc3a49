#pragma once
// Every screen class by its name, so a developer can open any screen directly (the `open` script
// command), including screens the app itself never leads to. A screen registers itself with one line
// at the end of its .cpp:
//
//     KESTRO_REGISTER_SCREEN(CPCourseViewController)
//
// The class must be default-constructible. The app library is linked whole, so a registration is kept
// even where nothing else refers to the screen.

#include "Platform/UI/ViewController.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestro {

class ScreenRegistry {
public:
    using Factory = std::function<std::shared_ptr<ui::ViewController>()>;

    // Records a screen class (a second registration of a name keeps the first). Returns true so it
    // can initialise a static.
    static bool add(const char* name, Factory factory);
    // A new screen of that class; nothing for an unknown name.
    static std::shared_ptr<ui::ViewController> make(const std::string& name);
    // The registered names, sorted.
    static std::vector<std::string> names();
};

} // namespace kestro

#define KESTRO_REGISTER_SCREEN_NAMED(Class, Token)                                                        \
    namespace {                                                                                         \
    [[maybe_unused]] const bool kestroScreenRegistered_##Token = ::kestro::ScreenRegistry::add(         \
        #Class, [] { return std::static_pointer_cast<::ui::ViewController>(std::make_shared<Class>()); }); \
    }
#define KESTRO_REGISTER_SCREEN(Class) KESTRO_REGISTER_SCREEN_NAMED(Class, Class)
