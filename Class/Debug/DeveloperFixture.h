#pragma once
// The developer console's test values for the server it talks to: a JSON object of texts by role
// (ConsoleTestCases.h lists the roles), kept in a file outside the program that the configuration
// names ("developerFixture"). The embedded sandbox's launcher writes one with the sandbox's seeded
// data. The values are never logged.

#include "Platform/Core/Files.h"
#include "Platform/Core/Value.h"

#include <optional>
#include <string>

namespace kestro {

class DeveloperFixture {
public:
    // The fixture of the configuration in force; nothing when none is named or it cannot be read
    // as a JSON object.
    static std::optional<core::Value> load();
    // One role's text; nothing when the role is missing or not text. "a,b" names two roles whose
    // texts are joined by a comma.
    static std::optional<std::string> value(const core::Value& fixture, std::string_view role);
    // Writes a fixture file readable by its owner only (it holds passwords); whether it was written.
    static bool write(const core::fs::path& path, const core::Value& fixture);
};

} // namespace kestro
