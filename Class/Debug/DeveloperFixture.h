#pragma once
// The developer console's test values for the server it talks to: a JSON object of texts by role
// (ConsoleTestCases.h lists the roles), kept in a file outside the program that the configuration
// names ("developerFixture"). With the embedded sandbox they come from the sandbox's seeded data when
// the console asks, and no file is written. The values are never logged.

#include "Platform/Core/Files.h"
#include "Platform/Core/Value.h"

#include <functional>
#include <optional>
#include <string>

namespace kestro {

class DeveloperFixture {
public:
    // The fixture: from the source when one is set, else from the file the configuration in force
    // names; nothing when there is neither or it is not a JSON object.
    static std::optional<core::Value> load();
    // Where the fixture comes from instead of a file (the embedded sandbox); an empty function
    // goes back to the file.
    static void setSource(std::function<core::Value()> source);
    // One role's text; nothing when the role is missing or not text. "a,b" names two roles whose
    // texts are joined by a comma.
    static std::optional<std::string> value(const core::Value& fixture, std::string_view role);
    // Writes a fixture file readable by its owner only (it holds passwords); whether it was written.
    static bool write(const core::fs::path& path, const core::Value& fixture);
};

} // namespace kestro
