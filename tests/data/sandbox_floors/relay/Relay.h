#pragma once
#include "Sandbox/services/Record.h"
