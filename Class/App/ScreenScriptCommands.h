#pragma once
// Developer script commands (added only when the configuration turns developer mode on):
//   open CLASSNAME   pushes a new screen of that class on the navigation stack of the screen on top
//                    (or presents it in a stack of its own when there is none)
//   open             lists the classes that can be opened

#include "Platform/UI/ScriptRunner.h"

namespace kestro {

void addScreenScriptCommands(ui::ScriptRunner& runner);

} // namespace kestro
