// The relay reaching up to the server that holds it: a climb.
#include "Sandbox/Server.h"
#include "Sandbox/relay/Relay.h"
