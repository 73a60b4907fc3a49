#pragma once
// A font: a family at a size, bold or not. Every system font is drawn with one installed family so
// that text figures are the same on every machine; a named font that is not installed falls back to it.

#include <string>

namespace gfx {

struct Font {
    std::string name = "System";
    double size = 17;
    bool bold = false;

    static Font system(double size) { return { "System", size, false }; }
    static Font boldSystem(double size) { return { "System-Bold", size, true }; }
    // The family used for drawing; a bold face is synthesised where the family has none.
    static Font named(const std::string& name, double size);
    Font withSize(double s) const { return { name, s, bold }; }

    // The installed family actually used for drawing.
    static const char* drawingFamily() { return "WenQuanYi Micro Hei"; }

    double lineHeight() const;
    double ascender() const;
    double descender() const; // negative, as the platform reports it

    bool operator==(const Font&) const = default;
};

} // namespace gfx
