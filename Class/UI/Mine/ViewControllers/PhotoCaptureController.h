#pragma once
// Taking one photo with the phone's camera for a picture the user picks (the profile picture): the
// camera's view fills the screen, "拍照" takes the photo and hands it over, "取消" gives up. The
// owner dismisses the screen in its callbacks. Buttons: "cameraShoot", "cameraCancel".

#include "Platform/UI/Button.h"
#include "Platform/UI/Image.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/ViewController.h"

#include <functional>

namespace kestro {

class PhotoCaptureController : public ui::ViewController {
public:
    // Whether the phone has a camera the app may use.
    static bool isCameraAvailable();

    std::function<void(ui::ImagePtr)> didTakePhoto;
    std::function<void()> didCancel;

    void viewDidLoad() override;
    void shoot();
    void cancel();

private:
    std::shared_ptr<ui::ImageView> m_preview;
};

} // namespace kestro
