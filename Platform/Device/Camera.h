#pragma once
// The simulated phone's cameras and the capture objects an app builds on them: the capture devices
// (front and back, each with focus, exposure and flash settings that change only while locked for
// configuration), device inputs that fail when the app may not use the camera or the device is gone,
// a session joining inputs to outputs, a still-image output that takes JPEG photos asynchronously and
// a metadata output that reports faces with normalised bounds on the main loop.
//
// Tests, scripts and the `--device` JSON decide what the camera sees: the access permission, which
// cameras exist, the next photo (an image file, or a generated portrait of a named person: the same
// name always gives the same face, different names different faces), the faces in view and the focus
// changes of the default camera. Everything starts again from the defaults for a new app home (or the
// same one made anew).

#include "Platform/Core/Value.h"
#include "Platform/Gfx/Geometry.h"
#include "Platform/Gfx/Image.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace device {

// The platform's numbering.
enum class CameraPosition { Unspecified = 0, Back = 1, Front = 2 };
enum class FlashMode { Off = 0, On = 1, Auto = 2 };
enum class FocusMode { Locked = 0, AutoFocus = 1, ContinuousAutoFocus = 2 };
enum class ExposureMode { Locked = 0, AutoExpose = 1, ContinuousAutoExposure = 2 };
enum class DeviceOrientation { Unknown = 0, Portrait = 1, PortraitUpsideDown = 2, LandscapeLeft = 3, LandscapeRight = 4, FaceUp = 5, FaceDown = 6 };

// "front", "back", "unspecified".
const char* toString(CameraPosition position);
std::optional<CameraPosition> cameraPositionFromString(const std::string& text);
// "portrait", "portraitUpsideDown", "landscapeLeft", "landscapeRight", "faceUp", "faceDown", "unknown".
const char* toString(DeviceOrientation orientation);
std::optional<DeviceOrientation> deviceOrientationFromString(const std::string& text);

// A face in view: its bounds in metadata coordinates (0 to 1 on both axes, in the sensor's landscape
// frame: x runs along the portrait screen's height, y along its width).
struct FaceBounds {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const FaceBounds&) const = default;
};

// One camera. Its settings may be read at any time and changed only between lockForConfiguration()
// and unlockForConfiguration(); a change without the lock throws std::logic_error, as the platform
// does. Safe from any thread (focus and exposure are set from the camera's own queue).
class CaptureDevice : public std::enable_shared_from_this<CaptureDevice> {
public:
    const std::string& uniqueID() const { return m_id; }
    CameraPosition position() const { return m_position; }

    // Fails (false, with a reason) while the simulated camera refuses locks.
    bool lockForConfiguration(std::string* error = nullptr);
    void unlockForConfiguration();
    bool isLocked() const;

    bool hasFlash() const { return m_hasFlash; }
    bool isFlashModeSupported(FlashMode mode) const { return m_hasFlash || mode == FlashMode::Off; }
    FlashMode flashMode() const;
    void setFlashMode(FlashMode mode);

    bool isFocusPointOfInterestSupported() const { return m_pointsOfInterest; }
    bool isFocusModeSupported(FocusMode mode) const;
    FocusMode focusMode() const;
    void setFocusMode(FocusMode mode);
    gfx::Point focusPointOfInterest() const;
    void setFocusPointOfInterest(gfx::Point point);

    bool isExposurePointOfInterestSupported() const { return m_pointsOfInterest; }
    bool isExposureModeSupported(ExposureMode mode) const;
    ExposureMode exposureMode() const;
    void setExposureMode(ExposureMode mode);
    gfx::Point exposurePointOfInterest() const;
    void setExposurePointOfInterest(gfx::Point point);

    bool isSubjectAreaChangeMonitoringEnabled() const;
    void setSubjectAreaChangeMonitoringEnabled(bool on);

    // The picture size of the active format in sensor pixels (landscape: width > height).
    gfx::Size cleanAperture() const { return m_aperture; }

