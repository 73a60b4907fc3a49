#include "Class/Widget/LetterAvatarHelper.h"

#include "Class/Category/UIImageExtension.h"
#include "Class/Category/UIImageLetterAvatar.h"
#include "Class/Service/LoginUserDetail.h"
#include "Class/Service/LoginUserInfo.h"

namespace kestro {

ui::ImagePtr headPlaceholder(const std::string& displayName, const std::string& fallbackImage)
{
    // An empty name makes an empty coloured disc, which says nothing about anyone.
    if (!displayName.empty())
        if (auto avatar = imageWithDispName(displayName))
            return avatar;
    auto fallback = ui::Image::named(fallbackImage);
    return fallback ? circleImage(*fallback) : nullptr;
}

void setHeadImage(ui::ImageView& view, const std::string& url, const std::string& displayName,
                  const std::string& fallbackImage)
{
    // An empty address also forgets the download a reused cell was waiting for.
    view.setImageWithURL(url, headPlaceholder(displayName, fallbackImage));
}

void setOwnHeadImage(ui::ImageView& view, const std::string& fallbackImage)
{
    auto own = [](const std::string& key) {
        std::string value = LoginUserDetail::text(key);
        return value.empty() ? LoginUserInfo::text(key) : value;
    };
    setHeadImage(view, own("user_pic"), own("user_name"), fallbackImage);
}

} // namespace kestro
