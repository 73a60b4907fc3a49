#pragma once
// What a person reads when the messaging service could not do what they asked: our own short text
// for the error's kind. The service's description is English and meant for the logs.

#include "Platform/Services/IM/Types.h"

#include <string>

namespace kestro {

std::string messagingErrorText(const im::Error& error);

} // namespace kestro