    // Whether the lens is moving; observers hear each change (new value, old value) on the main loop.
    bool isAdjustingFocus() const;
    int addFocusObserver(std::function<void(bool now, bool before)> observer);
    void removeFocusObserver(int token);

private:
    friend class Camera;
    CaptureDevice() = default;
    void checkLocked(const char* what) const;
    void setAdjustingFocus(bool on);

    std::string m_id;
    CameraPosition m_position { CameraPosition::Front };
    bool m_hasFlash { false };
    bool m_pointsOfInterest { true };
    gfx::Size m_aperture { 1280, 960 };
    mutable std::mutex m_mutex;
    bool m_locked { false };
    FlashMode m_flash { FlashMode::Off };
    FocusMode m_focus { FocusMode::ContinuousAutoFocus };
    ExposureMode m_exposure { ExposureMode::ContinuousAutoExposure };
    gfx::Point m_focusPoint { 0.5, 0.5 };
    gfx::Point m_exposurePoint { 0.5, 0.5 };
    bool m_subjectArea { false };
    bool m_adjusting { false };
    int m_nextToken { 1 };
    std::map<int, std::function<void(bool, bool)>> m_observers;
};

// An input made from a camera.
class CaptureDeviceInput {
public:
    // Nothing (and a reason) when the device is missing or the app may not use the camera.
    static std::shared_ptr<CaptureDeviceInput> create(std::shared_ptr<CaptureDevice> device, std::string* error = nullptr);
    const std::shared_ptr<CaptureDevice>& device() const { return m_device; }

private:
    std::shared_ptr<CaptureDevice> m_device;
};

class CaptureSession;

class CaptureOutput {
public:
    virtual ~CaptureOutput() = default;
    // The session the output was added to (nothing before that or after its removal).
    std::shared_ptr<CaptureSession> session() const { return m_session.lock(); }

private:
    friend class CaptureSession;
    std::weak_ptr<CaptureSession> m_session;
};

// Takes still photos as JPEG. It has a video connection while it belongs to a session with a camera
// input.
class StillImageOutput : public CaptureOutput {
public:
    static std::shared_ptr<StillImageOutput> create();
    bool hasVideoConnection() const;
    // Takes one photo of what the session's camera sees; `done` runs later on the main loop with the
    // JPEG bytes, or with nothing when there is no connection, the session is not running or the
    // simulated camera delivers no image data.
    void captureStillImage(std::function<void(std::optional<std::string> jpeg)> done);
};

// Reports the faces in view while its session runs, on the main loop, when face reports are on.
class MetadataOutput : public CaptureOutput {
public:
    static std::shared_ptr<MetadataOutput> create();
    void setReportsFaces(bool on) { m_faces = on; }
    bool reportsFaces() const { return m_faces; }
    std::function<void(const std::vector<FaceBounds>&)> onFaces;

private:
    bool m_faces { false };
};

class CaptureSession : public std::enable_shared_from_this<CaptureSession> {
public:
    static std::shared_ptr<CaptureSession> create();
    ~CaptureSession();

    // One camera input at a time.
    bool canAddInput(const std::shared_ptr<CaptureDeviceInput>& input) const;
    void addInput(std::shared_ptr<CaptureDeviceInput> input);
    void removeInput(const std::shared_ptr<CaptureDeviceInput>& input);
    std::vector<std::shared_ptr<CaptureDeviceInput>> inputs() const;

    bool canAddOutput(const std::shared_ptr<CaptureOutput>& output) const;
    void addOutput(std::shared_ptr<CaptureOutput> output);
    std::vector<std::shared_ptr<CaptureOutput>> outputs() const;

    void beginConfiguration();
    void commitConfiguration();

    void startRunning();
    void stopRunning();
    bool isRunning() const;

    // What the camera sees now, as the preview shows it (nothing without a camera input).
    gfx::ImagePtr liveImage() const;

private:
    friend class Camera;
    CaptureSession() = default;
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<CaptureDeviceInput>> m_inputs;
    std::vector<std::shared_ptr<CaptureOutput>> m_outputs;
    bool m_running { false };
    int m_configuring { 0 };
};

