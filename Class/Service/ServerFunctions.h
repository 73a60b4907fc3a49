#pragma once
// The catalogue of the server's functions (see Platform/Protocol/ServerFunctions.h) under the names the
// client uses. The typed methods of CPHttpManager pass their arguments in the order of a row's keys;
// the envelope is built from the row.

#include "Platform/Protocol/ServerFunctions.h"

namespace kestro {

using protocol::findServerFunction;
using protocol::ParamKey;
using protocol::ParamKind;
using protocol::ServerFunction;
using protocol::serverFunctions;
using protocol::ServerHost;

} // namespace kestro
