#pragma once
// The apps-tab screens other parts of the app open.

#include <memory>
#include <string>

namespace ui {
class ViewController;
}

namespace kestro {

class CPBaseViewController;

namespace application_routes {

// The admission menu at the end of the first run (its back button leads to a new home).
std::shared_ptr<ui::ViewController> firstRunAdmissionMenu();
// Composing a headline as this user.
std::shared_ptr<ui::ViewController> composeHeadline(const std::string& name, const std::string& account);
// The user's own topics and the topics they joined.
std::shared_ptr<ui::ViewController> myTopics();
// Whether today's headline has not been asked for yet; and asking for it through `tab`, which pushes
// it when there is one.
bool headlineDueToday();
void showTodaysHeadline(CPBaseViewController& tab);

} // namespace application_routes

} // namespace kestro
