#pragma once
#include "Sandbox/hub/Service.h"
