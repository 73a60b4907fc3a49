// The hub may use the low pieces, never an area: one climb.
#include "Sandbox/base/Clock.h"
#include "Sandbox/hub/Service.h"
#include "Sandbox/services/Record.h"
