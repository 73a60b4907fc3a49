#pragma once
// The lesson record functions of the roll-call host: a student's attendance totals, the teaching
// evaluation of a course (average, score bands, comments page by page), and absence appeals with
// classmates as witnesses (apply, follow, send again, the witness inbox and its answers).

#include "Platform/Core/Value.h"
#include "Sandbox/base/Database.h"
#include "Sandbox/base/SchoolClock.h"
#include "Sandbox/hub/Service.h"

#include <optional>
#include <string>
#include <vector>

namespace sandbox {

// Creates the appeal tables and, once, seeds the last two weeks' lessons of the first class with
// comments and scores, and last week with absences and appeals in every state.
void prepareRecord(Database& db, SchoolClock& clock);

// Runs a lesson record function; nothing when `name` is not one of them.
std::optional<core::Value> callRecord(Database& db, SchoolClock& clock, std::string_view name, const Params& param,
    const Session* session);

// Names of the lesson record functions implemented.
std::vector<std::string> recordFunctions();

} // namespace sandbox
