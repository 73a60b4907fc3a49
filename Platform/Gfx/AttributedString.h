#pragma once
// Text with attributes per range (font, colour, kern, paragraph style), as labels show it.
// Ranges are in UTF-16 code units, as the platform counts them.

#include "Platform/Gfx/Color.h"
#include "Platform/Gfx/Font.h"

#include <optional>
#include <string>
#include <vector>

namespace gfx {

enum class TextAlignment { Left, Center, Right, Justified, Natural };

enum class LineBreakMode { WordWrap, CharWrap, Clip, TruncateHead, TruncateTail, TruncateMiddle };

struct ParagraphStyle {
    TextAlignment alignment = TextAlignment::Left;
    LineBreakMode lineBreakMode = LineBreakMode::WordWrap;
    double lineSpacing = 0;       // extra points between lines
    double paragraphSpacing = 0;  // extra points after each paragraph
    double firstLineHeadIndent = 0;
    double headIndent = 0;
    bool operator==(const ParagraphStyle&) const = default;
};

struct Range {
    size_t location = 0;
    size_t length = 0;
    size_t end() const { return location + length; }
    bool operator==(const Range&) const = default;
};

struct TextAttributes {
    std::optional<Font> font;
    std::optional<Color> color;
    std::optional<double> kern;
    std::optional<ParagraphStyle> paragraph;
    bool underline = false;
    bool strikethrough = false;

    static TextAttributes of(const Font& font)
    {
        TextAttributes a;
        a.font = font;
        return a;
    }
    static TextAttributes of(const Font& font, const Color& color)
    {
        TextAttributes a = of(font);
        a.color = color;
        return a;
    }
    bool operator==(const TextAttributes&) const = default;
};

class AttributedString {
public:
    struct Run {
        Range range; // UTF-16 units
        TextAttributes attributes;
        bool operator==(const Run&) const = default;
    };

    AttributedString() = default;
    explicit AttributedString(std::string text, TextAttributes attributes = {});

    const std::string& string() const { return m_text; }
    size_t length() const; // UTF-16 units
    // Later runs override earlier ones where they overlap.
    void addAttributes(const TextAttributes& attributes, Range range);
    void setFont(const Font& font, Range range);
    void setColor(const Color& color, Range range);
    void append(const std::string& text, TextAttributes attributes = {});
    const std::vector<Run>& runs() const { return m_runs; }
    // The attributes in force at UTF-16 index `i` (merged in run order).
    TextAttributes attributesAt(size_t i) const;
    // The paragraph style of the first run that has one.
    std::optional<ParagraphStyle> paragraphStyle() const;
    bool operator==(const AttributedString&) const = default;

private:
    std::string m_text;
    std::vector<Run> m_runs;
};

} // namespace gfx
