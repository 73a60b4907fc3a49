#pragma once
// Short relative texts for past moments, as the community lists show them ("just now", minutes and
// hours ago, yesterday and the day before with the time, else the full date and time). Days are counted
// in elapsed 24-hour spans, not calendar days.

#include "Platform/Core/Clock.h"

#include <string>

namespace kestro {

std::string styTimeIntervalDescription(core::Date date);

} // namespace kestro
