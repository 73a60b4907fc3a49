#pragma once
// The request envelope: form field "interface" = base64(base64(JSON
// {"CommType": "function", "Comm": <name>, "Param": {...}})).

#include "Platform/Core/Value.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace sandbox {

struct Envelope {
    std::string function;
    core::Value param;
};

// Arrays and objects in a request may nest this deep (core::parseJson's own limit); deeper requests
// are refused before parsing, so nothing recursive (copying, printing, freeing) ever meets an
// unbounded depth.
constexpr size_t kMaxJsonNesting = 256;

// The JSON value of a request body; nothing when it is malformed or nests too deep.
std::optional<core::Value> parseRequestJson(std::string_view text);

// The decoded envelope, or the reason it was refused.
std::variant<Envelope, std::string> decodeInterface(std::string_view field);

} // namespace sandbox
