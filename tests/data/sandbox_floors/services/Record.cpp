// An area includes its own folder and the floors below it: no fault.
#include "Sandbox/base/Clock.h"
#include "Sandbox/hub/Service.h"
#include "Sandbox/services/Record.h"
