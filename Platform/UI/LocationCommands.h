#pragma once
// Script commands that move the simulated phone: "location 30.27 120.15 \"浙江省杭州市西湖区\"" sets the
// position (and its address), "location off" switches location services off and so on. Documented in
// Platform/UI/SCRIPTING.md.

#include "Platform/UI/ScriptRunner.h"

namespace ui {

void addLocationCommands(ScriptRunner& runner);

// Runs one "location" command on the simulated phone; false with `error` set when it is malformed.
bool runLocationCommand(const std::string& args, std::string& error);

} // namespace ui
