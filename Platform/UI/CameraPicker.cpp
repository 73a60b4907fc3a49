/*
 * Simulates filming: starting a clip only notes the time and orientation, and stopping it draws
 * all frames at once from one camera picture. The frames go into a new MP4 file, whose path
 * reaches the callback through the main loop. m_capturing ties the steps together: it allows one
 * clip at a time and makes a second stop do nothing, whether the caller or the time limit stops
 * first.
 */
#include "Platform/UI/CameraPicker.h"

#include "Platform/Core/Files.h"
#include "Platform/Core/Log.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/Media/Video.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/ImageView.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// The turn that shows a clip filmed in this orientation upright.
int clipRotation(device::DeviceOrientation orientation)
{
    switch (orientation) {
    case device::DeviceOrientation::LandscapeLeft:
        return 0;
    case device::DeviceOrientation::LandscapeRight:
        return 180;
    case device::DeviceOrientation::PortraitUpsideDown:
        return 270;
    default:
        return 90;
    }
}

// A null image gives an empty frame, which finishClip() replaces with plain grey.
media::Frame frameOf(const gfx::ImagePtr& image)
{
    media::Frame f;
    if (!image)
        return f;
    f.width = image->pixelWidth();
    f.height = image->pixelHeight();
    f.rgba = image->rgbaPixels();
    return f;
}

std::string newClipPath()
{
    auto dir = core::AppHome::temporary();
    core::files::ensureDirectory(dir);
    // The counter is shared by all pickers, and names already on disk are skipped: with
    // capture-1.mp4 present, the first clip becomes capture-2.mp4.
    static int counter = 0;
    for (;;) {
        auto path = dir / ("capture-" + std::to_string(++counter) + ".mp4");
        if (!core::files::exists(path))
            return path.string();
    }
}

} // namespace

std::vector<std::string> CameraPickerController::availableMediaTypes()
{
    return { kUTTypeImage, kUTTypeMovie };
}

void CameraPickerController::viewDidLoad()
{
    view()->setBackgroundColor(Color::black());
    m_preview = std::make_shared<ImageView>(view()->bounds());
    m_preview->setContentMode(ContentMode::ScaleAspectFill);
    m_preview->setClipsToBounds(true);
    m_preview->accessibilityIdentifier = "cameraPreview";
    view()->addSubview(m_preview);
    refreshPreview();
}

void CameraPickerController::refreshPreview()
{
    if (m_preview)
        m_preview->setImage(device::Camera::current().currentPicture());
}

void CameraPickerController::viewWillDisappear(bool animated)
{
    ViewController::viewWillDisappear(animated);
    if (m_limit)
        m_limit->invalidate();
}

bool CameraPickerController::startVideoCapture()
{
    auto& camera = device::Camera::current();
    if (m_capturing || !camera.accessGranted())
        return false;
    bool present = false;
    for (const auto& d : camera.devices())
        present = present || d->position() == cameraDevice;
    if (!present)
        return false;
    m_capturing = true;
    m_started = core::Date::now();
    // Fixed for the whole clip, so turning the phone while filming does not change its rotation.
    m_orientation = camera.orientation();
    refreshPreview();
    if (videoMaximumDuration > 0) {
        auto self = core::sharedFrom(*this);
        // The timer holds a weak pointer, so a pending limit does not keep the picker alive.
        std::weak_ptr<CameraPickerController> weak = self;
        m_limit = core::RunLoop::main().postAfter(videoMaximumDuration, [weak] {
            if (auto s = weak.lock(); s && s->m_capturing)
                s->stopVideoCapture();
        });
    }
    return true;
}

void CameraPickerController::stopVideoCapture()
{
    if (!m_capturing)
        return;
    m_capturing = false;
    if (m_limit)
        m_limit->invalidate();
    // A late timer is cut back to the limit, so 600.4 seconds with a limit of 600 count as 600; a
    // clock set back gives 0.
    double seconds = std::clamp(core::Date::now().secondsSince(m_started), 0.0, videoMaximumDuration > 0 ? videoMaximumDuration : 1e9);
    finishClip(seconds);
}

void CameraPickerController::finishClip(double seconds)
{
    int rotation = clipRotation(m_orientation);
    // What the camera sees, upright, at the clip's size; a bright square crossing it marks the time.
    media::Frame scene = frameOf(device::Camera::current().currentPicture());
    // A quarter turn swaps the sides: at 90 or 270 the upright picture is 480 x 640.
    int shownW = rotation % 180 ? kVideoHeight : kVideoWidth;
    int shownH = rotation % 180 ? kVideoWidth : kVideoHeight;
    scene = scene.empty() ? media::Frame::filled(shownW, shownH, 40, 40, 40) : media::fitted(scene, shownW, shownH);
    // 2.5 seconds give 75 frames; a clip too short for one still gets one.
    int frames = std::max(1, static_cast<int>(std::lround(seconds * kFrameRate)));
    std::string path = newClipPath();
    media::VideoWriter writer;
    std::string error;
    bool ok = writer.open(path, kVideoWidth, kVideoHeight, kFrameRate, rotation, false, &error);
    for (int i = 0; ok && i < frames; ++i) {
        media::Frame shown = scene;
        int side = 40;
        // Wraps before the square leaves the picture: at width 480 it is back at 0 on frame 55, as
        // 55 * 8 = 440.
        int x = (i * 8) % std::max(1, shownW - side);
        int y = shownH / 2 - side / 2;
        for (int dy = 0; dy < side; ++dy)
            for (int dx = 0; dx < side; ++dx) {
                uint8_t* p = shown.pixel(x + dx, y + dy);
                p[0] = 255, p[1] = 240, p[2] = 0, p[3] = 255;
            }
        // The scene is composed upright, so each frame is turned back to the 640 x 480 the writer
        // was opened with.
        ok = writer.write(media::rotated(std::move(shown), 360 - rotation), double(i) / kFrameRate, &error);
    }
    if (ok)
        ok = writer.finish(&error);
    if (!ok) {
        core::log::error("camera", "the clip could not be written: " + error);
        return;
    }
    auto self = core::sharedFrom(*this);
    std::weak_ptr<CameraPickerController> weak = self;
    // If the picker is gone before this runs, the callback is skipped.
    core::RunLoop::main().post([weak, path] {
        auto s = weak.lock();
        if (!s)
            return;
        ++s->m_delivered;
        core::Value info = core::Value::object();
        info[kImagePickerMediaType] = kUTTypeMovie;
        info[kImagePickerMediaURL] = "file://" + path;
        if (s->didFinishPickingMediaWithInfo)
            s->didFinishPickingMediaWithInfo(info);
    });
}

} // namespace ui
