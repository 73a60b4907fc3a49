#pragma once
// The shape of the platform's replies: {"state": 1 or -1, "info": text}.

#include "Platform/Core/Value.h"

#include <string>

namespace sandbox {

core::Value accepted(const std::string& info);
core::Value refused(const std::string& info);

} // namespace sandbox
