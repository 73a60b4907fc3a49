#pragma once
#include "Service/Store.h"
#include <string>
