#pragma once
// The profile-tab screens other parts of the app open.

#include "Platform/Core/Value.h"

#include <memory>

namespace ui {
class ViewController;
}

namespace kestro::mine_routes {

// About the app (version, agreement, tryout).
std::shared_ptr<ui::ViewController> aboutUs();
// The profile editor over the user's detail record.
std::shared_ptr<ui::ViewController> personDetail(const core::Value& detail);

} // namespace kestro::mine_routes
