#pragma once
// What became of the signs under way when the session ended on this phone (a logout, or a login of
// the account on another device), told in one alert above every screen, so that it stays while the
// login screen takes the tabs' place; what their screens kept to tell of them goes unsaid then.
// Nothing for no signs.

#include "Class/Service/SignsUnderWay.h"

namespace kestro {

void tellSignsAtLogout(const SignsUnderWay::Outcomes& outcomes);

} // namespace kestro
