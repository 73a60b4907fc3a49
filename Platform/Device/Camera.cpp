/*
 * Holds the simulated phone's camera settings in one process-wide Camera and lets the capture
 * objects act on them. A JSON description is parsed in full first and then handed to the ordinary
 * setters; methods that touch the settings first compare the app home and start afresh when it
 * differs. Taking a photo checks the session and the camera at once, while the result, like face
 * reports and focus changes, is posted to the main loop and runs with no mutex held. Where two
 * mutexes are needed, the camera's is taken before a device's or a session's; the opposite order
 * could deadlock.
 */
#include "Platform/Device/Camera.h"

#include "Platform/Core/Files.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Gfx/Painter.h"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace device {

namespace {

// One table serves both directions, so a name written by toString() is read back to the same
// value. The match is exact, including case.
struct PositionName {
    CameraPosition position;
    const char* name;
};
constexpr PositionName kPositionNames[] = {
    { CameraPosition::Front, "front" },
    { CameraPosition::Back, "back" },
    { CameraPosition::Unspecified, "unspecified" },
};

struct OrientationName {
    DeviceOrientation orientation;
    const char* name;
};
// A new orientation needs a row here: without one, toString() falls back to "unknown" and the name
// is refused when read.
constexpr OrientationName kOrientationNames[] = {
    { DeviceOrientation::Unknown, "unknown" },
    { DeviceOrientation::Portrait, "portrait" },
    { DeviceOrientation::PortraitUpsideDown, "portraitUpsideDown" },
    { DeviceOrientation::LandscapeLeft, "landscapeLeft" },
    { DeviceOrientation::LandscapeRight, "landscapeRight" },
    { DeviceOrientation::FaceUp, "faceUp" },
    { DeviceOrientation::FaceDown, "faceDown" },
};

// 64 well-mixed bits of a text (FNV-1a, then a finaliser so near names differ in many bits).
uint64_t mixedHash(const std::string& text)
{
    uint64_t h = 1469598103934665603ULL;
    // Reading the bytes as unsigned keeps those above 127 from being sign-extended, which would
    // give non-ASCII names different hashes where plain char is signed.
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    // A multiplication carries changes only towards higher bits, so each shift folds the upper
    // half back into the lower one. portrait() uses all 64 bits, one a tile, and any change to
    // these steps gives people new faces.
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

} // namespace

const char* toString(CameraPosition position)
{
    for (const auto& n : kPositionNames)
        if (n.position == position)
            return n.name;
    return "unspecified";
}

// "unspecified" is a valid name here, so a caller that needs a real camera must exclude that value
// itself, as parseCamera() does.
std::optional<CameraPosition> cameraPositionFromString(const std::string& text)
{
    for (const auto& n : kPositionNames)
        if (text == n.name)
            return n.position;
    return std::nullopt;
}

const char* toString(DeviceOrientation orientation)
{
    for (const auto& n : kOrientationNames)
        if (n.orientation == orientation)
            return n.name;
    return "unknown";
}

std::optional<DeviceOrientation> deviceOrientationFromString(const std::string& text)
{
    for (const auto& n : kOrientationNames)
        if (text == n.name)
            return n.orientation;
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------------
// CaptureDevice

bool CaptureDevice::lockForConfiguration(std::string* error)
{
    // The camera is asked before this device's mutex is taken, because setBackFlash() and
    // setPointsOfInterest() lock the camera first and the device second.
    if (Camera::current().lockFails()) {
        if (error)
            *error = "the camera is in use by another client";
        return false;
    }
    std::lock_guard lock(m_mutex);
    // The lock is a plain flag, not a count and not tied to a thread: locking twice succeeds, and
    // a single unlock ends it. It outlives this call, whereas the mutex only guards the fields.
    m_locked = true;
    return true;
}

void CaptureDevice::unlockForConfiguration()
{
    std::lock_guard lock(m_mutex);
    m_locked = false;
}

bool CaptureDevice::isLocked() const
{
    std::lock_guard lock(m_mutex);
    return m_locked;
}

// The caller must already hold m_mutex. The flag is read directly because isLocked() would take
// the same non-recursive mutex again and hang.
void CaptureDevice::checkLocked(const char* what) const
{
    if (!m_locked)
        throw std::logic_error(std::string("camera setting changed without a configuration lock: ") + what);
}

FlashMode CaptureDevice::flashMode() const
{
    std::lock_guard lock(m_mutex);
    return m_flash;
}

// The configuration lock is checked before support for the mode, and the old mode stays when
// either check throws. Off is accepted even without a flash. std::invalid_argument derives from
// std::logic_error, so a handler for the latter catches both refusals.
void CaptureDevice::setFlashMode(FlashMode mode)
{
    std::lock_guard lock(m_mutex);
    checkLocked("flashMode");
    if (!m_hasFlash && mode != FlashMode::Off)
        throw std::invalid_argument("flash mode not supported by this camera");
    m_flash = mode;
}

bool CaptureDevice::isFocusModeSupported(FocusMode mode) const
{
    // A front camera has a fixed focus in this simulation only when points of interest are off.
    return m_pointsOfInterest || mode == FocusMode::ContinuousAutoFocus;
}

FocusMode CaptureDevice::focusMode() const
{
    std::lock_guard lock(m_mutex);
    return m_focus;
}

void CaptureDevice::setFocusMode(FocusMode mode)
{
    std::lock_guard lock(m_mutex);
    checkLocked("focusMode");
    m_focus = mode;
}

gfx::Point CaptureDevice::focusPointOfInterest() const
{
    std::lock_guard lock(m_mutex);
    return m_focusPoint;
}

// Stores the point and nothing else: the focus mode and isAdjustingFocus() stay as they were.
void CaptureDevice::setFocusPointOfInterest(gfx::Point point)
{
    std::lock_guard lock(m_mutex);
    checkLocked("focusPointOfInterest");
    if (!m_pointsOfInterest)
        throw std::invalid_argument("focus point of interest not supported by this camera");
    m_focusPoint = point;
}

// Without points of interest only the continuous mode is left, which is also the mode a new device
// starts in.
bool CaptureDevice::isExposureModeSupported(ExposureMode mode) const
{
    return m_pointsOfInterest || mode == ExposureMode::ContinuousAutoExposure;
}

ExposureMode CaptureDevice::exposureMode() const
{
    std::lock_guard lock(m_mutex);
    return m_exposure;
}

void CaptureDevice::setExposureMode(ExposureMode mode)
{
    std::lock_guard lock(m_mutex);
    checkLocked("exposureMode");
    m_exposure = mode;
}

gfx::Point CaptureDevice::exposurePointOfInterest() const
{
    std::lock_guard lock(m_mutex);
    return m_exposurePoint;
}

void CaptureDevice::setExposurePointOfInterest(gfx::Point point)
{
    std::lock_guard lock(m_mutex);
    checkLocked("exposurePointOfInterest");
    if (!m_pointsOfInterest)
        throw std::invalid_argument("exposure point of interest not supported by this camera");
    m_exposurePoint = point;
}

bool CaptureDevice::isSubjectAreaChangeMonitoringEnabled() const
{
    std::lock_guard lock(m_mutex);
    return m_subjectArea;
}

void CaptureDevice::setSubjectAreaChangeMonitoringEnabled(bool on)
{
    std::lock_guard lock(m_mutex);
    checkLocked("subjectAreaChangeMonitoringEnabled");
    m_subjectArea = on;
}

bool CaptureDevice::isAdjustingFocus() const
{
    std::lock_guard lock(m_mutex);
    return m_adjusting;
}

// Tokens count up from 1 and are not handed out again after a removal, so an old token cannot
// remove a later observer. The map is ordered by token, hence observers are called in the order
// they were added.
int CaptureDevice::addFocusObserver(std::function<void(bool now, bool before)> observer)
{
    std::lock_guard lock(m_mutex);
    int token = m_nextToken++;
    m_observers[token] = std::move(observer);
    return token;
}

// An unknown token is ignored. An observer removed before a posted change is delivered no longer
// hears it; one removed by another observer during the delivery still does, since that round works
// on copies.
void CaptureDevice::removeFocusObserver(int token)
{
    std::lock_guard lock(m_mutex);
    m_observers.erase(token);
}

// Only real changes are reported: going from false to true posts (true, false), and a second true
// posts nothing. The values are captured with each post, so two quick changes arrive as two
// reports, each with its own pair.
void CaptureDevice::setAdjustingFocus(bool on)
{
    bool before;
    {
        std::lock_guard lock(m_mutex);
        before = m_adjusting;
        m_adjusting = on;
        if (before == on)
            return;
    }
    // The weak pointer lets the device be destroyed while the report waits; the report is then
    // dropped.
    core::RunLoop::main().post([on, before, weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self)
            return;
        // The observers are copied under the mutex and called after it is released, so that they
        // can read the device or add and remove observers without deadlocking.
        std::vector<std::function<void(bool, bool)>> observers;
        {
            std::lock_guard lock(self->m_mutex);
            for (auto& [token, fn] : self->m_observers)
                observers.push_back(fn);
        }
        for (auto& fn : observers)
            fn(on, before);
    });
}

// ---------------------------------------------------------------------------------------------------
// Inputs and outputs

std::shared_ptr<CaptureDeviceInput> CaptureDeviceInput::create(std::shared_ptr<CaptureDevice> device, std::string* error)
{
    if (!device) {
        if (error)
            *error = "no such camera";
        return nullptr;
    }
    // Permission is looked at only when the input is made; withdrawing it later leaves existing
    // inputs working.
    if (!Camera::current().accessGranted()) {
        if (error)
            *error = "the app may not use the camera";
        return nullptr;
    }
    // The constructor is private, which std::make_shared cannot reach, hence the plain new.
    auto input = std::shared_ptr<CaptureDeviceInput>(new CaptureDeviceInput());
    input->m_device = std::move(device);
    return input;
}

std::shared_ptr<StillImageOutput> StillImageOutput::create()
{
    return std::make_shared<StillImageOutput>();
}

bool StillImageOutput::hasVideoConnection() const
{
    auto s = session();
    return s && !s->inputs().empty();
}

// The photo is fixed at the moment of the call, so changing the picture before the main loop runs
// does not alter it. Only a capture that yields data is counted in photosTaken(); otherwise `done`
// still runs, with nothing.
void StillImageOutput::captureStillImage(std::function<void(std::optional<std::string> jpeg)> done)
{
    auto s = session();
    auto& camera = Camera::current();
    std::optional<std::string> photo;
    if (s && s->isRunning() && hasVideoConnection() && !camera.noImageData()) {
        photo = camera.photoJpeg();
        camera.countPhoto();
    }
    core::RunLoop::main().post([done = std::move(done), photo = std::move(photo)] {
        if (done)
            done(photo);
    });
}

std::shared_ptr<MetadataOutput> MetadataOutput::create()
{
    return std::make_shared<MetadataOutput>();
}

// ---------------------------------------------------------------------------------------------------
// CaptureSession

std::shared_ptr<CaptureSession> CaptureSession::create()
{
    auto session = std::shared_ptr<CaptureSession>(new CaptureSession());
    // Registration is how showFaces() finds the session. The camera keeps only a weak pointer, so
    // the app alone decides how long the session lives.
    Camera::current().registerSession(session);
    return session;
}

CaptureSession::~CaptureSession() = default;

// Any input already present refuses another one, so switching cameras means removing the old input
// first.
bool CaptureSession::canAddInput(const std::shared_ptr<CaptureDeviceInput>& input) const
{
    std::lock_guard lock(m_mutex);
    return input && m_inputs.empty();
}

void CaptureSession::addInput(std::shared_ptr<CaptureDeviceInput> input)
{
    if (!canAddInput(input))
        throw std::invalid_argument("the session cannot take this input");
    std::lock_guard lock(m_mutex);
    m_inputs.push_back(std::move(input));
}

// Removing an input the session does not hold does nothing.
void CaptureSession::removeInput(const std::shared_ptr<CaptureDeviceInput>& input)
{
    std::lock_guard lock(m_mutex);
    std::erase(m_inputs, input);
}

std::vector<std::shared_ptr<CaptureDeviceInput>> CaptureSession::inputs() const
{
    std::lock_guard lock(m_mutex);
    return m_inputs;
}

// An output belongs to one session at a time. Its link is weak, so once that session is destroyed
// the output can be added to another.
bool CaptureSession::canAddOutput(const std::shared_ptr<CaptureOutput>& output) const
{
    std::lock_guard lock(m_mutex);
    return output && !output->session() && std::find(m_outputs.begin(), m_outputs.end(), output) == m_outputs.end();
}

void CaptureSession::addOutput(std::shared_ptr<CaptureOutput> output)
{
    if (!canAddOutput(output))
        throw std::invalid_argument("the session cannot take this output");
    // The back link is weak because the session owns its outputs; a strong one would keep both
    // alive forever. It needs a session owned by a shared_ptr, which create() ensures.
    output->m_session = weak_from_this();
    std::lock_guard lock(m_mutex);
    m_outputs.push_back(std::move(output));
}

std::vector<std::shared_ptr<CaptureOutput>> CaptureSession::outputs() const
{
    std::lock_guard lock(m_mutex);
    return m_outputs;
}

void CaptureSession::beginConfiguration()
{
    std::lock_guard lock(m_mutex);
    ++m_configuring;
}

// Calls nest through the counter, and a commit without a matching begin is ignored rather than
// taking it below zero.
void CaptureSession::commitConfiguration()
{
    std::lock_guard lock(m_mutex);
    if (m_configuring > 0)
        --m_configuring;
}

void CaptureSession::startRunning()
{
    std::lock_guard lock(m_mutex);
    m_running = true;
}

void CaptureSession::stopRunning()
{
    std::lock_guard lock(m_mutex);
    m_running = false;
}

bool CaptureSession::isRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_running;
}

