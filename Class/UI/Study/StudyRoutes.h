#pragma once
// The study screens other parts of the app open, and what those screens tell the screen that opened
// them.

#include <memory>
#include <string>

namespace ui {
class ViewController;
}

namespace kestro {

// Told by the face screen.
class DJCameraViewControllerDelegate {
public:
    virtual ~DJCameraViewControllerDelegate() = default;
    // Verification: 1 when the face matches the enrolled face, 0 when it does not, kNoFaceEnrolled
    // when there is no enrolled face to compare with (the camera has told the user so).
    static constexpr int kNoFaceEnrolled = 2;
    virtual void sendResult(int result) { (void)result; }
    // Enrolment: the face group id bound to the account.
    virtual void sendGid(const std::string& gid) { (void)gid; }
};

namespace study_routes {

// Enrolling the user's face; the delegate hears the face group bound to the account.
std::shared_ptr<ui::ViewController> faceEnrolment(std::weak_ptr<DJCameraViewControllerDelegate> delegate);

} // namespace study_routes

} // namespace kestro
