/*
 * Connects a picture source to the profile service by callbacks. Pictures from the camera and the
 * album pass through the same squaring step in choose; upload then goes through two server steps,
 * sending the picture and recording its address, each with its own callback. Toasts are tied
 * weakly to the screen, while the caching and the caller's callback do not depend on it.
 */
#include "Class/UI/Mine/ViewControllers/HeadPicture.h"

#include "Class/Category/UIImageExtension.h"
#include "Class/Service/ProfileService.h"
#include "Class/UI/Mine/ViewControllers/PhotoCaptureController.h"

#include "Platform/UI/Action.h"
#include "Platform/UI/ImagePickerController.h"
#include "Platform/UI/ImageService.h"

namespace kestro::headpicture {

namespace {
ui::ImagePtr squared(const ui::ImagePtr& image)
{
    // Orientation is corrected before the cut, so the square is taken from the upright picture; a
    // null picture is returned as it is.
    return image ? ew_scaleToSize(*ew_centredSquare(ew_fixOrientation(image)), { kSide, kSide }) : image;
}
} // namespace

void choose(ui::ViewController& host, bool camera, std::function<void(ui::ImagePtr)> picked)
{
    if (!camera) {
        ui::ImagePickerController::present(host, 1, [picked = std::move(picked)](std::vector<ui::ImagePtr> images) {
            if (!images.empty() && picked)
                picked(squared(images.front()));
        });
        return;
    }
    auto capture = std::make_shared<PhotoCaptureController>();
    // Held weakly, since the controller stores this closure in its own callbacks; a strong
    // reference would keep it alive for good.
    auto close = ui::weakly(capture, [](PhotoCaptureController& c) { c.dismissViewController(true); });
    capture->didTakePhoto = [picked = std::move(picked), close](ui::ImagePtr image) {
        if (picked)
            picked(squared(image));
        close();
    };
    capture->didCancel = close;
    host.presentViewController(capture, true);
}

void upload(CPBaseViewController& screen, const ui::ImagePtr& picture, const std::string& failureText,
    bool toastUnreadableChange, std::function<void(const Reply&)> uploaded)
{
    std::string jpeg = picture->jpegData(1.0);
    // A refusal says why; a change whose answer was lost says that it is not known (the failure text
    // would tell a picture the platform may hold as not taken).
    auto toast = [failureText](CPBaseViewController& s, const Reply& reply) {
        std::string text = reply.refused() && !reply.info().empty() ? reply.info()
                                                                     : CPBaseViewController::failureTextOf(reply, { .failureText = failureText });
        s.showToast(text, CPBaseViewController::kToastDuration);
    };
    auto uploadFailed = ui::weakly(screen, [toast](CPBaseViewController& s, const Reply& reply) {
        if (!reply.ok())
            toast(s, reply);
    });
    ProfileService::changePicture(jpeg,
        [jpeg, uploaded = std::move(uploaded), uploadFailed](const Reply& reply) {
            // The cache is filled before uploaded runs, so a caller that shows the new address at
            // once already finds the bytes there.
            if (reply.ok())
                if (auto images = ui::RemoteImageService::shared())
                    images->storeImageData(core::textAt(reply.json(), "imgUrl"), jpeg);
            if (uploaded)
                uploaded(reply);
            uploadFailed(reply);
        },
        ui::weakly(screen, [toast, toastUnreadableChange](CPBaseViewController& s, const Reply& change) {
            // A refusal and a lost answer are both toasted; a reply that arrived but counts as
            // failed stays quiet unless the caller asked for it.
            if (change.ok() || (change.failed() && change.received() && !toastUnreadableChange))
                return;
            toast(s, change);
        }));
}

} // namespace kestro::headpicture