// Depends on an input being present, not on the session running. The session's mutex is released
// again by inputs() before the camera's is taken.
gfx::ImagePtr CaptureSession::liveImage() const
{
    if (inputs().empty())
        return nullptr;
    return Camera::current().currentPicture();
}

// ---------------------------------------------------------------------------------------------------
// Camera

Camera& Camera::current()
{
    static Camera camera;
    return camera;
}

// Takes the settings as a parameter and locks nothing, because its callers already hold the
// camera's mutex. Only a back camera can get a flash: with backFlash on, the front one still has
// none.
std::shared_ptr<CaptureDevice> Camera::makeDevice(CameraPosition position, const Settings& s)
{
    auto d = std::shared_ptr<CaptureDevice>(new CaptureDevice());
    d->m_position = position;
    d->m_id = std::string("camera.") + toString(position);
    d->m_hasFlash = position == CameraPosition::Back && s.backFlash;
    d->m_pointsOfInterest = s.pointsOfInterest;
    return d;
}

// The caller must hold m_mutex. It is const, with mutable fields behind it, so that plain getters
// can also notice a new home. Devices the app still holds stay alive but are no longer listed, and
// the registered sessions are kept because they are not part of Settings.
void Camera::checkHomeLocked() const
{
    uint64_t home = core::AppHome::identity();
    if (m_home == home)
        return;
    m_home = home;
    m_settings = Settings {};
    // The defaults must be in place before this line, since makeDevice() reads the flash and
    // points-of-interest flags from them.
    m_settings.devices = { makeDevice(CameraPosition::Front, m_settings), makeDevice(CameraPosition::Back, m_settings) };
}

