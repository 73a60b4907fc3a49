#pragma once
#include "UI/Record/RecordRoutes.h"
