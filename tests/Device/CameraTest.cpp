// The simulated cameras: inputs that fail without access or a device, the session's still photos
// and face reports, focus observation and configuration locks, driven the way tests, the --device
// JSON and scripts drive them.

#include "support/TestSupport.h"

#include "Platform/Core/Files.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Device/Camera.h"
#include "Platform/Device/Environment.h"
#include "Platform/UI/CameraCommands.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace kestro::testing;
using device::CameraPosition;

namespace {

// All tests share the one simulated camera and change its access, devices, photo source and faces,
// so each begins with a reset environment.
class CameraTest : public KestroTest {
protected:
    void SetUp() override
    {
        KestroTest::SetUp();
        device::Environment::current().reset();
    }
    static device::Camera& camera() { return device::Camera::current(); }
    static void idle() { core::RunLoop::main().runUntilIdle(); }

    // A running session on the front camera with a still output and a face-reporting metadata output.
    struct Rig {
        std::shared_ptr<device::CaptureSession> session;
        std::shared_ptr<device::StillImageOutput> still;
        std::shared_ptr<device::MetadataOutput> metadata;
        // Holds one entry for each call of onFaces, so a test can tell how many reports came apart
        // from how many faces each one held.
        std::vector<std::vector<device::FaceBounds>> faceBatches;
    };
    // The rig lives on the heap because onFaces keeps its plain address: returning the pointer
    // moves the ownership but not the rig. The callback does not own the rig, so the rig has to
    // live until pending face reports have run.
    static std::unique_ptr<Rig> makeRig(CameraPosition position = CameraPosition::Front)
    {
        auto rig = std::make_unique<Rig>();
        rig->session = device::CaptureSession::create();
        // Creating an input needs access and a device, so a test that denies access or removes
        // cameras has to do so after building its rig if it wants a working session.
        for (auto& d : camera().devices())
            if (d->position() == position)
                rig->session->addInput(device::CaptureDeviceInput::create(d));
        rig->still = device::StillImageOutput::create();
        rig->session->addOutput(rig->still);
        rig->metadata = device::MetadataOutput::create();
        rig->session->addOutput(rig->metadata);
        rig->metadata->setReportsFaces(true);
        rig->metadata->onFaces = [r = rig.get()](const std::vector<device::FaceBounds>& f) { r->faceBatches.push_back(f); };
        rig->session->startRunning();
        return rig;
    }
    // The two layers of the result mean different things. An empty outer value says that the
    // callback has not run; an empty inner one says that it ran but brought no photo.
    static std::optional<std::optional<std::string>> capture(Rig& rig)
    {
        std::optional<std::optional<std::string>> got;
        // The callback writes to a local variable through a reference, so it has to run before
        // this function returns. The idle() below sees to that.
        rig.still->captureStillImage([&](std::optional<std::string> jpeg) { got = std::move(jpeg); });
        EXPECT_FALSE(got.has_value()) << "a photo must arrive later, not during the call";
        idle();
        return got;
    }
};

TEST_F(CameraTest, InputsFailWithoutAccessOrWithoutTheCamera)
{
    struct Case {
        const char* name;
        bool access;
        std::vector<CameraPosition> devices;
        bool frontInput;
    } cases[] = {
        { "granted, both cameras", true, { CameraPosition::Front, CameraPosition::Back }, true },
        { "denied", false, { CameraPosition::Front, CameraPosition::Back }, false },
        { "no front camera", true, { CameraPosition::Back }, false },
        { "no camera at all", true, {}, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh camera, otherwise the denied access of the second would
        // carry over into the third.
        camera().reset();
        camera().setAccessGranted(c.access);
        camera().setDevices(c.devices);
        // Stays null when the list has no front camera. It is passed on as it is, since creating
        // an input has to answer a missing device with null and a reason instead of failing.
        std::shared_ptr<device::CaptureDevice> front;
        for (auto& d : camera().devices())
            if (d->position() == CameraPosition::Front)
                front = d;
        std::string why;
        auto input = device::CaptureDeviceInput::create(front, &why);
        EXPECT_EQ(input != nullptr, c.frontInput);
        // A reason is written exactly when no input comes back, so callers may rely on either
        // sign.
        EXPECT_EQ(why.empty(), c.frontInput);
        // The platform's default camera is the back one when there is one.
        auto def = camera().defaultVideoDevice();
        // The denied case also expects a default camera: refused access stops the creation of an
        // input but does not hide the devices.
        if (c.devices.empty())
            EXPECT_EQ(def, nullptr);
        else
            EXPECT_EQ(def->position(), CameraPosition::Back);
    }
}

TEST_F(CameraTest, StillPhotosArriveLaterWithWhatTheCameraSeesOrNothing)
{
    auto rig = makeRig();
    ASSERT_TRUE(rig->still->hasVideoConnection());

    camera().usePortrait("alice");
    auto alice = capture(*rig);
    // Checks both layers in turn: the callback has run, and it brought data. Only then may the
    // photo be read with two dereferences.
    ASSERT_TRUE(alice && *alice);
    auto image = gfx::Image::fromData(**alice);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 960);
    EXPECT_EQ(image->pixelHeight(), 1280);
    // The arrow reaches through the outer layer, and value() throws if the inner one is empty, so
    // a missing photo fails the test instead of being compared.
    EXPECT_EQ(capture(*rig)->value(), **alice) << "the same person must give the same photo";
    camera().usePortrait("bob");
    EXPECT_NE(capture(*rig)->value(), **alice);

    // A photo file is delivered as its own bytes.
    TempDir dir;
    auto path = (dir.path() / "me.jpg").string();
    // Drawn at 120 by 160, unlike the 960 by 1280 of a generated photo. Equal bytes therefore show
    // that the file was neither rescaled nor encoded again.
    std::string bytes = device::Camera::portrait("carol", 120, 160)->jpegData(0.5);
    ASSERT_TRUE(core::files::writeAtomically(path, bytes));
    ASSERT_TRUE(camera().usePhotoFile(path));
    EXPECT_EQ(capture(*rig)->value(), bytes);
    EXPECT_FALSE(camera().usePhotoFile((dir.path() / "missing.jpg").string()));
    EXPECT_EQ(camera().photoSource(), "file " + path) << "a failed file must keep the last source";

    // The callback still comes, but without data. This is a different failure from having no
    // connection: the session is running and has its input.
    camera().setNoImageData(true);
    EXPECT_FALSE(capture(*rig)->has_value());
    camera().setNoImageData(false);
    rig->session->stopRunning();
    EXPECT_FALSE(capture(*rig)->has_value()) << "a stopped session takes no photo";

    // The session is running but has no input, so the output has no video connection.
    auto bare = device::StillImageOutput::create();
    auto empty = device::CaptureSession::create();
    empty->addOutput(bare);
    empty->startRunning();
    EXPECT_FALSE(bare->hasVideoConnection());
    std::optional<std::optional<std::string>> got;
    bare->captureStillImage([&](std::optional<std::string> jpeg) { got = std::move(jpeg); });
    idle();
    // Even a capture that cannot succeed must call back, or a caller waiting for the photo would
    // wait forever.
    ASSERT_TRUE(got);
    EXPECT_FALSE(got->has_value());
}

TEST_F(CameraTest, FacesReachOnlyRunningSessionsThatAskForThem)
{
    // The three rigs are built alike and then differ in one point each: the first is left as it
    // is, the second does not ask for faces, and the third has a stopped session.
    auto rig = makeRig();
    auto quiet = makeRig();
    quiet->metadata->setReportsFaces(false);
    auto stopped = makeRig();
    stopped->session->stopRunning();

    camera().showFaces({ { 0.2, 0.3, 0.4, 0.25 }, { 0.6, 0.1, 0.1, 0.1 } });
    EXPECT_TRUE(rig->faceBatches.empty()) << "faces are reported on the main loop";
    idle();
    // Both faces were shown in one call, so they arrive as one batch of two and not as two
    // batches.
    ASSERT_EQ(rig->faceBatches.size(), 1u);
    EXPECT_EQ(rig->faceBatches[0], (std::vector<device::FaceBounds> { { 0.2, 0.3, 0.4, 0.25 }, { 0.6, 0.1, 0.1, 0.1 } }));
    EXPECT_TRUE(quiet->faceBatches.empty());
    EXPECT_TRUE(stopped->faceBatches.empty());
}

TEST_F(CameraTest, SettingsChangeOnlyUnderALockAndFocusChangesAreHeard)
{
    auto back = camera().defaultVideoDevice();
    ASSERT_TRUE(back);
    // The same setter with the same point succeeds a few lines further down, so the missing lock
    // is the only reason for the exception.
    EXPECT_THROW(back->setFocusPointOfInterest({ 0.2, 0.8 }), std::logic_error);
    ASSERT_TRUE(back->lockForConfiguration());
    back->setFocusMode(device::FocusMode::AutoFocus);
    back->setFocusPointOfInterest({ 0.2, 0.8 });
    back->setFlashMode(device::FlashMode::Auto);
    back->unlockForConfiguration();
    EXPECT_EQ(back->focusPointOfInterest(), (gfx::Point { 0.2, 0.8 }));
    EXPECT_EQ(back->flashMode(), device::FlashMode::Auto);

    // The front camera has no flash.
    auto front = camera().devices().front();
    ASSERT_EQ(front->position(), CameraPosition::Front);
    EXPECT_FALSE(front->hasFlash());
    ASSERT_TRUE(front->lockForConfiguration());
    // The lock is held here, so this refusal is about the flash. std::invalid_argument is derived
    // from std::logic_error, and expecting the narrower type keeps it apart from a plain
    // std::logic_error like the one accepted for a missing lock.
    EXPECT_THROW(front->setFlashMode(device::FlashMode::On), std::invalid_argument);
    front->unlockForConfiguration();

    // The back camera was unlocked above, so the failure comes from this switch and not from a
    // lock still held.
    camera().setLockFails(true);
    std::string why;
    EXPECT_FALSE(back->lockForConfiguration(&why));
    EXPECT_FALSE(why.empty());
    camera().setLockFails(false);

    std::vector<std::pair<bool, bool>> heard;
    // The observer gets the new value first and the previous one second, so the start of focusing
    // is heard as true, false and its end as false, true.
    int token = back->addFocusObserver([&](bool now, bool before) { heard.emplace_back(now, before); });
    camera().setAdjustingFocus(true);
    // Setting the same value again is no change and must not be heard, which is why only one pair
    // with true in front is expected.
    camera().setAdjustingFocus(true);
    idle();
    camera().setAdjustingFocus(false);
    idle();
    EXPECT_EQ(heard, (std::vector<std::pair<bool, bool>> { { true, false }, { false, true } }));
    back->removeFocusObserver(token);
    // Focusing had ended, so this is a real change. Only the removed observer explains why the
    // count stays at 2.
    camera().setAdjustingFocus(true);
    idle();
    EXPECT_EQ(heard.size(), 2u);
}

TEST_F(CameraTest, DeviceDescriptionsApplyWholeOrNotAtAll)
{
    std::string why;
    ASSERT_TRUE(device::Environment::current().apply(
        *core::parseJson(R"({"camera": {"access": "denied", "devices": ["front"], "face": "dan", "orientation": "landscapeLeft"}})"), &why))
        << why;
    EXPECT_FALSE(camera().accessGranted());
    // The description names only the front camera, so the list is replaced, not added to.
    ASSERT_EQ(camera().devices().size(), 1u);
    EXPECT_EQ(camera().photoSource(), "face dan");
    EXPECT_EQ(camera().orientation(), device::DeviceOrientation::LandscapeLeft);

    // The entries cover unknown words, a repeated camera, a missing file, a face with three
    // numbers and an unknown key. In the last one the camera part is valid and the mistake sits in
    // "screen", so it shows that checking spans the whole description before anything is applied.
    const char* bad[] = {
        R"({"camera": {"access": "maybe"}})",
        R"({"camera": {"devices": ["front", "front"]}})",
        R"({"camera": {"devices": ["side"]}})",
        R"({"camera": {"photo": "/no/such/file.jpg"}})",
        R"({"camera": {"face": "x", "photo": "/no/such/file.jpg"}})",
        R"({"camera": {"orientation": "sideways"}})",
        R"({"camera": {"faces": [[0.1, 0.2, 0.3]]}})",
        R"({"camera": {"lens": "wide"}})",
        R"({"camera": "on"})",
        R"({"camera": {"access": "granted"}, "screen": "big"})",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        why.clear();
        EXPECT_FALSE(device::Environment::current().apply(*core::parseJson(text), &why));
        EXPECT_FALSE(why.empty());
        // Access was denied by the accepted description, so "access": "granted" from the last
        // entry would show here if it were applied.
        EXPECT_FALSE(camera().accessGranted()) << "a rejected description must change nothing";
        EXPECT_EQ(camera().devices().size(), 1u);
    }
}

TEST_F(CameraTest, ScriptCommandsSteerTheCamera)
{
    // Built before the commands run, while the camera still has its starting access and devices,
    // so the session has its front input when "faces" is reached.
    auto rig = makeRig();
    // The lines run in order on one camera and their effects add up: "allow" undoes "deny" before
    // the rest. The wrong lines come last, so what they must leave alone has been set by then.
    struct Case {
        const char* line;
        bool ok;
    } cases[] = {
        { "deny", true }, { "allow", true }, { "face erin", true }, { "orientation faceUp", true },
        { "faces 0.1,0.2,0.3,0.4 0.5,0.5,0.1,0.1", true }, { "focus start", true }, { "nodata on", true },
        { "devices back front", true }, { "lock fail", true },
        { "", false }, { "face", false }, { "orientation up", false }, { "faces 0.1,0.2,0.3", false },
        { "faces 0.1,0.2,0.3,x", false }, { "devices front front", false }, { "focus", false }, { "photo /no/such.jpg", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::ostringstream out;
        std::string error;
        EXPECT_EQ(ui::runCameraCommand(c.line, out, error), c.ok);
        EXPECT_EQ(error.empty(), c.ok) << error;
    }
    // These values were set before the refused lines ran. The photo source has thus survived
    // "photo /no/such.jpg", and the orientation has survived "orientation up".
    EXPECT_EQ(camera().photoSource(), "face erin");
    EXPECT_EQ(camera().orientation(), device::DeviceOrientation::FaceUp);
    EXPECT_TRUE(camera().noImageData());
    EXPECT_TRUE(camera().lockFails());
    EXPECT_EQ(camera().devices().front()->position(), CameraPosition::Back);
    // No idle() comes before this check, as the command runs the loop itself. The two malformed
    // "faces" lines must not have added a batch.
    ASSERT_EQ(rig->faceBatches.size(), 1u) << "the command's faces are reported before it returns";
    EXPECT_EQ(rig->faceBatches[0].size(), 2u);

    std::ostringstream status;
    std::string error;
    ASSERT_TRUE(ui::runCameraCommand("status", status, error));
    // The order is the one given by "devices back front", which the later "devices front front"
    // must not have replaced.
    EXPECT_NE(status.str().find("devices back front"), std::string::npos) << status.str();
    EXPECT_NE(status.str().find("photo face erin"), std::string::npos) << status.str();
}

} // namespace