void Camera::reset()
{
    std::lock_guard lock(m_mutex);
    // A home that does not match the current identity makes the next call rebuild the defaults.
    m_home = UINT64_MAX;
    checkHomeLocked();
}

namespace {
// A parsed description in which an empty optional means that the key was absent and the present
// setting is to stay.
struct CameraDescription {
    std::optional<bool> access;
    std::optional<std::vector<CameraPosition>> devices;
    std::optional<std::string> photo;
    std::optional<std::string> face;
    std::optional<DeviceOrientation> orientation;
    std::optional<bool> flash, pointsOfInterest, lockFails, noImageData;
    std::optional<std::vector<FaceBounds>> faces;
};

// Changes no camera setting, so check() and apply() can share it. The first problem found ends the
// parse with its reason.
std::optional<CameraDescription> parseCamera(const core::Value& d, std::string* error)
{
    auto fail = [&](const std::string& message) -> std::optional<CameraDescription> {
        if (error)
            *error = message;
        return std::nullopt;
    };
    if (!d.is_object())
        return fail("the camera description must be an object");
    static const std::set<std::string> known { "access", "devices", "photo", "face", "orientation", "flash",
        "pointsOfInterest", "lockFails", "noImageData", "faces" };
    for (auto it = d.begin(); it != d.end(); ++it)
        if (!known.contains(it.key()))
            return fail("unknown camera key \"" + it.key() + "\"");
    CameraDescription out;
    if (auto* v = core::member(d, "access")) {
        if (v->is_boolean())
            out.access = v->get<bool>();
        else if (v->is_string() && (v->get<std::string>() == "granted" || v->get<std::string>() == "denied"))
            out.access = v->get<std::string>() == "granted";
        else
            return fail("\"access\" must be \"granted\", \"denied\", true or false");
    }
    if (auto* v = core::member(d, "devices")) {
        if (!v->is_array())
            return fail("\"devices\" must be a list of \"front\" and \"back\"");
        // An empty list differs from a missing key: [] removes all cameras, while no key leaves
        // them as they are.
        out.devices.emplace();
        for (const auto& e : *v) {
            auto p = e.is_string() ? cameraPositionFromString(e.get<std::string>()) : std::nullopt;
            if (!p || *p == CameraPosition::Unspecified
                || std::find(out.devices->begin(), out.devices->end(), *p) != out.devices->end())
                return fail("\"devices\" must be a list of \"front\" and \"back\", each at most once");
            out.devices->push_back(*p);
        }
    }
    if (auto* v = core::member(d, "photo")) {
        // The file is decoded already here, so that a missing or unreadable picture is refused
        // before apply() has called any setter.
        if (!v->is_string() || !gfx::Image::fromFile(v->get<std::string>()))
            return fail("\"photo\" must name a readable JPEG or PNG file");
        out.photo = v->get<std::string>();
    }
    if (auto* v = core::member(d, "face")) {
        if (!v->is_string() || v->get<std::string>().empty())
            return fail("\"face\" must be a person's name");
        out.face = v->get<std::string>();
    }
    if (out.photo && out.face)
        return fail("\"photo\" and \"face\" exclude each other");
    if (auto* v = core::member(d, "orientation")) {
        // A value that is not text and an unknown name both end up as no value, and the check
        // below refuses both.
        out.orientation = v->is_string() ? deviceOrientationFromString(v->get<std::string>()) : std::nullopt;
        if (!out.orientation)
            return fail("unknown orientation (portrait, portraitUpsideDown, landscapeLeft, landscapeRight, faceUp, faceDown, unknown)");
    }
    // Pairs a key with the field it fills, so the four plain switches share one type check and one
    // error message.
    struct Flag {
        const char* key;
        std::optional<bool>* into;
    };
    for (Flag f : { Flag { "flash", &out.flash }, Flag { "pointsOfInterest", &out.pointsOfInterest },
             Flag { "lockFails", &out.lockFails }, Flag { "noImageData", &out.noImageData } }) {
        if (auto* v = core::member(d, f.key)) {
            if (!v->is_boolean())
                return fail("\"" + std::string(f.key) + "\" must be true or false");
            *f.into = v->get<bool>();
        }
    }
    if (auto* v = core::member(d, "faces")) {
        if (!v->is_array())
            return fail("\"faces\" must be a list of [x, y, width, height]");
        out.faces.emplace();
        for (const auto& e : *v) {
            if (!e.is_array() || e.size() != 4 || !std::all_of(e.begin(), e.end(), [](const core::Value& n) { return n.is_number(); }))
                return fail("\"faces\" must be a list of [x, y, width, height]");
            out.faces->push_back({ e[0].get<double>(), e[1].get<double>(), e[2].get<double>(), e[3].get<double>() });
        }
    }
    return out;
}
} // namespace

