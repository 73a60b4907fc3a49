#pragma once
// The 35 emoji that chat texts carry as short bracketed ASCII codes, converted both ways.

#include <span>
#include <string>
#include <string_view>

#include "Platform/Core/Value.h"
#include "Platform/Services/IM/Types.h"

namespace kestro {

struct EmoticonCode {
    std::string_view emoji; // one code point, UTF-8
    std::string_view code;  // "[" ... "]", case-sensitive
};

class ConvertToCommonEmoticonsHelper {
public:
    // The fixed table, in its order.
    static std::span<const EmoticonCode> emoticons();

    // Before sending: every table emoji replaced by its code. Other emoji, and any modifier or
    // variation selector after a table emoji, stay as they are.
    static std::string convertToCommonEmoticons(const std::string& text);

    // For display: every code replaced by its emoji, wherever it occurs (also inside a word).
    // Anything but a non-empty text gives "".
    static std::string convertToSystemEmoticons(const core::Value& value);
    static std::string convertToSystemEmoticons(const std::string& text);
    static std::string convertToSystemEmoticons(const char* text);

    // The one-line summary of a message's last body: its text with emoji restored, or the localised
    // word for a picture, video, location or voice message ("" for anything else or no message).
    struct KindWords {
        const char* image;
        const char* video;
        const char* location;
        const char* voice;
    };
    static std::string summaryOfLastBody(const im::MessagePtr& message, const KindWords& words);
};

} // namespace kestro
