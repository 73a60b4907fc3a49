#pragma once
// The mine tab's functions of the campus host: the user's points entries, a user's medals and the
// change of the user's head picture.

#include "Platform/Core/Value.h"
#include "Sandbox/base/Database.h"
#include "Sandbox/base/SchoolClock.h"
#include "Sandbox/hub/Service.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sandbox {

// Creates the medal table, and seeds the demo student's points entries and medals once.
void prepareMine(Database& db, SchoolClock& clock);

// Runs one of these functions; nothing when `name` is not one of them.
std::optional<core::Value> callMine(Database& db, SchoolClock& clock, std::string_view name, const Params& param,
    const Session* session);

// Names of the functions implemented here.
std::vector<std::string> mineFunctions();

} // namespace sandbox