bool Camera::check(const core::Value& description, std::string* error)
{
    return parseCamera(description, error).has_value();
}

// Present keys go through the public setters one by one, each locking for itself, so the mutex
// must not be held here. The flags come before the devices, and new devices are made with them.
// Faces come last because they are an event for the sessions running at that moment, not a stored
// setting.
bool Camera::apply(const core::Value& description, std::string* error)
{
    auto d = parseCamera(description, error);
    if (!d)
        return false;
    if (d->access)
        setAccessGranted(*d->access);
    if (d->flash)
        setBackFlash(*d->flash);
    if (d->pointsOfInterest)
        setPointsOfInterest(*d->pointsOfInterest);
    if (d->devices)
        setDevices(*d->devices);
    if (d->photo && !usePhotoFile(*d->photo, error))
        return false;
    if (d->face)
        usePortrait(*d->face);
    if (d->orientation)
        setOrientation(*d->orientation);
    if (d->lockFails)
        setLockFails(*d->lockFails);
    if (d->noImageData)
        setNoImageData(*d->noImageData);
    if (d->faces)
        showFaces(*d->faces);
    return true;
}

bool Camera::accessGranted() const
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    return m_settings.access;
}

void Camera::setAccessGranted(bool granted)
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    m_settings.access = granted;
}

