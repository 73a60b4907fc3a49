/*
 * Opens the camera once, shortly after the screen first appears, and closes it again on either
 * answer. viewDidAppear schedules the opening, and openCamera presents the picker or shows an
 * alert.
 */
#include "Class/Unreached/FaceVerifyViewController.h"
#include "Class/App/ScreenRegistry.h"

#include "Class/Category/EWTextLayout.h"
#include "Class/UI/Mine/ViewControllers/PhotoCaptureController.h"

#include "Platform/Core/Dispatch.h"
#include "Platform/Core/Localization.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/NavigationController.h"

namespace kestro {

void FaceVerifyViewController::viewDidLoad()
{
    CPBaseViewController::viewDidLoad();
    configView();
}

void FaceVerifyViewController::layoutNavigationBar()
{
    titleLabel()->setText(core::L("CP_FACE_RECOGNITION"));
    showBackButton();
    navBackgroundView()->setHidden(false);
    rightBarButton()->setTitle(core::L("CP_NEWLY_VERIFY"));
    rightBarButton()->setHidden(true);
}

void FaceVerifyViewController::viewDidAppear(bool animated)
{
    CPBaseViewController::viewDidAppear(animated);
    if (m_cameraAsked)
        return;
    // Set before the delay starts, so neither a second appearance within that time nor the return
    // from the camera schedules another opening.
    m_cameraAsked = true;
    // The camera comes up once the screen has settled on its stack, and only while it is still on top.
    core::dispatch::after(kCameraDelay, ui::weakly(*this, [](FaceVerifyViewController& s) {
        auto* nav = s.navigationController();
        // If the user has left, or something else is presented by then, the camera is skipped, and
        // later appearances do not try again.
        if (nav && nav->topViewController().get() == &s && !s.presentedViewController())
            s.openCamera();
    }));
}

void FaceVerifyViewController::openCamera()
{
    if (!PhotoCaptureController::isCameraAvailable()) {
        ew_showAlert(core::L("CP_OPENCAMERA"));
        return;
    }
    m_picker = std::make_shared<PhotoCaptureController>();
    // The picture is not used: either answer only closes the camera.
    auto close = ui::weakly(m_picker, [](PhotoCaptureController& picker) { picker.dismissViewController(true); });
    m_picker->didTakePhoto = [close](ui::ImagePtr) { close(); };
    m_picker->didCancel = close;
    presentViewController(m_picker, true);
}

KESTRO_REGISTER_SCREEN(FaceVerifyViewController)

} // namespace kestro
