/*
 * Registers a talk command that finds the chat's record button on screen and holds it, checking
 * the number, the range, the button's presence and its enabled state in that order before touching
 * it.
 */
#include "UI/Message/ChatScriptCommands.h"

#include "Platform/UI/Button.h"
#include "Platform/UI/Driver.h"

#include <string>

namespace kestro {

void addChatScriptCommands(ui::ScriptRunner& runner)
{
    // The lambda outlives this call, so it captures a copied pointer; the runner must still exist
    // when the command runs.
    ui::ScriptRunner* self = &runner;
    runner.addCommand("talk", [self](const std::string& args, std::ostream&, std::string& error) {
        double seconds = 0;
        try {
            size_t used = 0;
            seconds = std::stod(args, &used);
            // stod stops at the first character it cannot use: "3  " passes because just spaces
            // remain, "3x" is refused here, and text with no number throws by itself.
            if (used != args.size() && args.find_first_not_of(' ', used) != std::string::npos)
                throw std::invalid_argument(args);
        } catch (const std::exception&) {
            error = "talk needs the seconds to hold, e.g. talk 3";
            return false;
        }
        if (seconds < 0 || seconds > 60) {
            error = "talk holds from 0 to 60 seconds";
            return false;
        }
        auto& driver = self->driver();
        auto button = std::dynamic_pointer_cast<ui::Button>(driver.find(ui::Query::id("chatRecordButton")));
        if (!button) {
            error = "no hold-to-talk button is shown (tap the voice button of a chat first)";
            return false;
        }
        if (!button->isEnabled()) {
            error = "the hold-to-talk button is disabled";
            return false;
        }
        // A finger on the button, as a tap's: what stands in front of it (an overlay left up, an
        // alert) takes the touch, and nothing is recorded.
        if (!driver.hold(button, seconds)) {
            error = "something in front took the touch meant for the hold-to-talk button: " + driver.touchTakenBy()
                + " was pressed";
            return false;
        }
        return true;
    }, "hold the chat's hold-to-talk button for SECONDS, then let go (a voice message)", "talk SECONDS");
}

} // namespace kestro