std::vector<std::shared_ptr<CaptureDevice>> Camera::devices() const
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    return m_settings.devices;
}

// The devices are made anew, even for a position that existed before: focus settings,
// configuration locks and observers do not carry over. An object the app kept from earlier is not
// reached by later flag changes.
void Camera::setDevices(const std::vector<CameraPosition>& positions)
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    m_settings.devices.clear();
    for (auto p : positions)
        m_settings.devices.push_back(makeDevice(p, m_settings));
}

std::shared_ptr<CaptureDevice> Camera::defaultVideoDevice() const
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    for (auto& d : m_settings.devices)
        if (d->position() == CameraPosition::Back)
            return d;
    return m_settings.devices.empty() ? nullptr : m_settings.devices.front();
}

void Camera::setBackFlash(bool has)
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    m_settings.backFlash = has;
    for (auto& d : m_settings.devices)
        if (d->position() == CameraPosition::Back) {
            std::lock_guard dl(d->m_mutex);
            d->m_hasFlash = has;
            // The mode must fall back with the flash, or the device would report a mode that
            // setFlashMode() refuses.
            if (!has)
                d->m_flash = FlashMode::Off;
        }
}

void Camera::setPointsOfInterest(bool supported)
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    m_settings.pointsOfInterest = supported;
    for (auto& d : m_settings.devices) {
        std::lock_guard dl(d->m_mutex);
        d->m_pointsOfInterest = supported;
    }
}

