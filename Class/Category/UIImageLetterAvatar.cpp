/*
 * Draws round name avatars and remembers them, and separately offers a Gaussian blur. A name is
 * cut to its avatar text, which is also the cache key. On a miss, the pinyin initial of the text's
 * last character picks the disc colour from the shared table, and a small view with a label is
 * rendered and stored. Names with the same ending therefore share one picture. The cache is a
 * plain map without a lock, so drawing avatars and clearing them must stay on one thread.
 */
#include "Class/Category/UIImageLetterAvatar.h"

#include "Class/Category/ChineseToPinyin.h"
#include "Platform/Device/Environment.h"
#include "Platform/UI/Renderer.h"
#include "Platform/Core/Utf16.h"
#include "Platform/UI/Label.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace kestro {

// The instance is never deleted, so the reference stays valid until the process ends.
LetterAvatarColorHelper& LetterAvatarColorHelper::sharedInstance()
{
    // A function-local static is created exactly once, also when first used from several threads.
    static LetterAvatarColorHelper* instance = new LetterAvatarColorHelper();
    return *instance;
}

LetterAvatarColorHelper::LetterAvatarColorHelper()
    : m_colorDic {
        { "a", 0xF95450 }, { "b", 0x3AAFEC }, { "c", 0x7DB82A }, { "d", 0x4AAA44 }, { "e", 0x3A6DEC },
        { "f", 0xC6B91F }, { "g", 0xF66C26 }, { "h", 0x29AE9B }, { "i", 0x4C6DE0 }, { "j", 0xE04F4A },
        { "k", 0xA16FE8 }, { "l", 0xF66C26 }, { "m", 0xECAC19 }, { "n", 0xF05C38 }, { "o", 0x2BC6B0 },
        { "p", 0x817BFF }, { "q", 0xEA4B7C }, { "r", 0xAB64E8 }, { "s", 0x43C678 }, { "t", 0x9064F7 },
        { "u", 0xDE56C4 }, { "v", 0x4CA8D9 }, { "w", 0xDC7E39 }, { "x", 0xD76155 }, { "y", 0xD79944 },
        { "z", 0x499CFA }, { "0", 0xF95450 }, { "1", 0x3AAFEC }, { "2", 0x7DB82A }, { "3", 0x4AAA44 },
        { "4", 0x3A6DEC }, { "5", 0xC6B91F }, { "6", 0xF66C26 }, { "7", 0x29AE9B }, { "8", 0x4C6DE0 },
        { "9", 0xE04F4A }, { "#", 0xA16FE8 },
    }
{
}

ui::Color LetterAvatarColorHelper::colorForLetter(const std::string& key) const
{
    auto it = m_colorDic.find(key);
    // The table must keep its "#" entry: without it the iterator would still be end() when it is
    // dereferenced below.
    if (it == m_colorDic.end())
        it = m_colorDic.find("#");
    return ui::Color::hex(it->second);
}

namespace {

std::unordered_map<std::string, ui::ImagePtr>& avatarCache()
{
    static std::unordered_map<std::string, ui::ImagePtr> cache;
    return cache;
}

// The colour key of an avatar text: the first letter of the pinyin of its last character.
std::string colorKey(const std::string& text)
{
    std::string last = "#";
    if (!text.empty()) {
        // Reached only for non-empty text, since the length minus 1 would wrap around at 0. The
        // text "na" gives "a".
        size_t cut = core::utf8OffsetOfUtf16(text, core::utf16Length(text) - 1);
        last = text.substr(cut);
    }
    auto pinyin = ChineseToPinyin::pinyinFromChineseString(last);
    // Without any pinyin the avatar takes the colour of "a", not that of "#".
    if (pinyin.empty())
        return "a";
    char c = pinyin[0];
    // The table's keys are lower-case, so a capital would miss its colour and fall back to "#".
    if (c >= 'A' && c <= 'Z')
        c = static_cast<char>(c - 'A' + 'a');
    return std::string(1, c);
}

} // namespace

std::string letterAvatarText(const std::string& name)
{
    size_t units = core::utf16Length(name);
    if (units < 3)
        return name;
    // "Anna" has 4 units, so the cut is at unit 2 and "na" remains.
    return name.substr(core::utf8OffsetOfUtf16(name, units - 2));
}

