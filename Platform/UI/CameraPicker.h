#pragma once
// The camera picker filming video: an embedded screen that shows what the simulated camera sees and
// films clips of it. startVideoCapture() begins a clip on the clock; stopVideoCapture() ends it,
// writes it as an MPEG-4 file in the app's temporary folder (640 x 480 pictures at 30 frames a
// second, stored the way the sensor sees them, with the turn that shows them upright: a quarter turn
// for a phone held upright) and hands it to `didFinishPickingMediaWithInfo` on the main loop with
// {"UIImagePickerControllerMediaType": "public.movie", "UIImagePickerControllerMediaURL": "file://..."}.
// A clip reaching `videoMaximumDuration` ends by itself.

#include "Platform/Core/RunLoop.h"
#include "Platform/Core/Value.h"
#include "Platform/Device/Camera.h"
#include "Platform/UI/ViewController.h"

#include <functional>
#include <memory>
#include <string>

namespace ui {

class ImageView;

inline constexpr const char* kImagePickerMediaType = "UIImagePickerControllerMediaType";
inline constexpr const char* kImagePickerMediaURL = "UIImagePickerControllerMediaURL";
inline constexpr const char* kImagePickerOriginalImage = "UIImagePickerControllerOriginalImage";
inline constexpr const char* kUTTypeMovie = "public.movie";
inline constexpr const char* kUTTypeImage = "public.image";

class CameraPickerController : public ViewController {
public:
    static constexpr int kFrameRate = 30;
    static constexpr int kVideoWidth = 640; // the sensor's picture, landscape
    static constexpr int kVideoHeight = 480;

    device::CameraPosition cameraDevice = device::CameraPosition::Back;
    device::FlashMode cameraFlashMode = device::FlashMode::Off;
    double videoMaximumDuration = 600;
    bool showsCameraControls = true;
    bool allowsEditing = false;
    std::function<void(const core::Value& info)> didFinishPickingMediaWithInfo;
    std::function<void()> didCancel;

    // The movie and picture types the camera offers, in the platform's order.
    static std::vector<std::string> availableMediaTypes();

    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;

    // False when the camera may not be used, the chosen camera is missing or a clip is running.
    bool startVideoCapture();
    // Ends the running clip (nothing without one). The clip is written at once and handed over on the
    // main loop's next turn.
    void stopVideoCapture();
    bool isCapturing() const { return m_capturing; }
    int clipsDelivered() const { return m_delivered; }

private:
    void finishClip(double seconds);
    void refreshPreview();
    bool m_capturing = false;
    core::Date m_started;
    device::DeviceOrientation m_orientation = device::DeviceOrientation::Portrait;
    core::TimerRef m_limit;
    int m_delivered = 0;
    std::shared_ptr<ImageView> m_preview;
};

} // namespace ui
