#pragma once
// Script commands for the simulated phone's Bluetooth radio and the beacons around it:
// "bluetooth off", "bluetooth next off on", "beacon add UUID 1 2", "beacon clear" and so on.
// Documented in Platform/UI/SCRIPTING.md.

#include "Platform/UI/ScriptRunner.h"

namespace ui {

void addBluetoothCommands(ScriptRunner& runner);

// Runs one "bluetooth" / "beacon" command; false with `error` set when it is malformed.
bool runBluetoothCommand(const std::string& args, std::string& error);
bool runBeaconCommand(const std::string& args, std::ostream& out, std::string& error);
bool runPeripheralCommand(const std::string& args, std::ostream& out, std::string& error);

} // namespace ui
