/*
 * Turns a messaging error into a localized text: a missing group and one the user is not in share
 * a message, and unlisted codes get the general one.
 */
#include "UI/MessagingErrorText.h"

#include "Platform/Core/Localization.h"

namespace kestro {

std::string messagingErrorText(const im::Error& error)
{
    switch (error.code) {
    case im::kErrorServerNotReachable:
        return core::L("CP_IM_UNREACHABLE");
    case im::kErrorNotGroupOwner:
        return core::L("CP_IM_NOTGROUPOWNER");
    case im::kErrorGroupNotFound:
    case im::kErrorNotGroupMember:
        return core::L("CP_IM_GROUPGONE");
    default:
        return core::L("CP_IM_FAILED");
    }
}

} // namespace kestro