// Reading and decoding happen before the lock, so a bad file leaves the current picture untouched
// and slow file access does not hold up other callers.
bool Camera::usePhotoFile(const std::string& path, std::string* error)
{
    auto bytes = core::files::read(path);
    auto image = bytes ? gfx::Image::fromData(*bytes) : nullptr;
    if (!image) {
        if (error)
            *error = "cannot read the photo file \"" + path + "\" (JPEG or PNG)";
        return false;
    }
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    m_settings.file = path;
    // FF D8 is the marker a JPEG starts with. Such a file is delivered byte for byte; a PNG, which
    // starts with 89, is encoded once here, so repeated photos return the same bytes.
    bool jpeg = bytes->size() > 2 && static_cast<unsigned char>((*bytes)[0]) == 0xFF && static_cast<unsigned char>((*bytes)[1]) == 0xD8;
    m_settings.fileBytes = jpeg ? *bytes : image->jpegData(0.92);
    m_settings.fileImage = image;
    return true;
}

void Camera::usePortrait(const std::string& person)
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    m_settings.person = person;
    // All three file fields must go together: currentPicture() prefers the image, photoJpeg() the
    // bytes, and photoSource() goes by the path.
    m_settings.file.clear();
    m_settings.fileBytes.clear();
    m_settings.fileImage.reset();
}

std::string Camera::photoSource() const
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    return m_settings.file.empty() ? "face " + m_settings.person : "file " + m_settings.file;
}

// The name is copied out and the portrait drawn after the lock is released, so drawing does not
// block other users of the camera.
gfx::ImagePtr Camera::currentPicture() const
{
    std::string person;
    {
        std::lock_guard lock(m_mutex);
        checkHomeLocked();
        if (m_settings.fileImage)
            return m_settings.fileImage;
        person = m_settings.person;
    }
    return portrait(person);
}

