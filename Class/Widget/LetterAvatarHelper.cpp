#include "Class/Widget/LetterAvatarHelper.h"

#include "Class/Category/UIImageExtension.h"
#include "Class/Category/UIImageLetterAvatar.h"

namespace kestro {

ui::ImagePtr headPlaceholder(const std::string& displayName, const std::string& fallbackImage)
{
    if (auto avatar = imageWithDispName(displayName))
        return avatar;
    return circleImage(*ui::Image::named(fallbackImage));
}

void setHeadImage(ui::ImageView& view, const std::string& url, const std::string& displayName,
                  const std::string& fallbackImage)
{
    // An empty address also forgets the download a reused cell was waiting for.
    view.setImageWithURL(url, headPlaceholder(displayName, fallbackImage));
}

} // namespace kestro
