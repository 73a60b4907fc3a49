#pragma once
// Script commands for the simulated phone's cameras: "camera deny", "camera face alice",
// "camera photo FILE", "camera faces 0.2,0.3,0.4,0.3", "camera focus start" and so on.
// Documented in Platform/UI/SCRIPTING.md.

#include "Platform/UI/ScriptRunner.h"

namespace ui {

void addCameraCommands(ScriptRunner& runner);

// Runs one "camera" command; false with `error` set when it is malformed.
bool runCameraCommand(const std::string& args, std::ostream& out, std::string& error);

} // namespace ui
