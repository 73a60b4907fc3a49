#pragma once
// The internship functions of the roll-call host: projects and their daily sign-in and sign-out, the
// attendance days and counts, daily logs with the teacher's comment, and the student's companies.

#include "Platform/Core/Value.h"
#include "Sandbox/base/Database.h"
#include "Sandbox/base/SchoolClock.h"
#include "Sandbox/hub/Service.h"

#include <optional>
#include <string>
#include <vector>

namespace sandbox {

// Creates the internship tables, and seeds them once when they are empty (every student joins the
// seeded projects; the first demo student also has companies and logs).
void preparePractice(Database& db, SchoolClock& clock);

// Runs an internship function; nothing when `name` is not one of them.
std::optional<core::Value> callPractice(Database& db, SchoolClock& clock, std::string_view name, const Params& param,
    const Session* session);

// Names of the internship functions implemented.
std::vector<std::string> practiceFunctions();

} // namespace sandbox
