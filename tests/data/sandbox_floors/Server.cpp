// The top may include every floor: no fault.
#include "Sandbox/Server.h"
#include "Sandbox/base/Clock.h"
#include "Sandbox/relay/Relay.h"
