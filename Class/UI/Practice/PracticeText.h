#pragma once
// Small helpers the internship screens share: the screen width, weekday texts, date re-formatting
// and the check of picture addresses that come from the server (Class/UI/PictureAddresses.h splits
// and joins them).

#include "Platform/Core/Value.h"

#include <optional>
#include <string>
#include <vector>

namespace kestro::practice {

double screenWidth();
double screenHeight();

// The localised weekday of a Gregorian weekday (1 Sunday .. 7 Saturday); "" for any other value.
std::string weekdayText(int weekday);
// `text` read with `from` and written with `to` (patterns of core::DateFormatter); nothing when
// the text does not match.
std::optional<std::string> reformat(const std::string& text, const std::string& from, const std::string& to);
// The weekday text of a "yyyy-MM-dd" day; "" when it cannot be read.
std::string weekdayOfDay(const std::string& day);

// Only web addresses are loaded (never files or other schemes).
bool isWebAddress(const std::string& address);

// Whether a record holds every one of the keys (present and not null).
bool hasFields(const core::Value& record, std::initializer_list<const char*> keys);

} // namespace kestro::practice
