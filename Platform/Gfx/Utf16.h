#pragma once
// Text measuring lives with the other text helpers in core; drawing and text input use it from here.

#include "Platform/Core/Utf16.h"

namespace gfx {

using core::codePointCount;
using core::dropLastCodePoint;
using core::nextCharacter;
using core::utf16Length;
using core::utf16Prefix;
using core::utf16Replace;
using core::utf8OffsetOfLastUtf16;
using core::utf8OffsetOfUtf16;

} // namespace gfx
