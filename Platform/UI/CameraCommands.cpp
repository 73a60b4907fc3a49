/*
 * Turns the words of a "camera" script command into calls on the current camera object.
 * runCameraCommand() splits the text and picks a branch by the first word and, where the form is
 * fixed, the word count; a malformed command sets the error and returns false. Lists are read in
 * full before they are applied, and a command that succeeds lets the main run loop go idle before
 * it returns.
 */
#include "Platform/UI/CameraCommands.h"

#include "Platform/Core/RunLoop.h"
#include "Platform/Device/Camera.h"

#include <charconv>

namespace ui {

namespace {

constexpr const char* kCameraUsage
    = "camera allow|deny | devices [front] [back] | face NAME | photo FILE | nodata on|off | orientation O"
      " | faces X,Y,W,H... | focus start|end | lock ok|fail | status";

// Reads four numbers such as "10,20,30,40"; `out` is written only when all of them are good.
bool parseFace(const std::string& word, device::FaceBounds& out)
{
    double v[4];
    size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        size_t end = word.find(',', pos);
        std::string part = word.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        auto [p, ec] = std::from_chars(part.data(), part.data() + part.size(), v[i]);
        // The number must use up its whole part, so "12px" and an empty part are refused.
        if (part.empty() || ec != std::errc() || p != part.data() + part.size())
            return false;
        // A comma must follow the first three numbers and not the fourth, which refuses both
        // "1,2,3" and "1,2,3,4,5".
        if ((i < 3) != (end != std::string::npos))
            return false;
        // After the fourth number `end` is npos and this wraps to 0, which the finished loop no
        // longer reads.
        pos = end + 1;
    }
    out = { v[0], v[1], v[2], v[3] };
    return true;
}

} // namespace

bool runCameraCommand(const std::string& args, std::ostream& out, std::string& error)
{
    auto words = splitScriptWords(args);
    auto& camera = device::Camera::current();
    auto usage = [&] {
        error = kCameraUsage;
        return false;
    };
    if (words.empty())
        return usage();
    const std::string& what = words[0];
    size_t n = words.size();
    if ((what == "allow" || what == "deny") && n == 1) {
        camera.setAccessGranted(what == "allow");
    } else if (what == "devices") {
        // Gathered first, so a bad word leaves the camera's devices as they were. No words at all
        // gives an empty list, a phone without cameras.
        std::vector<device::CameraPosition> positions;
        for (size_t i = 1; i < n; ++i) {
            auto p = device::cameraPositionFromString(words[i]);
            if (!p || *p == device::CameraPosition::Unspecified
                || std::find(positions.begin(), positions.end(), *p) != positions.end()) {
                error = "camera devices takes front and back, each at most once, not \"" + words[i] + "\"";
                return false;
            }
            positions.push_back(*p);
        }
        camera.setDevices(positions);
    } else if (what == "face" && n == 2) {
        camera.usePortrait(words[1]);
    } else if (what == "photo" && n == 2) {
        // The camera is handed `error`, so no message is set here when the file is refused.
        if (!camera.usePhotoFile(words[1], &error))
            return false;
    } else if (what == "nodata" && n == 2 && (words[1] == "on" || words[1] == "off")) {
        camera.setNoImageData(words[1] == "on");
    } else if (what == "lock" && n == 2 && (words[1] == "ok" || words[1] == "fail")) {
        camera.setLockFails(words[1] == "fail");
    } else if (what == "orientation" && n == 2) {
        auto o = device::deviceOrientationFromString(words[1]);
        if (!o) {
            error = "camera orientation takes portrait, portraitUpsideDown, landscapeLeft, landscapeRight, faceUp, "
                    "faceDown or unknown, not \"" + words[1] + "\"";
            return false;
        }
        camera.setOrientation(*o);
    } else if (what == "faces") {
        // As with devices, one bad face changes nothing; "camera faces" alone passes an empty
        // list.
        std::vector<device::FaceBounds> faces;
        for (size_t i = 1; i < n; ++i) {
            device::FaceBounds f;
            if (!parseFace(words[i], f)) {
                error = "camera faces takes X,Y,W,H (four numbers parted by commas), not \"" + words[i] + "\"";
                return false;
            }
            faces.push_back(f);
        }
        camera.showFaces(faces);
    } else if (what == "focus" && n == 2 && (words[1] == "start" || words[1] == "end")) {
        camera.setAdjustingFocus(words[1] == "start");
    } else if (what == "status" && n == 1) {
        out << "access " << (camera.accessGranted() ? "granted" : "denied") << "\n";
        out << "devices";
        for (auto& d : camera.devices())
            out << " " << device::toString(d->position());
        out << "\n" << "photo " << camera.photoSource() << "\n";
        out << "orientation " << device::toString(camera.orientation()) << "\n";
        out << "photos taken " << camera.photosTaken() << "\n";
    } else {
        return usage();
    }
    // Work queued on the main loop runs before the script goes on. Failed commands return earlier
    // and skip this.
    core::RunLoop::main().runUntilIdle();
    return true;
}

void addCameraCommands(ScriptRunner& runner)
{
    runner.addCommand(
        "camera", [](const std::string& args, std::ostream& out, std::string& error) { return runCameraCommand(args, out, error); },
        "set the phone's cameras, what they see and the app's access to them", kCameraUsage);
}

} // namespace ui
