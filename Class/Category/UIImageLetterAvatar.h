#pragma once
// Letter avatars: the round picture shown for a person without a head picture, the last one or two
// characters of the display name in white on a disc whose colour comes from the pinyin initial of
// the name's last character. Made on the main thread; each avatar text is drawn once and kept in
// memory.

#include "Platform/UI/Color.h"
#include "Platform/UI/Image.h"
#include "Platform/UI/View.h"

#include <cstdint>
#include <map>
#include <string>

namespace kestro {

class LetterAvatarColorHelper {
public:
    static LetterAvatarColorHelper& sharedInstance();

    // One-character key ("a".."z", "0".."9", "#") -> 0xRRGGBB.
    const std::map<std::string, uint32_t>& colorDic() const { return m_colorDic; }
    // The key's colour; a key not in the table takes the colour of "#".
    ui::Color colorForLetter(const std::string& key) const;

private:
    LetterAvatarColorHelper();
    std::map<std::string, uint32_t> m_colorDic;
};

// The avatar of a display name, 60 x 60 points at the screen's scale; never nothing.
ui::ImagePtr imageWithDispName(const std::string& name);
// The text drawn on the avatar of `name`: the name when it is shorter than 3 UTF-16 units, else its
// last two units (a character outside the basic plane is never cut in half).
std::string letterAvatarText(const std::string& name);
// The view's bounds drawn at the screen's scale, transparent where the view draws nothing.
ui::ImagePtr convertViewToImage(const ui::View& view);
// A Gaussian blur of radius 10 cut to the image's own rectangle.
ui::ImagePtr gaussBlurWithImage(const ui::Image& image);
// Forgets the drawn avatars (they are drawn again on next use).
void clearLetterAvatarCache();

} // namespace kestro