ui::ImagePtr imageWithDispName(const std::string& name)
{
    auto text = letterAvatarText(name);
    auto& cache = avatarCache();
    if (auto it = cache.find(text); it != cache.end())
        return it->second;

    auto color = LetterAvatarColorHelper::sharedInstance().colorForLetter(colorKey(text));
    auto disc = ui::make<ui::View>(ui::Rect { 0, 0, 60, 60 });
    disc->setBackgroundColor(color);
    auto label = ui::make<ui::Label>(ui::Rect { 0, 15, 60, 30 });
    label->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    label->setText(text);
    label->font = ui::Font::system(18);
    label->textAlignment = ui::TextAlignment::Center;
    label->textColor = ui::Color::white();
    disc->addSubview(label);
    disc->layer().cornerRadius = 29;
    disc->setClipsToBounds(true);

    auto image = convertViewToImage(*disc);
    // The stored picture keeps the screen scale it was drawn at until the cache is cleared.
    cache[text] = image;
    return image;
}

ui::ImagePtr convertViewToImage(const ui::View& view)
{
    return ui::renderView(view, device::Environment::current().scale());
}

ui::ImagePtr gaussBlurWithImage(const ui::Image& image)
{
    const double sigma = 10;
    // Three sigmas give a radius of 30, hence 61 weights.
    const int radius = static_cast<int>(std::ceil(3 * sigma));
    std::vector<double> kernel(size_t(2 * radius + 1));
    double sum = 0;
    for (int i = -radius; i <= radius; ++i)
        sum += kernel[size_t(i + radius)] = std::exp(-(i * i) / (2 * sigma * sigma));
    // With weights that add up to 1, an evenly coloured area away from the edges keeps its value.
    for (auto& k : kernel)
        k /= sum;

    // The result is built from bare pixels without an orientation, so they must be upright first.
    // The pointer also keeps the turned copy alive while src refers to it.
    auto upright = image.orientation() == ui::Orientation::Up ? nullptr : image.normalized();
    const ui::Image& src = upright ? *upright : image;
    int w = src.pixelWidth(), h = src.pixelHeight();
    auto rgba = src.rgbaPixels();
    // Blurred premultiplied, with transparent pixels beyond the edges.
    std::vector<double> a(rgba.size()), b(rgba.size());
    // Weighting colours by alpha keeps hidden colours of transparent pixels from bleeding into
    // their neighbours. A byte of 200 at alpha 51 becomes 40.
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
        double alpha = rgba[i + 3] / 255.0;
        for (int c = 0; c < 3; ++c)
            a[i + size_t(c)] = rgba[i + size_t(c)] * alpha;
        a[i + 3] = rgba[i + 3];
    }
    auto pass = [&](const std::vector<double>& in, std::vector<double>& out, bool horizontal) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 4; ++c) {
                    double acc = 0;
                    for (int k = -radius; k <= radius; ++k) {
                        int sx = horizontal ? x + k : x, sy = horizontal ? y : y + k;
                        // Skipped samples count as transparent and the weights are not rescaled,
                        // so an opaque picture fades towards its edges.
                        if (sx < 0 || sy < 0 || sx >= w || sy >= h)
                            continue;
                        acc += kernel[size_t(k + radius)] * in[(size_t(sy) * size_t(w) + size_t(sx)) * 4 + size_t(c)];
                    }
                    out[(size_t(y) * size_t(w) + size_t(x)) * 4 + size_t(c)] = acc;
                }
    };
    // A Gaussian splits into a horizontal and a vertical pass, 122 samples per value instead of
    // 3721. Each pass needs separate buffers because it still reads neighbours of values already
    // written; the result ends up in a.
    pass(a, b, true);
    pass(b, a, false);
    std::vector<uint8_t> out(rgba.size());
    for (size_t i = 0; i + 3 < out.size(); i += 4) {
        double alpha = a[i + 3];
        out[i + 3] = static_cast<uint8_t>(std::clamp(std::lround(alpha), 0L, 255L));
        // Undoes the alpha weighting, 40 * 255 / 51 = 200 again; the test avoids dividing by zero.
        for (size_t c = 0; c < 3; ++c)
            out[i + c] = alpha > 0 ? static_cast<uint8_t>(std::clamp(std::lround(a[i + c] * 255.0 / alpha), 0L, 255L)) : 0;
    }
    return ui::Image::fromPixels(w, h, out, src.scale());
}

// Pictures already handed out live on through their shared pointers.
void clearLetterAvatarCache() { avatarCache().clear(); }

} // namespace kestro
