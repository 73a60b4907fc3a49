#pragma once
#include "Class/App/Theme.h"
#include "Platform/UI/View.h"
#include "Card.h"
  #  include "Widget/Pill.h"
