#pragma once
#include "Class/App/Theme.h"
#include "Platform/UI/View.h"
#include "Card.h"
#include "Class/UI/Record/RecordRoutes.h"
#include "UI/Shared.h"
  #  include "Widget/Pill.h"
