#pragma once
// Joining the texts of an array with a separator (the announcement recipients send their class keys
// this way).

#include "Platform/Core/Value.h"

#include <optional>
#include <string>

namespace kestro {

// Every text element followed by the separator ("," when none is given), the last one included;
// other elements are skipped.
std::string WK_ToStringWithStrArray(const core::Value& array, const std::optional<std::string>& separator = std::nullopt);
// The same without its last character ("" when the array holds no text).
std::string WK_ToStringEXWithStrArray(const core::Value& array, const std::optional<std::string>& separator = std::nullopt);

} // namespace kestro
