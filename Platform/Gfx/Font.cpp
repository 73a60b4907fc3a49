/*
 * Makes fonts from a name and passes each vertical measure on to metricsOf, with nothing cached
 * here.
 */
#include "Platform/Gfx/Font.h"

#include "Platform/Gfx/Text.h"

namespace gfx {

Font Font::named(const std::string& name, double size)
{
    // Weight is read from the name alone, and a Medium face counts as bold.
    bool bold = name.find("Bold") != std::string::npos || name.find("bold") != std::string::npos
        || name.find("Medium") != std::string::npos;
    return { name, size, bold };
}

double Font::lineHeight() const { return gfx::metricsOf(*this).lineHeight; }
double Font::ascender() const { return gfx::metricsOf(*this).ascender; }
double Font::descender() const { return gfx::metricsOf(*this).descender; }

} // namespace gfx
