#pragma once
// The colours of the account screens' buttons while they take touches and while they do not.

#include "Platform/UI/Color.h"

namespace kestro::testing {

inline const ui::Color kGreen = ui::Color::rgb(0, 201, 33);
inline const ui::Color kGrey = ui::Color::rgb(210, 210, 210);

} // namespace kestro::testing
