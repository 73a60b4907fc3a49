/*
 * Measures text through gfx::boundingSize, derives a line count from the height, styles a found
 * substring and shows a notice alert. The functions share no state, and each measurement is
 * computed afresh.
 */
#include "Class/Category/EWTextLayout.h"

#include "Platform/Core/Log.h"
#include "Platform/Gfx/Text.h"
#include "Platform/Core/Utf16.h"
#include "Platform/UI/AlertView.h"

namespace kestro {

double ew_heightWithFont(const std::string& text, const ui::Font& font, double lineWidth)
{
    return gfx::boundingSize(text, font, lineWidth).height;
}

double ew_widthWithFont(const std::string& text, const ui::Font& font, double lineWidth)
{
    return gfx::boundingSize(text, font, lineWidth).width;
}

double ew_widthWithFontLineHeight(const std::string& text, const ui::Font& font, double)
{
    return gfx::boundingSize(text, font, 0).width;
}

int wk_numberOfLinesWithFont(const std::string& text, const ui::Font& font, int lineWidth)
{
    auto metrics = gfx::metricsOf(font);
    double lineHeight = metrics.ascender - metrics.descender;
    // Avoids dividing by zero when a font reports no height. With ascender 15 and descender -4 a
    // line is 19 high, so a text height of 38.5 counts as 2 lines.
    if (lineHeight <= 0)
        return 0;
    return static_cast<int>(ew_heightWithFont(text, font, lineWidth) / lineHeight);
}

ui::AttributedString ew_focusSubstring(const std::string& text, const std::string& substring, const ui::Color& color,
    const ui::Font& font)
{
    ui::AttributedString styled(text);
    auto at = substring.empty() ? std::string::npos : text.find(substring);
    if (at == std::string::npos) {
        core::log::info("text", "Could not find the specified substring！");
        return styled;
    }
    // find() counts bytes while the attribute range counts UTF-16 units: in "中a" the "a" sits at
    // byte 3 but at unit 1.
    styled.addAttributes(ui::TextAttributes::of(font, color),
        ui::Range { core::utf16Length(std::string_view(text).substr(0, at)), core::utf16Length(substring) });
    return styled;
}

void ew_showAlert(const std::string& message)
{
    auto alert = std::make_shared<ui::AlertView>("提示", message, std::string("确定"));
    alert->show();
}

} // namespace kestro
