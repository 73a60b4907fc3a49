/*
 * Lays out a camera preview with a shoot and a cancel button, and reports the outcome only through
 * the two callbacks. A shot that yields no picture takes the same path as a cancel, so
 * didTakePhoto is never handed a null image.
 */
#include "Class/UI/Mine/ViewControllers/PhotoCaptureController.h"
#include "Class/App/ScreenRegistry.h"

#include "Platform/Device/Camera.h"
#include "Platform/UI/Action.h"

namespace kestro {

bool PhotoCaptureController::isCameraAvailable()
{
    auto& camera = device::Camera::current();
    return camera.accessGranted() && !camera.devices().empty();
}

void PhotoCaptureController::viewDidLoad()
{
    auto v = view();
    v->setBackgroundColor(ui::Color::black());
    double w = v->width(), h = v->height();
    // The preview ends 100 above the bottom edge and leaves that strip to the buttons: on a view
    // 667 high it covers 0 to 567, and the shoot button starts at 582.
    m_preview = std::make_shared<ui::ImageView>(ui::Rect { 0, 0, w, h - 100 });
    m_preview->setContentMode(ui::ContentMode::ScaleAspectFill);
    // Aspect fill can scale the picture past the frame; unclipped, it would spill into the button
    // strip.
    m_preview->setClipsToBounds(true);
    m_preview->setImage(device::Camera::current().currentPicture());
    v->addSubview(m_preview);

    auto shootBtn = std::make_shared<ui::Button>(ui::Rect { w / 2 - 35, h - 85, 70, 70 });
    shootBtn->accessibilityIdentifier = "cameraShoot";
    shootBtn->setBackgroundColor(ui::Color::white());
    // Half of the 70 side, which makes the square button round.
    shootBtn->layer().cornerRadius = 35;
    shootBtn->setTitle("拍照");
    shootBtn->setTitleColor(ui::Color::black());
    shootBtn->onTouchUpInside = ui::weakly(*this, &PhotoCaptureController::shoot);
    v->addSubview(shootBtn);

    auto cancelBtn = std::make_shared<ui::Button>(ui::Rect { 15, h - 72, 60, 44 });
    cancelBtn->accessibilityIdentifier = "cameraCancel";
    cancelBtn->setTitle("取消");
    cancelBtn->setTitleColor(ui::Color::white());
    cancelBtn->onTouchUpInside = ui::weakly(*this, &PhotoCaptureController::cancel);
    v->addSubview(cancelBtn);
}

void PhotoCaptureController::shoot()
{
    auto& camera = device::Camera::current();
    // Missing camera data and data that gives no image both end as null, so the one check below
    // covers them.
    ui::ImagePtr photo = camera.noImageData() ? nullptr : ui::Image::fromData(camera.photoJpeg());
    if (!photo) {
        cancel();
        return;
    }
    if (didTakePhoto)
        didTakePhoto(photo);
}

void PhotoCaptureController::cancel()
{
    if (didCancel)
        didCancel();
}

KESTRO_REGISTER_SCREEN(PhotoCaptureController)

} // namespace kestro
