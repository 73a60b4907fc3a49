#pragma once
// The request envelope: form field "interface" = base64(base64(JSON
// {"CommType": "function", "Comm": <name>, "Param": {...}})).

#include "Platform/Core/Value.h"

#include <string>
#include <string_view>
#include <variant>

namespace sandbox {

struct Envelope {
    std::string function;
    core::Value param;
};

// The decoded envelope, or the reason it was refused.
std::variant<Envelope, std::string> decodeInterface(std::string_view field);

} // namespace sandbox
