/*
 * Holds a colour as four doubles and builds it from components, packed hex or fixed names. Colour
 * components and the stored alpha run from 0 to 255, but the factories and alpha accessors take
 * and give alpha from 0 to 1, so the conversion by 255 happens here. Values are not clamped on the
 * way in.
 */
#pragma once
// Colours as RGBA components 0-255, with the platform's named colours.

#include <cstdint>
#include <optional>
#include <string>

namespace gfx {

struct Color {
    double r = 0;
    double g = 0;
    double b = 0;
    double a = 255;

    static Color rgb(double r, double g, double b, double alpha = 1.0) { return { r, g, b, alpha * 255 }; }
    // From 0xRRGGBB.
    static Color hex(uint32_t rgb, double alpha = 1.0)
    {
        // For 0x996633 the shifts give 153, 102 and 51, the same colour as brown().
        return Color::rgb((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff, alpha);
    }
    // Here the grey level runs from 0 to 1 as well: 0.5 becomes 127.5 in each component.
    static Color white(double w, double alpha) { return Color::rgb(w * 255, w * 255, w * 255, alpha); }

    static Color black() { return rgb(0, 0, 0); }
    static Color white() { return rgb(255, 255, 255); }
    static Color clear() { return { 0, 0, 0, 0 }; }
    static Color red() { return rgb(255, 0, 0); }
    static Color green() { return rgb(0, 255, 0); }
    static Color blue() { return rgb(0, 0, 255); }
    static Color lightGray() { return rgb(170, 170, 170); }
    static Color gray() { return rgb(127.5, 127.5, 127.5); }
    static Color darkGray() { return rgb(85, 85, 85); }
    static Color yellow() { return rgb(255, 255, 0); }
    static Color orange() { return rgb(255, 127.5, 0); }
    static Color cyan() { return rgb(0, 255, 255); }
    static Color magenta() { return rgb(255, 0, 255); }
    static Color purple() { return rgb(127.5, 0, 127.5); }
    static Color brown() { return rgb(153, 102, 51); }
    // By name ("red", "lightGray", "#RRGGBB"...); nothing for an unknown name.
    static std::optional<Color> named(const std::string& name);

    double alpha() const { return a / 255.0; }
    Color withAlpha(double alpha) const { return { r, g, b, alpha * 255 }; }
    bool isClear() const { return a <= 0; }
    // Compares the exact doubles, so gray() at 127.5 differs from hex(0x808080) at 128 though both
    // print as #808080.
    bool operator==(const Color&) const = default;
    // "#RRGGBB" or "#RRGGBBAA" when not opaque.
    std::string description() const;
};

} // namespace gfx
