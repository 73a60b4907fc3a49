#pragma once
// The face screen the sign-in (style 1, verification) and the face binding (style 2, enrolment)
// open, answering their delegate. Until the camera is built this stand-in shows its title and that
// the camera is not available, and a second after it appears (or when the user goes back) it leaves
// and answers once: no match for a verification, no face group for an enrolment. Every caller goes
// through this class, so the camera screen replaces it in one place.

#include "App/CPBaseViewController.h"
#include "Platform/Core/RunLoop.h"

#include <memory>
#include <string>

namespace kestro {

class DJCameraViewControllerDelegate {
public:
    virtual ~DJCameraViewControllerDelegate() = default;
    // Verification: non-zero when the face matches the enrolled face.
    virtual void sendResult(int result) { (void)result; }
    // Enrolment: the face group id of the enrolled face.
    virtual void sendGid(const std::string& gid) { (void)gid; }
};

class DJCameraViewController : public CPBaseViewController {
public:
    static constexpr int kStyleVerify = 1;
    static constexpr int kStyleEnrol = 2;
    // How long the stand-in stays before it answers.
    static constexpr double kAnswerDelay = 1.0;

    int style = kStyleVerify;
    std::weak_ptr<DJCameraViewControllerDelegate> delegate;

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void layoutNavigationBar() override;
    void clickLeftBarButton() override;

private:
    // Leaves the screen and answers the delegate, once.
    void finish();
    bool m_answered = false;
    core::TimerRef m_timer;
};

} // namespace kestro