// The inner block ends the lock before currentPicture() takes it again; the mutex is not
// recursive.
std::string Camera::photoJpeg() const
{
    {
        std::lock_guard lock(m_mutex);
        checkHomeLocked();
        if (!m_settings.fileBytes.empty())
            return m_settings.fileBytes;
    }
    return currentPicture()->jpegData(0.92);
}

void Camera::setNoImageData(bool none)
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    m_settings.noImageData = none;
}

bool Camera::noImageData() const
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    return m_settings.noImageData;
}

int Camera::photosTaken() const
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    return m_settings.photos;
}

void Camera::countPhoto()
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    ++m_settings.photos;
}

DeviceOrientation Camera::orientation() const
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    return m_settings.orientation;
}

void Camera::setOrientation(DeviceOrientation orientation)
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    m_settings.orientation = orientation;
}

void Camera::setLockFails(bool fails)
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    m_settings.lockFails = fails;
}

bool Camera::lockFails() const
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    return m_settings.lockFails;
}

void Camera::registerSession(const std::shared_ptr<CaptureSession>& session)
{
    std::lock_guard lock(m_mutex);
    // Sessions that no longer exist are dropped at each registration, which keeps the list from
    // growing with every session ever made.
    std::erase_if(m_sessions, [](const std::weak_ptr<CaptureSession>& s) { return s.expired(); });
    m_sessions.push_back(session);
}

// The faces are not remembered: a session started afterwards hears nothing of them. An empty list
// is delivered too and tells the app that no face is in view.
void Camera::showFaces(const std::vector<FaceBounds>& faces)
{
    std::vector<std::weak_ptr<MetadataOutput>> outputs;
    {
        std::lock_guard lock(m_mutex);
        for (auto& w : m_sessions) {
            auto s = w.lock();
            if (!s || !s->isRunning() || s->inputs().empty())
                continue;
            for (auto& o : s->outputs())
                if (auto m = std::dynamic_pointer_cast<MetadataOutput>(o))
                    outputs.push_back(m);
        }
    }
    for (auto& w : outputs)
        core::RunLoop::main().post([w, faces] {
            // Whether reports are on and a handler is set is decided on delivery, so an output
            // that is switched off or destroyed in the meantime stays silent.
            auto m = w.lock();
            if (m && m->reportsFaces() && m->onFaces)
                m->onFaces(faces);
        });
}

void Camera::setAdjustingFocus(bool adjusting)
{
    // defaultVideoDevice() has released the camera's mutex by the time the device is told. Without
    // cameras nothing happens.
    if (auto d = defaultVideoDevice())
        d->setAdjustingFocus(adjusting);
}

gfx::ImagePtr Camera::portrait(const std::string& person, int width, int height)
{
    // The face is drawn as an 8 x 8 grid of light and dark tiles chosen by the person's name over a
    // skin-toned oval: the tiles make faces of different people tell apart under any resizing or
    // JPEG quality, and the oval keeps the picture looking like a portrait.
    uint64_t bits = mixedHash(person);
    gfx::Painter p({ double(width), double(height) }, 1, true);
    // At the default 960 x 1280 a tile is 120 x 160 pixels.
    double cw = width / 8.0, ch = height / 8.0;
    for (int i = 0; i < 64; ++i) {
        // Bit 0 is the top left tile and the bits run row by row: bit 9 is column 1, row 1, at
        // (120, 160) in the default size.
        bool light = (bits >> i) & 1;
        gfx::Color c = light ? gfx::Color::rgb(222, 205, 186) : gfx::Color::rgb(64, 78, 104);
        // The extra pixel each way overlaps the next tiles, so fractional tile sizes leave no
        // gaps.
        p.fillRect({ (i % 8) * cw, (i / 8) * ch, cw + 1, ch + 1 }, c);
    }
    gfx::Rect face { width * 0.3, height * 0.25, width * 0.4, height * 0.5 };
    p.strokeEllipse(face, std::max(2.0, width / 160.0), gfx::Color::rgb(240, 200, 170));
    return p.finish();
}

} // namespace device
