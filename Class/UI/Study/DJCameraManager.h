#pragma once
// The face camera: a capture session on the front camera with a live preview in a host view, still
// photos cut to the preview (full, scaled and cropped images), tap to focus with its marker, a face
// marker over faces the camera reports, flash modes and switching between the cameras. Problems
// with the camera (no access, no device, no connection) show the platform's alerts and never crash.

#include "Platform/Core/Dispatch.h"
#include "Platform/Device/Camera.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/ImageView.h"

#include <functional>
#include <memory>
#include <mutex>

namespace kestro {

class DJCameraManagerDelegate {
public:
    virtual ~DJCameraManagerDelegate() = default;
    virtual void cameraDidStareFocus() { }
    virtual void cameraDidFinishFocus() { }
};

// How the preview fills its host view.
enum class DJPreviewGravity { Resize, Aspect, AspectFill };

class DJCameraManager : public std::enable_shared_from_this<DJCameraManager> {
public:
    using ImageBlock = std::function<void(ui::ImagePtr full, ui::ImagePtr scaled, ui::ImagePtr cropped)>;

    // Set up without a preview.
    static std::shared_ptr<DJCameraManager> create();
    // Set up, then shown in `parent` and started.
    static std::shared_ptr<DJCameraManager> createWithParentView(const std::shared_ptr<ui::View>& parent);
    ~DJCameraManager();

    std::weak_ptr<DJCameraManagerDelegate> delegate;
    // Face markers follow the faces the camera reports while this is on.
    bool canFaceRecognition = false;
    // Called with the face marker's frame after each marker animation.
    std::function<void(const ui::Rect&)> faceRecognitonCallBack;

    void setup();
    void configureWithParentLayer(const std::shared_ptr<ui::View>& parent);
    void createQueue();
    void addVideoInputFrontCamera(bool front);
    void addStillImageOutput();
    bool findVideoConnection() const;
    void takePhotoWithImageBlock(ImageBlock block);
    // `point` in the coordinates of the host view's superview.
    void focusInPoint(ui::Point point);
    void focusImageAnimateWithCenterPoint(ui::Point point);
    ui::Point convertToPointOfInterestFromViewCoordinates(ui::Point viewCoordinates) const;
    void focusWithMode(device::FocusMode focusMode, device::ExposureMode exposureMode, ui::Point point, bool monitorSubjectAreaChange);
    void setFocusObserver(bool on);
    void showFaceImageWithFrame(const device::FaceBounds& face);
    void switchFlashMode(const std::shared_ptr<ui::Button>& button);
    void switchCamera(bool front, std::function<void()> didFinishChanceBlock);

    // Starts and stops the session (the owner does so as its screen comes and goes).
    void startRunning();
    void stopRunning();
    bool isRunning() const;

    const std::shared_ptr<device::CaptureSession>& session() const { return m_session; }
    const std::shared_ptr<ui::ImageView>& previewLayer() const { return m_preview; }
    DJPreviewGravity previewGravity = DJPreviewGravity::AspectFill;
    const std::shared_ptr<ui::ImageView>& focusImageView() const { return m_focusImage; }
    const std::shared_ptr<ui::ImageView>& faceImageView() const { return m_faceImage; }
    std::shared_ptr<device::CaptureDeviceInput> inputDevice() const;
    core::dispatch::Queue& sessionQueue() const { return *m_sessionQueue; }
    bool isStartFaceRecognition() const { return m_isStartFaceRecognition; }
    bool isManualFocus() const { return m_isManualFocus; }

private:
    DJCameraManager() = default;
    void initfocusImageWithParent(const std::shared_ptr<ui::View>& parent);
    void initFaceImageWithParent(const std::shared_ptr<ui::View>& parent);
    void focusChanged(bool now);
    ui::Size previewSize() const;
    void refreshPreview();
    static void showAlert(const std::string& message);

    std::shared_ptr<device::CaptureSession> m_session;
    std::shared_ptr<ui::ImageView> m_preview;
    std::shared_ptr<core::dispatch::Queue> m_sessionQueue;
    mutable std::mutex m_inputMutex;
    std::shared_ptr<device::CaptureDeviceInput> m_input;
    std::shared_ptr<device::StillImageOutput> m_stillImageOutput;
    std::shared_ptr<device::MetadataOutput> m_metadataOutput;
    std::shared_ptr<ui::ImageView> m_focusImage;
    std::shared_ptr<ui::ImageView> m_faceImage;
    std::shared_ptr<device::CaptureDevice> m_observedDevice;
    int m_focusToken = 0;
    bool m_isStartFaceRecognition = false;
    bool m_isManualFocus = false;
    std::function<void()> m_finishBlock;
};

} // namespace kestro
