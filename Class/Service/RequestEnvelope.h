#pragma once
// The request envelope every server function sends: {"CommType": "function", "Comm": name,
// "Param": {own keys..., "userKey": token, "Source_PlatForm": "1"}}, pretty-printed as UTF-8 JSON and
// base64-encoded twice into the form field "interface".

#include "Class/Service/ServerFunctions.h"

#include "Platform/Core/Value.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro {

// "Param" for the arguments (in key order; missing ones are ""). Nothing when a password field cannot
// be encrypted. `token` is used only by functions that carry "userKey".
std::optional<core::Value> buildParam(const ServerFunction& function, const std::vector<std::string>& args,
                                      const std::string& token);
core::Value buildEnvelope(std::string_view comm, core::Value param);
// The value of the form field "interface".
std::string encodeEnvelope(const core::Value& envelope);

} // namespace kestro
