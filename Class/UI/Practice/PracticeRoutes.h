#pragma once
// The internship screens other parts of the app open.

#include <memory>

namespace ui {
class ViewController;
}

namespace kestro::practice_routes {

// The internship home (companies, attendance, daily logs).
std::shared_ptr<ui::ViewController> practiceHome();

} // namespace kestro::practice_routes
