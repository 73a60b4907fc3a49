/*
 * Runs a camera session for a host view: it shows the live picture, takes photos, and handles
 * focus, flash, face marks and the change between front and back camera. create() sets up the
 * session with the front camera; configureWithParentLayer then places the preview and starts it.
 * Focus taps and face positions are converted between the preview's points and the camera's 0 to 1
 * coordinates, so both rely on the preview's size. switchCamera works on a background queue, which
 * is why m_input is guarded by a mutex and why alerts and preview updates go back to the main
 * loop. Callbacks hold the manager weakly, so one that comes after its end does nothing.
 */
#include "Class/UI/Study/DJCameraManager.h"

#include "Class/Category/DJResize.h"
#include "Platform/Core/Log.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/Animation.h"

#include <cmath>
#include <numbers>

namespace kestro {

namespace {
constexpr const char* kAlertTitle = "提示";
constexpr const char* kAlertButton = "确定";
constexpr const char* kNoHostView = "请加入负载视图";
constexpr const char* kNoCameraAccess = "未获得摄像头权限，请到设置里打开此权限";
constexpr const char* kNoCamera = "你的设备没有照相机";
constexpr const char* kNoFlash = "您的设备没有闪光灯功能";
constexpr double kFocusMarkerSize = 60;
} // namespace

std::shared_ptr<DJCameraManager> DJCameraManager::create()
{
    // setup() hands out weak callbacks to this object, which need a shared_ptr that already owns
    // it. That is why the work is not done in the constructor.
    auto m = std::shared_ptr<DJCameraManager>(new DJCameraManager());
    m->setup();
    return m;
}

// With a null parent the caller still gets a manager, but an alert is shown and the session is not
// started.
std::shared_ptr<DJCameraManager> DJCameraManager::createWithParentView(const std::shared_ptr<ui::View>& parent)
{
    auto m = create();
    m->configureWithParentLayer(parent);
    return m;
}

DJCameraManager::~DJCameraManager()
{
    if (m_session && m_session->isRunning())
        m_session->stopRunning();
    if (m_focusToken && m_observedDevice)
        m_observedDevice->removeFocusObserver(m_focusToken);
    else if (!m_observedDevice)
        setFocusObserver(false);
    // The parent view holds the preview too, so it would stay on screen if it were not taken out
    // here.
    if (m_preview)
        m_preview->removeFromSuperview();
}

void DJCameraManager::showAlert(const std::string& message)
{
    // Alerts belong on the main loop; the camera switch reaches here from a background queue.
    core::dispatch::main([message] {
        auto alert = std::make_shared<ui::AlertView>(kAlertTitle, message, std::string(kAlertButton));
        alert->show();
    });
}

// The order counts: the session must exist before inputs and outputs are added, and the input goes
// in before the outputs because addStillImageOutput checks for a video connection.
void DJCameraManager::setup()
{
    m_session = device::CaptureSession::create();
    m_preview = std::make_shared<ui::ImageView>();
    m_preview->setContentMode(ui::ContentMode::ScaleAspectFill);
    m_preview->layer().masksToBounds = true;
    m_preview->setUserInteractionEnabled(false);
    previewGravity = DJPreviewGravity::AspectFill;
    createQueue();
    addVideoInputFrontCamera(true);
    addStillImageOutput();
    setFocusObserver(true);
}

void DJCameraManager::createQueue()
{
    // A serial queue, so focus settings are applied one after another in the order they were asked
    // for.
    m_sessionQueue = core::dispatch::makeSerial("session queue");
}

void DJCameraManager::configureWithParentLayer(const std::shared_ptr<ui::View>& parent)
{
    if (!parent) {
        showAlert(kNoHostView);
        return;
    }
    // This frame is what previewSize() reports, and the photo crop, the focus conversion and the
    // face mark are computed from it.
    m_preview->setFrame(parent->bounds());
    // Index 0 puts the picture behind the parent's other subviews, so controls stay visible.
    parent->insertSubview(m_preview, 0);
    initfocusImageWithParent(parent);
    initFaceImageWithParent(parent);
    startRunning();
    // Faces reported while the camera settles are not marked.
    core::RunLoop::main().postAfter(2.0, ui::weakly(*this, [](DJCameraManager& self) { self.m_isStartFaceRecognition = true; }));
}

// The marker goes into the parent's superview, added after the parent, and not into the preview.
// Without a superview it is dropped again, so a later configureWithParentLayer can try once more;
// until then focusing works without a visible mark.
void DJCameraManager::initfocusImageWithParent(const std::shared_ptr<ui::View>& parent)
{
    if (m_focusImage)
        return;
    m_focusImage = std::make_shared<ui::ImageView>(ui::Image::named("touch_focus_x.png"));
    m_focusImage->setFrame({ 0, 0, kFocusMarkerSize, kFocusMarkerSize });
    m_focusImage->setAlpha(0);
    m_focusImage->setUserInteractionEnabled(false);
    if (auto* super = parent->superview())
        super->addSubview(m_focusImage);
    else
        m_focusImage.reset();
}

// Follows the same pattern as the focus marker. While there is no face image,
// showFaceImageWithFrame returns at once, so faceRecognitonCallBack is not called either.
void DJCameraManager::initFaceImageWithParent(const std::shared_ptr<ui::View>& parent)
{
    if (m_faceImage)
        return;
    m_faceImage = std::make_shared<ui::ImageView>(ui::Image::named("face.png"));
    m_faceImage->setAlpha(0);
    m_faceImage->setUserInteractionEnabled(false);
    if (auto* super = parent->superview())
        super->addSubview(m_faceImage);
    else
        m_faceImage.reset();
}

void DJCameraManager::addVideoInputFrontCamera(bool front)
{
    std::shared_ptr<device::CaptureDevice> frontCamera, backCamera;
    // A camera that is not at the back counts as front, and with several on one side the last in
    // the list is taken.
    for (auto& d : device::Camera::current().devices()) {
        if (d->position() == device::CameraPosition::Back)
            backCamera = d;
        else
            frontCamera = d;
    }
    std::string why;
    auto input = device::CaptureDeviceInput::create(front ? frontCamera : backCamera, &why);
    if (!input) {
        core::log::info("camera", "no camera input: " + why);
        showAlert(kNoCameraAccess);
        return;
    }
    // If the session turns the input down, m_input is left as it was: it names an input only after
    // the session has taken it.
    if (!m_session->canAddInput(input))
        return;
    m_session->addInput(input);
    // Locked just for the assignment, as this also runs on switchCamera's background queue while
    // inputDevice() may be reading on another thread.
    std::lock_guard lock(m_inputMutex);
    m_input = input;
}

// Returns a copy of the pointer made under the lock, so the caller's input stays alive even if
// switchCamera drops it a moment later.
std::shared_ptr<device::CaptureDeviceInput> DJCameraManager::inputDevice() const
{
    std::lock_guard lock(m_inputMutex);
    return m_input;
}

void DJCameraManager::addStillImageOutput()
{
    m_stillImageOutput = device::StillImageOutput::create();
    if (m_session->canAddOutput(m_stillImageOutput))
        m_session->addOutput(m_stillImageOutput);
    // Without a video connection the method ends here, so no face reports are set up.
    if (!findVideoConnection()) {
        showAlert(kNoCameraAccess);
        return;
    }
    auto metadata = device::MetadataOutput::create();
    if (!m_session->canAddOutput(metadata))
        return;
    m_session->addOutput(metadata);
    metadata->setReportsFaces(true);
    // canFaceRecognition is read at each report, so it can be switched while the session runs.
    // showFaceImageWithFrame closes itself while a mark is showing: of three faces in one report
    // the first is marked and the other two are passed over.
    metadata->onFaces = ui::weakly(*this, [](DJCameraManager& self, const std::vector<device::FaceBounds>& faces) {
        if (!self.canFaceRecognition)
            return;
        for (const auto& f : faces)
            self.showFaceImageWithFrame(f);
    });
    m_metadataOutput = metadata;
}

bool DJCameraManager::findVideoConnection() const
{
    return m_stillImageOutput && m_stillImageOutput->hasVideoConnection();
}

ui::Size DJCameraManager::previewSize() const
{
    return m_preview ? m_preview->bounds().size : ui::Size {};
}

// Puts the session's current picture into the preview. It is called after a start, before a photo
// and after a camera change.
void DJCameraManager::refreshPreview()
{
    if (m_preview)
        m_preview->setImage(m_session->liveImage());
}

void DJCameraManager::startRunning()
{
    if (!m_session->isRunning())
        m_session->startRunning();
    refreshPreview();
}

void DJCameraManager::stopRunning()
{
    if (m_session->isRunning())
        m_session->stopRunning();
}

bool DJCameraManager::isRunning() const
{
    return m_session->isRunning();
}

// The block receives the full photo, the scaled one and the cropped one, in that order. With no
// picture data, or data that cannot be decoded, it receives three nulls. Without a video
// connection the user gets an alert and the block is not called.
void DJCameraManager::takePhotoWithImageBlock(ImageBlock block)
{
    if (!findVideoConnection()) {
        showAlert(kNoCameraAccess);
        return;
    }
    refreshPreview();
    m_stillImageOutput->captureStillImage(ui::weakly(*this, [block = std::move(block)](DJCameraManager& self, std::optional<std::string> jpeg) {
        if (!block)
            return;
        auto full = jpeg ? ui::Image::fromData(*jpeg) : nullptr;
        if (!full) {
            block(nullptr, nullptr, nullptr);
            return;
        }
        ui::Size size = self.previewSize();
        double w = size.width, h = size.height;
        ui::ImagePtr scaled = full, cropped = full;
        // With no preview size there is nothing to fit to, and the scaled and cropped images stay
        // the full photo.
        if (w > 0 && h > 0) {
            // Twice the preview's points, whatever the screen's scale.
            scaled = resizedImageWithContentMode(*full, kDJContentModeAspectFill, { 2 * w, 2 * h }, 3);
            // Cuts the middle out of the part that overflows. For a preview of 300 by 400 the
            // target is 600 by 800; a square photo is scaled to 800 by 800, and the cut starts at
            // x = (800 - 600) / 2 = 100 and y = 0.
            ui::Rect centre { (scaled->pixelWidth() - 2 * w) / 2, (scaled->pixelHeight() - 2 * h) / 2, 2 * w, 2 * h };
            cropped = croppedImage(*scaled, centre);
        }
        double degrees = 0;
        bool rotate = true;
        // The turn comes after the crop, because the crop was measured against the upright
        // preview. Turned by 90 degrees, a cut of 600 by 800 becomes 800 by 600.
        switch (device::Camera::current().orientation()) {
        case device::DeviceOrientation::Portrait:
            rotate = false;
            break;
        case device::DeviceOrientation::PortraitUpsideDown:
            degrees = 180;
            break;
        case device::DeviceOrientation::LandscapeLeft:
            degrees = -90;
            break;
        case device::DeviceOrientation::LandscapeRight:
            degrees = 90;
            break;
        default:
            break;
        }
        if (rotate) {
            // The crop may have come back null, and is then passed on as null, so the block has to
            // allow for that.
            if (cropped)
                cropped = rotatedByDegrees(*cropped, degrees);
            scaled = rotatedByDegrees(*scaled, degrees);
            full = rotatedByDegrees(*full, degrees);
        }
        block(full, scaled, cropped);
    }));
}

void DJCameraManager::focusInPoint(ui::Point point)
{
    ui::Size size = previewSize();
    // Left and top edges count as inside, right and bottom as outside. Written as a negated test
    // it also turns away NaN, and with a preview of size 0 no point gets through.
    if (!(point.x >= 0 && point.y >= 0 && point.x < size.width && point.y < size.height))
        return;
    // Set before the focus request so that focusChanged, which the request may trigger, does not
    // move the marker from the tapped point to the centre. The end of the marker's animation
    // clears it.
    m_isManualFocus = true;
    focusImageAnimateWithCenterPoint(point);
    ui::Point interest = convertToPointOfInterestFromViewCoordinates(point);
    focusWithMode(device::FocusMode::AutoFocus, device::ExposureMode::ContinuousAutoExposure, interest, true);
}

void DJCameraManager::focusImageAnimateWithCenterPoint(ui::Point point)
{
    if (!m_focusImage)
        return;
    m_focusImage->setCenter(point);
    // Starts at double size and shrinks to normal in 0.3 seconds, then waits 0.5 and fades for
    // 0.5. Manual focus therefore lasts about 1.3 seconds.
    m_focusImage->setTransform(ui::Transform::scale(2, 2));
    auto marker = m_focusImage;
    auto focusEnded = ui::weakly(*this, [](DJCameraManager& self, bool) { self.m_isManualFocus = false; });
    ui::View::animate(
        0.3, 0, ui::AllowUserInteraction,
        [marker] {
            marker->setAlpha(1);
            marker->setTransform(ui::Transform::identity());
        },
        [marker, focusEnded](bool) {
            ui::View::animate(0.5, 0.5, ui::AllowUserInteraction, [marker] { marker->setAlpha(0); }, focusEnded);
        });
}

// Turns a point in the preview into the camera's coordinates from 0 to 1. The sensor lies on its
// side to the upright picture, so the result's x comes from the view's y, and its y from the
// view's x counted from the right. When a size is missing, or the point lies on the empty bars of
// the Aspect mode, the centre is returned.
ui::Point DJCameraManager::convertToPointOfInterestFromViewCoordinates(ui::Point p) const
{
    const ui::Point centre { 0.5, 0.5 };
    ui::Size size = previewSize();
    double W = size.width, H = size.height, x = p.x, y = p.y;
    if (W <= 0 || H <= 0)
        return centre;
    // The picture is stretched over the whole view, so plain ratios do: in a view of 300 by 400
    // the point (75, 100) becomes (0.25, 0.75).
    if (previewGravity == DJPreviewGravity::Resize)
        return { y / H, 1 - x / W };
    auto inputs = m_session->inputs();
    if (inputs.empty() || !inputs.back()->device())
        return centre;
    ui::Size aperture = inputs.back()->device()->cleanAperture();
    double aw = aperture.width, ah = aperture.height;
    if (aw <= 0 || ah <= 0)
        return centre;
    // Width over height of the picture as seen upright. An aperture of 1600 by 1200 gives 0.75,
    // and comparing it with W / H tells in which direction bars or overflow occur.
    double r = ah / aw;
    if (previewGravity == DJPreviewGravity::Aspect) {
        if (r < W / H) {
            double bar = (W - H * r) / 2;
            if (x >= bar && x <= bar + H * r)
                return { y / H, 1 - (x - bar) / (H * r) };
        } else {
            // Bars above and below. In a view of 300 by 600 with r = 0.75 the picture is 400 high
            // and each bar 100, so y = 200 becomes (200 - 100) / 400 = 0.25.
            double bar = (H - W / r) / 2;
            if (y >= bar && y <= bar + W / r)
                return { (y - bar) / (W / r), 1 - x / W };
        }
        return centre;
    }
    // What remains is the filling mode that setup() chooses: the picture covers the view and B is
    // its full length in the direction that overflows. Half of the overflow is added to the point
    // before dividing. In a view of 300 by 300 with a 1600 by 1200 aperture, B = 400 and y = 50
    // becomes (50 + 50) / 400 = 0.25.
    if (r < W / H) {
        double B = aw * W / ah;
        return { (y + (B - H) / 2) / B, (W - x) / W };
    }
    // Here the sides overflow. In a view of 300 by 600 with the same aperture, B = 450, and x = 75
    // becomes 1 - (75 + 75) / 450, about 0.67.
    double B = ah * H / aw;
    return { y / H, 1 - (x + (B - W) / 2) / B };
}

void DJCameraManager::focusWithMode(device::FocusMode focusMode, device::ExposureMode exposureMode, ui::Point point,
    bool monitorSubjectAreaChange)
{
    auto input = inputDevice();
    if (!input)
        return;
    auto device = input->device();
    // The block holds the device itself and not the manager, so it can finish after the manager is
    // gone.
    m_sessionQueue->async([device, focusMode, exposureMode, point, monitorSubjectAreaChange] {
        std::string why;
        if (!device->lockForConfiguration(&why)) {
            core::log::info("camera", "focus not set: " + why);
            return;
        }
        // Focus and exposure are checked separately, so a camera that supports just one of them
        // still gets that one.
        if (device->isFocusPointOfInterestSupported() && device->isFocusModeSupported(focusMode)) {
            device->setFocusMode(focusMode);
            device->setFocusPointOfInterest(point);
        }
        if (device->isExposurePointOfInterestSupported() && device->isExposureModeSupported(exposureMode)) {
            device->setExposureMode(exposureMode);
            device->setExposurePointOfInterest(point);
        }
        device->setSubjectAreaChangeMonitoringEnabled(monitorSubjectAreaChange);
        device->unlockForConfiguration();
    });
}

void DJCameraManager::setFocusObserver(bool on)
{
    auto camera = device::Camera::current().defaultVideoDevice();
    if (!camera || !camera->isFocusPointOfInterestSupported()) {
        showAlert(kNoCamera);
        return;
    }
    // m_focusToken is 0 while nothing is observed, and a second switch-on leaves the first
    // observer in place. The device is remembered because the removal has to go to the one that
    // gave the token, even if the default camera has changed.
    if (on) {
        if (m_focusToken)
            return;
        m_observedDevice = camera;
        m_focusToken = camera->addFocusObserver(ui::weakly(*this, [](DJCameraManager& self, bool now, bool) { self.focusChanged(now); }));
    } else if (m_focusToken && m_observedDevice) {
        m_observedDevice->removeFocusObserver(m_focusToken);
        m_focusToken = 0;
        m_observedDevice.reset();
    }
}

void DJCameraManager::focusChanged(bool now)
{
    if (now) {
        // A focus the camera began by itself is marked in the middle of the preview; after a tap
        // the marker already stands at the tapped point.
        if (!m_isManualFocus) {
            ui::Size size = previewSize();
            focusImageAnimateWithCenterPoint({ size.width / 2, size.height / 2 });
        }
        if (auto d = delegate.lock())
            d->cameraDidStareFocus();
    } else if (auto d = delegate.lock()) {
        d->cameraDidFinishFocus();
    }
}

void DJCameraManager::showFaceImageWithFrame(const device::FaceBounds& face)
{
    if (!m_isStartFaceRecognition || !m_faceImage)
        return;
    // Closes the gate until this mark has faded, about 2.3 seconds later, so marks do not
    // interrupt one another.
    m_isStartFaceRecognition = false;
    ui::Size size = previewSize();
    double W = size.width, H = size.height;
    auto marker = m_faceImage;
    // The previous transform is cleared before the frame is set, since a frame assigned to a
    // scaled view would not give the intended size.
    marker->setTransform(ui::Transform::identity());
    // The axes are swapped as in the focus conversion, with a margin of 10 and 20 points. In a
    // preview of 300 by 400 a face at x 0.25 and y 0.5 puts the marker's corner at (140, 80).
    marker->setFrame({ face.y * W - 10, face.x * H - 20, 2 * face.width * W, face.height * H });
    marker->setTransform(ui::Transform::scale(1.5, 1.5));
    auto faceShown = ui::weakly(*this, [marker](DJCameraManager& self, bool) {
        // The callback gets the final frame, once the mark has faded and before the next face is
        // let in.
        if (self.faceRecognitonCallBack)
            self.faceRecognitonCallBack(marker->frame());
        self.m_isStartFaceRecognition = true;
    });
    ui::View::animate(
        0.3,
        [marker] {
            marker->setAlpha(1);
            marker->setTransform(ui::Transform::identity());
        },
        [marker, faceShown](bool) { ui::View::animate(2.0, [marker] { marker->setAlpha(0); }, faceShown); });
}

// Each tap moves the flash one step on: off, on, automatic, off again. The button's image shows
// the mode just chosen; with a null button the mode still changes.
void DJCameraManager::switchFlashMode(const std::shared_ptr<ui::Button>& button)
{
    auto camera = device::Camera::current().defaultVideoDevice();
    if (!camera) {
        showAlert(kNoCamera);
        return;
    }
    std::string why;
    if (!camera->lockForConfiguration(&why)) {
        // Changing a setting without the lock would fail; the tap is simply lost.
        core::log::info("camera", "flash not changed: " + why);
        return;
    }
    // From here both branches run on to unlockForConfiguration; an early return in between would
    // leave the device locked.
    if (!camera->hasFlash()) {
        showAlert(kNoFlash);
    } else {
        device::FlashMode next = device::FlashMode::Off;
        const char* image = "flashing_off.png";
        switch (camera->flashMode()) {
        case device::FlashMode::Off:
            next = device::FlashMode::On;
            image = "flashing_on.png";
            break;
        case device::FlashMode::On:
            next = device::FlashMode::Auto;
            image = "flashing_auto.png";
            break;
        case device::FlashMode::Auto:
            break;
        }
        camera->setFlashMode(next);
        if (button)
            button->setImage(ui::Image::named(image), ui::StateNormal);
    }
    camera->unlockForConfiguration();
}

void DJCameraManager::switchCamera(bool front, std::function<void()> didFinishChanceBlock)
{
    if (!inputDevice()) {
        if (didFinishChanceBlock)
            didFinishChanceBlock();
        showAlert(kNoCameraAccess);
        return;
    }
    // Called when the one-second flip ends, not when the new camera is ready: the animation and
    // the swap below run independently.
    m_finishBlock = std::move(didFinishChanceBlock);
    if (m_preview) {
        auto flip = ui::KeyAnimation::basic("transform.rotation.y", 0, std::numbers::pi, 1.0);
        flip.repeatCount = 1;
        flip.timing = "easeInEaseOut";
        flip.onStop = ui::weakly(*this, [](DJCameraManager& self, bool) {
            if (self.m_finishBlock)
                self.m_finishBlock();
        });
        m_preview->addAnimation(flip, "anim");
    }
    core::dispatch::global().async(ui::weakly(*this, [front](DJCameraManager& self) {
        // Removal and addition sit between begin and commit, so the session takes them as one
        // change.
        self.m_session->beginConfiguration();
        if (auto current = self.inputDevice()) {
            self.m_session->removeInput(current);
            // The lock ends with this block. Held any longer, it would be taken a second time on
            // the same thread in addVideoInputFrontCamera. Clearing m_input means that a failed
            // addition leaves no input, and the next switchCamera then answers with the alert.
            std::lock_guard lock(self.m_inputMutex);
            self.m_input.reset();
        }
        self.addVideoInputFrontCamera(front);
        self.m_session->commitConfiguration();
        // The preview is a view, so its update is sent from the background queue to the main loop.
        core::dispatch::main(ui::weakly(self, &DJCameraManager::refreshPreview));
    }));
}

} // namespace kestro
