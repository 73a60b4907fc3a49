#pragma once
// A request's "Param" as a handler sees it: read only by the keys its function's row declares and the
// sandbox says it reads. Asking for any other key throws UndeclaredParam, so a handler that reads a
// name the protocol does not have (a typo, a key renamed on one side) fails the first time it runs
// instead of quietly reading nothing.

#include "Platform/Core/Value.h"

#include <stdexcept>
#include <string>
#include <string_view>

namespace sandbox {

struct FunctionInfo;

// A handler read a key its function does not take: a fault in the sandbox, not in the request.
class UndeclaredParam : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

class Params {
public:
    Params(const FunctionInfo& function, const core::Value& value);

    // The readers of core (textAt, intAt...) for one declared key.
    std::string text(std::string_view key, std::string_view fallback = "") const;
    long long integer(std::string_view key, long long fallback = 0) const;
    double number(std::string_view key, double fallback = 0.0) const;
    bool has(std::string_view key) const;
    const core::Value* member(std::string_view key) const;

    // The whole "Param", for what looks through every value (addresses of pictures wherever they are).
    const core::Value& value() const { return *m_value; }
    const FunctionInfo& function() const { return *m_function; }

private:
    std::string_view declared(std::string_view key) const;

    const FunctionInfo* m_function;
    const core::Value* m_value;
};

} // namespace sandbox
