#pragma once
#include "App/Theme.h"