// The cameras of the phone and what they see.
class Camera {
public:
    static Camera& current();

    // Back to the defaults: access granted, a front and a back camera (only the back one has a
    // flash), both supporting points of interest; portrait; the next photo is the portrait of
    // "student"; no faces in view; locks succeed; photos deliver data.
    void reset();
    // Applies {"access": "denied", "devices": ["front"], "photo": "/path/to/file.jpg", "face": "alice",
    // "orientation": "landscapeLeft", "flash": false, "pointsOfInterest": false, "lockFails": true,
    // "noImageData": true, "faces": [[0.2, 0.3, 0.4, 0.3]]}; unknown keys or values are an error and
    // nothing is applied then.
    bool apply(const core::Value& description, std::string* error = nullptr);
    static bool check(const core::Value& description, std::string* error = nullptr);

    bool accessGranted() const;
    void setAccessGranted(bool granted);

    // The cameras present, in the order the platform lists them.
    std::vector<std::shared_ptr<CaptureDevice>> devices() const;
    // Which cameras exist (each position at most once); replaces the devices.
    void setDevices(const std::vector<CameraPosition>& positions);
    // The platform's default camera: the back one, else the first; nothing without cameras.
    std::shared_ptr<CaptureDevice> defaultVideoDevice() const;
    // Whether the back camera has a flash / the cameras support points of interest (applies to the
    // devices made from now on and to those present).
    void setBackFlash(bool has);
    void setPointsOfInterest(bool supported);

    // The next photos show this image file (JPEG or PNG); false when it cannot be read.
    bool usePhotoFile(const std::string& path, std::string* error = nullptr);
    // The next photos show the generated portrait of `person`.
    void usePortrait(const std::string& person);
    // What the next photos show ("face NAME" or "file PATH").
    std::string photoSource() const;
    // The picture the camera sees (before any encoding).
    gfx::ImagePtr currentPicture() const;
    // The JPEG bytes of a photo taken now (the file's own bytes for a JPEG file).
    std::string photoJpeg() const;
    void setNoImageData(bool none);
    bool noImageData() const;
    int photosTaken() const;

    DeviceOrientation orientation() const;
    void setOrientation(DeviceOrientation orientation);

    void setLockFails(bool fails);
    bool lockFails() const;

    // Shows these faces to every running session: their face reports hear them on the main loop.
    void showFaces(const std::vector<FaceBounds>& faces);
    // The default camera starts or stops adjusting its focus (its observers hear it).
    void setAdjustingFocus(bool adjusting);

    // The generated portrait of a person, w x h pixels.
    static gfx::ImagePtr portrait(const std::string& person, int width = 960, int height = 1280);

private:
    friend class CaptureSession;
    friend class StillImageOutput;
    friend class CaptureDevice;
    Camera() = default;
    void checkHomeLocked() const;
    void registerSession(const std::shared_ptr<CaptureSession>& session);
    void countPhoto();

    struct Settings {
        bool access { true };
        std::vector<std::shared_ptr<CaptureDevice>> devices;
        bool backFlash { true };
        bool pointsOfInterest { true };
        std::string person { "student" };
        std::string file;
        std::string fileBytes;
        gfx::ImagePtr fileImage;
        bool noImageData { false };
        int photos { 0 };
        DeviceOrientation orientation { DeviceOrientation::Portrait };
        bool lockFails { false };
    };
    static std::shared_ptr<CaptureDevice> makeDevice(CameraPosition position, const Settings& s);
    mutable std::mutex m_mutex;
    mutable Settings m_settings;
    // The app home the state belongs to (AppHome::identity()): another home, or the same one made
    // anew, starts it afresh; a relaunch keeps it.
    mutable uint64_t m_home { UINT64_MAX };
    std::vector<std::weak_ptr<CaptureSession>> m_sessions;
};

} // namespace device
