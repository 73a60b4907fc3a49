#pragma once
// A low piece that reaches up into the hub: a climb.
#include "Sandbox/hub/Service.h"
