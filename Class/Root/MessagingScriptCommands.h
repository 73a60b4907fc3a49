#pragma once
// Script commands that drive the messaging client directly, until the chat screens can:
//   im send ACCOUNT TEXT            sends TEXT to the messaging account ACCOUNT as the chat screen would
//   im expect ACCOUNT TEXT [SECS]   waits up to SECS (default 15 s) for a message from ACCOUNT reading
//                                   TEXT, while time passes with real time as in a wait
//   im status                       prints who is logged in and the conversations with their last texts
// They are the lines of a script that wait for the messaging service: send and status first take in
// the answers to what the client asked of it.

#include "Platform/UI/ScriptRunner.h"

namespace kestro {

void addMessagingScriptCommands(ui::ScriptRunner& runner);

} // namespace kestro
