#pragma once
// Script commands for the chat screen:
//   talk SECONDS   holds the chat's hold-to-talk button for SECONDS (virtual time) and lets go on it
//                  (the microphone records meanwhile, then the voice message is sent); it fails, and
//                  records nothing, when something in front of the button takes the finger

#include "Platform/UI/ScriptRunner.h"

namespace kestro {

void addChatScriptCommands(ui::ScriptRunner& runner);

} // namespace kestro
