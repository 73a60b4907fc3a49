#pragma once
// The contacts functions of the campus host: a user's friends, the user search and a class group's
// members; and two more classes whose students and friendships fill them.

#include "Platform/Core/Value.h"
#include "Sandbox/base/Database.h"
#include "Sandbox/base/SchoolClock.h"
#include "Sandbox/hub/Service.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sandbox {

// The student whose friends span both seeded network classes (and every initial).
inline constexpr const char* kContactsHubStudent = "20150301";

// Seeds the two classes (with medals, when the medal table is there) once when the school exists
// without them.
void prepareContacts(Database& db, SchoolClock& clock);

// Runs one of these functions; nothing when `name` is not one of them.
std::optional<core::Value> callContacts(Database& db, std::string_view name, const Params& param, const Session* session);

// Names of the functions implemented here.
std::vector<std::string> contactsFunctions();

} // namespace sandbox
