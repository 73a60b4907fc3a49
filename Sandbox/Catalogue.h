#pragma once
// Every server function of the platform's API: its host, whether it carries a session token, and
// which of its parameters are encrypted password fields.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sandbox {

enum class Host { Campus, RollCall };

struct FunctionInfo {
    std::string_view name;
    Host host;
    bool carriesUserKey;
    std::vector<std::string_view> passwordFields;
};

// Nothing for a name outside the catalogue.
const FunctionInfo* findFunction(std::string_view name);
std::span<const FunctionInfo> allFunctions();
std::string_view hostName(Host host);

} // namespace sandbox
