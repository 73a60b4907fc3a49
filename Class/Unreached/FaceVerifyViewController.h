#pragma once
// A face recognition screen that opens the camera as soon as it is on screen. It sends nothing to the face
// service and keeps no picture: taking one or cancelling only closes the camera. Without a camera
// the user is told so and the screen stays.

#include "Class/App/CPBaseViewController.h"

#include <memory>

namespace kestro {

class PhotoCaptureController;

class FaceVerifyViewController : public CPBaseViewController {
public:
    void viewDidLoad() override;
    void layoutNavigationBar() override;
    // Opens the camera half a second after the screen first appears.
    void viewDidAppear(bool animated) override;
    static constexpr double kCameraDelay = 0.5;
    void configView() { }

    // Presents the camera, or the alert when there is none.
    void openCamera();
    const std::shared_ptr<PhotoCaptureController>& picker() const { return m_picker; }

private:
    std::shared_ptr<PhotoCaptureController> m_picker;
    bool m_cameraAsked = false;
};

} // namespace kestro
