/*
 * Stores a text with a list of attribute runs that is only appended to; runs are not split or
 * merged when they overlap. The answer for one position is worked out on reading, by walking the
 * runs in order and letting later ones win. Run positions count UTF-16 units, while the text
 * itself is a std::string whose size can differ.
 */
#include "Platform/Gfx/AttributedString.h"

#include "Platform/Core/Utf16.h"

namespace gfx {

AttributedString::AttributedString(std::string text, TextAttributes attributes)
    : m_text(std::move(text))
{
    m_runs.push_back({ Range { 0, length() }, std::move(attributes) });
}

size_t AttributedString::length() const { return core::utf16Length(m_text); }

void AttributedString::addAttributes(const TextAttributes& attributes, Range range)
{
    size_t len = length();
    if (range.location >= len)
        return;
    // Trims a range that passes the end: location 8 and length 5 in a text of 10 units gives
    // length 2. The check above keeps the subtraction from wrapping.
    range.length = std::min(range.length, len - range.location);
    m_runs.push_back({ range, attributes });
}

void AttributedString::setFont(const Font& font, Range range)
{
    TextAttributes a;
    a.font = font;
    addAttributes(a, range);
}

void AttributedString::setColor(const Color& color, Range range)
{
    TextAttributes a;
    a.color = color;
    addAttributes(a, range);
}

void AttributedString::append(const std::string& text, TextAttributes attributes)
{
    // Measured before the text grows, so the new run starts where the old text ended.
    size_t start = length();
    m_text += text;
    m_runs.push_back({ Range { start, core::utf16Length(text) }, std::move(attributes) });
}

TextAttributes AttributedString::attributesAt(size_t i) const
{
    TextAttributes out;
    for (const auto& run : m_runs) {
        if (i < run.range.location || i >= run.range.end())
            continue;
        const auto& a = run.attributes;
        if (a.font) out.font = a.font;
        if (a.color) out.color = a.color;
        if (a.kern) out.kern = a.kern;
        if (a.paragraph) out.paragraph = a.paragraph;
        // The two flags add up over the runs: a later run can switch them on but not off.
        out.underline = out.underline || a.underline;
        out.strikethrough = out.strikethrough || a.strikethrough;
    }
    return out;
}

std::optional<ParagraphStyle> AttributedString::paragraphStyle() const
{
    for (const auto& run : m_runs)
        if (run.attributes.paragraph)
            return run.attributes.paragraph;
    return std::nullopt;
}

} // namespace gfx
