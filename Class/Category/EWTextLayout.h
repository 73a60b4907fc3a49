#pragma once
// Text helpers that depend on layout: measuring text in a font for frames, highlighting a substring,
// and the one-button notice alert. Call from the main thread.

#include "Platform/UI/AttributedString.h"
#include "Platform/UI/Color.h"
#include "Platform/UI/Font.h"

#include <string>

namespace kestro {

// Height and width of the text wrapped in lines of `lineWidth` (height unlimited).
double ew_heightWithFont(const std::string& text, const ui::Font& font, double lineWidth);
double ew_widthWithFont(const std::string& text, const ui::Font& font, double lineWidth);
// Width of the text on unlimited width (the line height does not limit it).
double ew_widthWithFontLineHeight(const std::string& text, const ui::Font& font, double lineHeight);
// Lines the text takes at `lineWidth`: its height over (ascender - descender), cut toward zero.
int wk_numberOfLinesWithFont(const std::string& text, const ui::Font& font, int lineWidth);
// The text with the first occurrence of `substring` in the colour and font; plain (and a line logged)
// when the substring is not there.
ui::AttributedString ew_focusSubstring(const std::string& text, const std::string& substring, const ui::Color& color,
    const ui::Font& font);

// An alert titled "提示" with the message and one button "确定", without an observer.
void ew_showAlert(const std::string& message);

} // namespace kestro
