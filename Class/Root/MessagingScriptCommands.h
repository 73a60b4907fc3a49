#pragma once
// Script commands that drive the messaging client directly, until the chat screens can:
//   im send ACCOUNT TEXT            sends TEXT to the messaging account ACCOUNT as the chat screen would
//   im expect ACCOUNT TEXT [SECS]   waits (real time, default 15 s) for a message from ACCOUNT reading TEXT
//   im status                       prints who is logged in and the conversations with their last texts

#include "Platform/UI/ScriptRunner.h"

namespace kestro {

void addMessagingScriptCommands(ui::ScriptRunner& runner);

} // namespace kestro
