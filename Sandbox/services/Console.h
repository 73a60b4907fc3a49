#pragma once
// The functions the developer console reaches that no other sandbox file answers (the attendance
// game, cancelling a leave, a lesson's attendance, a course's attendance counts, internship log
// comments), and the console's test values for the seeded school.

#include "Platform/Core/Value.h"
#include "Sandbox/base/Database.h"
#include "Sandbox/base/SchoolClock.h"
#include "Sandbox/hub/Service.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sandbox {

// Runs one of these functions; nothing when `name` is not one of them.
std::optional<core::Value> callConsole(Database& db, SchoolClock& clock, std::string_view name, const Params& param,
    const Session* session);

// Names of the functions answered here.
std::vector<std::string> consoleFunctions();

// The developer console's test values for this sandbox's seeded data: a JSON object of texts by
// role (accounts and passwords of the seeded students, keys of their records). `siteUrl` is the
// sandbox's web site and `pictureUrl` where its pictures are served.
core::Value consoleFixture(Database& db, SchoolClock& clock, const std::string& siteUrl, const std::string& pictureUrl);

} // namespace sandbox
