#pragma once
// The face screen. Verification (style 1, opened by the lesson sign-in): the user takes a photo with
// the front camera and verifies it against the enrolled face group; the screen closes and tells its
// delegate whether the face matched. Enrolment (any other style; the device binding uses 2): the user
// registers a face (a new face group), verifies it twice with new photos, and binds the group to the
// account with "Member_Update_Face" (SessionService::bindFace, which keeps it as the session record's
// "face_id" even when the screen has gone); the delegate then gets the group id and the screen closes.
// Every photo goes to the face service through the shared face client, which hands an answer to the
// screen it serves when the answer comes: while one face screen waits for the service (even one the
// student has left, which then ignores the answer), another sends nothing and says so, so that no
// screen takes another's answer for its own photo.

#include "App/CPBaseViewController.h"
#include "Class/UI/Study/DJCameraManager.h"
#include "Class/UI/Study/StudyRoutes.h"
#include "Platform/Services/FaceRequest.h"

#include <memory>
#include <string>

namespace kestro {

class DJCameraViewController : public CPBaseViewController,
                               public DJCameraManagerDelegate,
                               public face::FaceRequestDelegate {
public:
    static constexpr int kStyleVerify = 1;
    static constexpr int kStyleEnrol = 2;

    // Tags of the action buttons.
    static constexpr int kTagRetake = 0;
    static constexpr int kTagUseOrVerify = 1;
    static constexpr int kTagStartAgain = 2;
    static constexpr int kTagFirstVerify = 3;
    static constexpr int kTagSecondVerify = 5;
    static constexpr int kTagBind = 6;

    int style = kStyleVerify;
    std::weak_ptr<DJCameraViewControllerDelegate> delegate;

    DJCameraViewController();
    ~DJCameraViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void layoutNavigationBar() override;
    void clickLeftBarButton() override;
    void touchesBegan(const ui::Touch& touch) override;

    // The action of both action buttons, by the button's tag.
    void btnClick(ui::Button& button);
    void changeBtnStyle(int buttonStyle);
    void setNaviTitle(const std::string& title);
    void updateFaceImage(const std::string& reply);
    void praseRegResult(const core::Value& reply);
    void praseVerifyResult(const core::Value& reply);
    void praseDetectResult(const core::Value&) { }
    void praseAlignResult(const core::Value&) { }
    void showResultInfo(const std::string& message);
    void requestUserUpdateFaceWithKey(const std::string& gid);

    // Face client.
    void onEvent(int event, const core::Value& bundle) override;
    void onData(const std::string& chunk) override;
    void onCompleted(const face::FaceError& error) override;
    // Camera.
    void cameraDidStareFocus() override;
    void cameraDidFinishFocus() override;

    int step() const { return m_step; }
    const std::string& userPk() const { return m_userPk; }
    const std::shared_ptr<DJCameraManager>& manager() const { return m_manager; }
    const std::shared_ptr<ui::View>& pickView() const { return m_pickView; }
    const std::shared_ptr<ui::Button>& pickButton() const { return m_pickButton; }
    const std::shared_ptr<ui::Button>& leftBtn() const { return m_leftBtn; }
    const std::shared_ptr<ui::Button>& rightBtn() const { return m_rightBtn; }
    const ui::ImagePtr& selectedImage() const { return m_selectedImage; }
    const std::shared_ptr<ui::ImageView>& imgToUse() const { return m_imgToUse; }

    // Builders the layout does not use (flash, camera switch, dismiss).
    std::shared_ptr<ui::Button> initFlashButton();
    std::shared_ptr<ui::Button> initCameraFontOrBackButton();
    std::shared_ptr<ui::Button> initDismissButton();

private:
    bool isVerifyStyle() const { return style == kStyleVerify; }
    void initLayout();
    void initPickButton();
    std::shared_ptr<ui::Button> buildButton(const ui::Rect& frame, const std::string& normalImgStr,
        const std::string& highlightImgStr, const std::string& selectedImgStr, const std::shared_ptr<ui::View>& parentView);
    std::shared_ptr<ui::Button> actionButton(const ui::Rect& frame, int tag, const std::string& titleKey);
    void takePhoto();
    void removePhoto();
    // Sends the photo with the parameters of a registration or a verification against `gid`.
    void sendFaceRequest(bool registration, const std::string& gid);
    void close();
    void answerResult(int result);
    // Makes this screen the face client's delegate, unless another face screen waits for its answer.
    bool takeFaceClient();
    std::shared_ptr<DJCameraViewController> self();

    int m_step = 1;
    std::string m_userPk;
    std::shared_ptr<DJCameraManager> m_manager;
    std::shared_ptr<ui::View> m_pickView;
    std::shared_ptr<ui::Button> m_pickButton;
    std::shared_ptr<ui::Button> m_leftBtn;
    std::shared_ptr<ui::Button> m_rightBtn;
    ui::ImagePtr m_selectedImage;
    std::shared_ptr<ui::ImageView> m_imgToUse;
    std::string m_resultStings;
    bool m_requestOut = false;
    // This screen, held while its photo is with the face service: the answer comes here, whether
    // or not the student is still on the screen.
    std::shared_ptr<DJCameraViewController> m_asking;
    bool m_answered = false;
};

} // namespace kestro
