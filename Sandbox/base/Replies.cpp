/*
 * Builds the two reply objects, which differ only in state: 1 accepts, -1 refuses.
 */
#include "Sandbox/base/Replies.h"

namespace sandbox {

core::Value accepted(const std::string& info)
{
    return core::Value { { "state", 1 }, { "info", info } };
}

core::Value refused(const std::string& info)
{
    return core::Value { { "state", -1 }, { "info", info } };
}

} // namespace sandbox
