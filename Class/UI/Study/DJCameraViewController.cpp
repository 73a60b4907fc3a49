/*
 * Drives the face screen: a live preview, a photo taken from it, a request to the face service and
 * whatever its reply leads to. In verify style one photo is compared with the stored face id and
 * the delegate gets a single result; otherwise the user enrols a face, verifies it twice and then
 * binds it to the account, with m_step and the button tags holding the progress. A photo goes from
 * takePhoto through btnClick to sendFaceRequest, and the reply is gathered in onData, then handled
 * from onCompleted by the method matching its kind. The face client is shared between screens and
 * has one delegate, so it must be claimed with takeFaceClient before each request.
 */
#include "Class/UI/Study/DJCameraViewController.h"

#include "Class/App/ScreenRegistry.h"
#include "Class/Category/DJBlock.h"
#include "Class/Category/UIImageExtensions.h"
#include "Class/Service/AppConfig.h"
#include "Class/Service/CPHttpManager.h"
#include "Class/Service/LoginUserInfo.h"
#include "Class/Service/SessionService.h"
#include "Class/Service/UserDefaultsKeys.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/Log.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Net/HttpClient.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/NavigationController.h"

namespace kestro {

namespace {
constexpr double kLongToast = 3.0;
constexpr const char* kWaitTime = "3000";

// Why a face request failed, in the app's words: the client's own description is the transport's
// (or the service's) English and is only logged.
std::string faceFailureText(int code)
{
    switch (code) {
    case net::kNotConnected:
        return core::L("CP_FACE_NONETWORK");
    case net::kTimedOut:
        return core::L("CP_FACE_NOANSWER");
    default:
        return core::L("CP_FACE_SERVICEFAIL");
    }
}
} // namespace

DJCameraViewController::DJCameraViewController() = default;

// The manager is created in viewDidLoad, so a screen destroyed before its view loaded has nothing
// to stop.
DJCameraViewController::~DJCameraViewController()
{
    if (m_manager)
        m_manager->stopRunning();
}

void DJCameraViewController::layoutNavigationBar()
{
    setNaviTitle(core::L(isVerifyStyle() ? "CP_VERIFY" : "CP_BTN_REGISTER"));
    showBackButton();
}

void DJCameraViewController::setNaviTitle(const std::string& title)
{
    titleLabel()->setText(title);
}

void DJCameraViewController::viewDidLoad()
{
    CPBaseViewController::viewDidLoad();
    // The configuration may still be absent here; sendFaceRequest applies it again before each
    // request.
    if (auto config = AppConfig::current())
        face::FaceRequest::shared().configure(config->faceServiceURL, config->faceAppKey);
    // The result can be ignored: if another screen is still waiting for its reply, sendFaceRequest
    // tries again when there is a photo to send.
    takeFaceClient();
    m_step = 1;
    // Read once and sent as auth_id with each request from this screen.
    m_userPk = LoginUserInfo::text("pk_user");
    initLayout();
}

// Stacks the views from back to front. The shutter reaches 40 points up into the preview area, so
// it has to be added after m_pickView to be drawn over it and get its taps.
void DJCameraViewController::initLayout()
{
    double W = screenWidth(), H = screenHeight();
    auto hint = ui::make<ui::Label>(ui::Rect { 0, 64, W, 30 });
    hint->setText(core::L("CP_SYSTEM_VERIFY"));
    hint->font = ui::Font::system(14);
    hint->textAlignment = ui::TextAlignment::Center;
    hint->textColor = ui::Color::black();
    view()->addSubview(hint);

    view()->setBackgroundColor(ui::Color::white());
    // Fills the space between the hint, which ends at 64 + 30 = 94, and the action buttons, which
    // start at H - 64. On a 320 by 568 screen it is 310 by 410, from y 94 to 504.
    m_pickView = ui::make<ui::View>(ui::Rect { 5, 94, W - 10, H - 158 });
    m_pickView->layer().masksToBounds = true;
    view()->addSubview(m_pickView);

    initPickButton();
    m_leftBtn = actionButton({ 25, H - 64, 64, 64 }, kTagRetake, "CP_REMAKE");
    m_rightBtn = actionButton({ W - 89, H - 64, 64, 64 }, kTagUseOrVerify, isVerifyStyle() ? "CP_VERIFY" : "CP_USE");

    auto self = core::sharedFrom(*this);
    m_manager = DJCameraManager::create();
    // The manager keeps its delegate weakly, so the screen can own the manager without the two
    // keeping each other alive.
    m_manager->delegate = std::static_pointer_cast<DJCameraManagerDelegate>(self);
    m_manager->canFaceRecognition = true;
    m_manager->faceRecognitonCallBack = [](const ui::Rect& frame) {
        core::log::debug("camera", "face marker at " + std::to_string(frame.origin.x) + "," + std::to_string(frame.origin.y));
    };
    m_manager->configureWithParentLayer(m_pickView);
}

// Builds a bottom button, hidden until there is a photo to act on. The handler passes the button
// itself and btnClick reads its tag at the time of the tap, so a later setTag is enough to give
// the button another action.
std::shared_ptr<ui::Button> DJCameraViewController::actionButton(const ui::Rect& frame, int tag, const std::string& titleKey)
{
    auto b = ui::Button::create(ui::ButtonType::Custom);
    b->setFrame(frame);
    b->setTag(tag);
    b->setTitle(core::L(titleKey), ui::StateNormal);
    b->setTitleColor(ui::Color::black(), ui::StateNormal);
    b->setTitleColor(ui::Color::black(), ui::StateSelected);
    b->setHidden(true);
    b->addTarget(ui::weakly(*this, [](DJCameraViewController& s, ui::Control& sender) {
        s.btnClick(static_cast<ui::Button&>(sender));
    }),
        ui::TouchUpInside);
    view()->addSubview(b);
    return b;
}

void DJCameraViewController::initPickButton()
{
    double W = screenWidth(), H = screenHeight();
    m_pickButton = buildButton({ (W - 80) / 2, H - 104, 80, 80 }, "xj.png", "xj.png", "", view());
    m_pickButton->accessibilityIdentifier = "shutter";
    addActionBlock(*m_pickButton, ui::weakly(*this, [](DJCameraViewController& s, ui::Control&) { s.takePhoto(); }),
        ui::TouchUpInside);
}

// An empty image name leaves that state without an image of its own, and with a null parent the
// button is returned without being added to a view.
std::shared_ptr<ui::Button> DJCameraViewController::buildButton(const ui::Rect& frame, const std::string& normalImgStr,
    const std::string& highlightImgStr, const std::string& selectedImgStr, const std::shared_ptr<ui::View>& parentView)
{
    auto b = ui::Button::create(ui::ButtonType::Custom);
    b->setFrame(frame);
    if (!normalImgStr.empty())
        b->setImage(ui::Image::named(normalImgStr), ui::StateNormal);
    if (!highlightImgStr.empty())
        b->setImage(ui::Image::named(highlightImgStr), ui::StateHighlighted);
    if (!selectedImgStr.empty())
        b->setImage(ui::Image::named(selectedImgStr), ui::StateSelected);
    if (parentView)
        parentView->addSubview(b);
    return b;
}

std::shared_ptr<ui::Button> DJCameraViewController::initFlashButton()
{
    double W = screenWidth();
    auto b = buildButton({ 5, W + 125, 40, 40 }, "flashing_off.png", "", "", view());
    addActionBlock(*b, ui::weakly(*this, [](DJCameraViewController& s, ui::Control& sender) {
        s.m_manager->switchFlashMode(core::sharedFrom<ui::Button>(sender));
    }),
        ui::TouchUpInside);
    return b;
}

std::shared_ptr<ui::Button> DJCameraViewController::initCameraFontOrBackButton()
{
    double W = screenWidth();
    auto b = buildButton({ 50, W + 125, 40, 40 }, "switch_camera.png", "", "", view());
    addActionBlock(*b, ui::weakly(*this, [](DJCameraViewController& s, ui::Control& sender) {
        auto button = core::sharedFrom<ui::Button>(sender);
        // Disabled until the manager reports the switch done, so a second tap can't start another
        // switch while one is under way. The selected state is flipped first because it is what
        // tells the manager which camera to use.
        button->setEnabled(false);
        button->setSelected(!button->isSelected());
        s.m_manager->switchCamera(button->isSelected(), ui::weakly(button, [](ui::Button& b) { b.setEnabled(true); }));
    }),
        ui::TouchUpInside);
    return b;
}

std::shared_ptr<ui::Button> DJCameraViewController::initDismissButton()
{
    double W = screenWidth(), H = screenHeight();
    auto b = ui::Button::create(ui::ButtonType::Custom);
    // Centres the 22 point high button in the strip from W + 120 down to the bottom edge. With W
    // 320 and H 568 the strip starts at 440, half of it is 64, and y becomes 493, so the button's
    // middle is at 504.
    b->setFrame({ 30, W + 120 + (H - W - 120) / 2 - 11, 40, 22 });
    b->setTitle(std::string("取消"), ui::StateNormal);
    b->setTitleColor(ui::Color::white(), ui::StateNormal);
    view()->addSubview(b);
    addActionBlock(*b, ui::weakly(*this, [](DJCameraViewController& s, ui::Control&) {
        // This acts when the screen was presented; a screen pushed on a navigation controller
        // leaves through close() instead.
        if (s.presentingViewController())
            s.dismissViewController(true);
    }),
        ui::TouchUpInside);
    return b;
}

void DJCameraViewController::viewWillAppear(bool animated)
{
    CPBaseViewController::viewWillAppear(animated);
    // Pairs with viewWillDisappear, so the camera runs while the screen shows and is stopped while
    // another screen covers it.
    if (m_manager && !m_manager->isRunning())
        m_manager->startRunning();
}

void DJCameraViewController::viewWillDisappear(bool animated)
{
    CPBaseViewController::viewWillDisappear(animated);
    if (m_manager && m_manager->isRunning())
        m_manager->stopRunning();
}

void DJCameraViewController::touchesBegan(const ui::Touch& touch)
{
    // focusInPoint expects a point in the coordinates of the host view's superview. That is
    // view(), as m_pickView is its direct subview, so the touch needs no further conversion.
    if (m_manager)
        m_manager->focusInPoint(touch.locationIn(view().get()));
}

// Lays the photo over the preview and swaps the shutter for the action buttons. The session keeps
// running underneath, so removing the photo is enough to return to the live picture.
void DJCameraViewController::takePhoto()
{
    m_manager->takePhotoWithImageBlock(ui::weakly(*this, [](DJCameraViewController& s, ui::ImagePtr, ui::ImagePtr, ui::ImagePtr cropped) {
        // Without a cropped image nothing changes: the shutter stays visible and the user can try
        // again.
        if (!cropped)
            return;
        ui::Size area = s.m_pickView->bounds().size;
        auto photo = std::make_shared<ui::ImageView>(ui::Rect { 0, 0, area.width, area.height });
        // The cropped image is already cut to the preview, so filling the same area shows it as it
        // was framed.
        photo->setContentMode(ui::ContentMode::ScaleToFill);
        photo->setImage(cropped);
        photo->accessibilityIdentifier = "photo";
        s.m_pickView->addSubview(photo);
        s.m_imgToUse = photo;
        s.m_selectedImage = cropped;
        s.m_pickButton->setHidden(true);
        s.m_leftBtn->setHidden(false);
        s.m_rightBtn->setHidden(false);
    }));
}

void DJCameraViewController::removePhoto()
{
    // Everything above the live preview is a photo.
    auto subviews = m_pickView->subviews();
    // The loop walks its own copy of the list, since removing a view changes the host's.
    // m_imgToUse and m_selectedImage still hold the old photo afterwards, so callers also hide the
    // button that would send it, or show it again only with a new photo.
    for (auto& v : subviews)
        if (!m_manager || v != m_manager->previewLayer())
            v->removeFromSuperview();
}

// Acts on the button's current tag, not on which button it is, because the enrolment steps retag
// both buttons as they advance.
void DJCameraViewController::btnClick(ui::Button& button)
{
    double W = screenWidth(), H = screenHeight();
    int tag = button.tag();
    // Drops just the photo and keeps the current step. After enrolment the left button keeps its
    // title but carries kTagStartAgain, which goes back to the first step.
    if (tag == kTagRetake) {
        removePhoto();
        m_pickButton->setHidden(false);
        m_leftBtn->setHidden(true);
        m_rightBtn->setHidden(true);
        return;
    }
    // In verify style the id comes from kCheckFaceIdKey, while the enrolment steps below use
    // kGidKey, where praseRegResult stores the id it has just received.
    if (isVerifyStyle()) {
        if (tag == kTagUseOrVerify)
            sendFaceRequest(false, core::UserDefaults::standard().stringForKey(kCheckFaceIdKey).value_or(""));
        return;
    }
    switch (tag) {
    case kTagUseOrVerify:
        sendFaceRequest(true, {});
        break;
    case kTagStartAgain:
        // Undoes all that changeBtnStyle set: title, tags, and the text and wider frame of the
        // right button. The left button's text is the same in each step and needs no reset. The
        // stored id stays until the next successful enrolment replaces it.
        m_step = 1;
        removePhoto();
        m_pickButton->setHidden(false);
        setNaviTitle(core::L("CP_BTN_REGISTER"));
        m_leftBtn->setHidden(true);
        m_leftBtn->setTag(kTagRetake);
        m_rightBtn->setHidden(true);
        m_rightBtn->setTag(kTagUseOrVerify);
        m_rightBtn->setTitle(core::L("CP_USE"), ui::StateNormal);
        m_rightBtn->setFrame({ W - 89, H - 64, 64, 64 });
        showToast(core::L("CP_NEWLY_REGISTER"), kLongToast);
        break;
    case kTagFirstVerify:
    // Both verifications send the same request; m_step decides in praseVerifyResult what a success
    // leads to.
    case kTagSecondVerify:
        sendFaceRequest(false, core::UserDefaults::standard().stringForKey(kGidKey).value_or(""));
        break;
    case kTagBind: {
        std::string gid = core::UserDefaults::standard().stringForKey(kGidKey).value_or("");
        if (!gid.empty())
            requestUserUpdateFaceWithKey(gid);
        break;
    }
    default:
        break;
    }
}

// Sends the current photo to be enrolled or compared with `gid`. The checks come before any state
// changes, so a refused call leaves no overlay up and no request marked as out.
void DJCameraViewController::sendFaceRequest(bool registration, const std::string& gid)
{
    // The flag is shared with requestUserUpdateFaceWithKey, so a photo can't be sent while a
    // binding is under way, nor the other way round.
    if (m_requestOut)
        return;
    ui::ImagePtr photo = registration ? m_selectedImage : (m_imgToUse ? m_imgToUse->image() : nullptr);
    if (!photo)
        return;
    if (!registration && isVerifyStyle() && gid.empty()) {
        // Without an enrolled face there is nothing to compare with: not verified, and nothing sent.
        showToast(core::L("CP_NOFACEID"), kToastDuration);
        answerResult(DJCameraViewControllerDelegate::kNoFaceEnrolled);
        return;
    }
    // The client may have been taken by another face screen since this one loaded; while that one
    // still waits for the service, its answer would come here as this photo's.
    if (!takeFaceClient()) {
        showToast(core::L("CP_FACE_LASTSTILLOUT"), kToastDuration);
        return;
    }
    showLoading();
    // These are set before sendRequest so that the callbacks find them ready however soon they
    // come. m_asking marks the reply as this screen's and keeps the screen alive until onCompleted
    // releases it; clearing the text stops an earlier reply from being joined to the new one.
    m_requestOut = true;
    m_asking = self();
    m_resultStings.clear();
    auto& client = face::FaceRequest::shared();
    if (auto config = AppConfig::current())
        client.configure(config->faceServiceURL, config->faceAppKey);
    // The service lets only the signed-in user replace their enrolled face.
    client.setAccessToken(LoginUserInfo::token());
    std::string appId = AppConfig::current() ? AppConfig::current()->faceAppId : std::string();
    client.setParameter("sst", registration ? "reg" : "verify");
    client.setParameter("appid", appId);
    client.setParameter("auth_id", m_userPk);
    if (registration) {
        client.setParameter("property", "del");
    } else {
        client.setParameter("gid", gid);
        client.setParameter("wait_time", kWaitTime);
    }
    client.sendRequest(compressedData(*photo));
}

void DJCameraViewController::onEvent(int event, const core::Value& bundle)
{
    core::log::debug("face", "event " + std::to_string(event) + " " + bundle.dump());
}

// The reply may come in several pieces, so they are joined here and parsed once in onCompleted.
// Pieces that arrive when this screen has no request out are dropped.
void DJCameraViewController::onData(const std::string& chunk)
{
    if (m_asking)
        m_resultStings += chunk;
}

void DJCameraViewController::onCompleted(const face::FaceError& error)
{
    // Let go at the end, once the answer is handled.
    auto asked = std::move(m_asking);
    // Moving m_asking out empties it, so a completion without a request, or a second one for the
    // same request, ends here. It also frees the client for other screens, as takeFaceClient looks
    // at m_asking.
    if (!asked)
        return;
    m_requestOut = false;
    // The student left this screen while the service was silent: what it says of that photo is
    // nobody's answer any more (a sign-in started again has a camera of its own).
    if (!navigationController())
        return;
    hideLoading();
    // A failed request gives the delegate no result, even in verify style. The photo and the
    // buttons stay, so the user can send it again.
    if (error.code != 0) {
        core::log::info("face", "request failed: " + std::to_string(error.code) + " " + error.description);
        auto alert = std::make_shared<ui::AlertView>(core::L("CP_RESULT"),
            core::LF("CP_ERRORCODE_DESCRI", { static_cast<long long>(error.code), faceFailureText(error.code) }), core::L("CP_CONFIRM"));
        alert->show();
        return;
    }
    updateFaceImage(m_resultStings);
}

// Picks the handler by the reply's own `sst` field, not by what was asked. A reply that isn't a
// JSON object, or has another `sst`, changes nothing on the screen.
void DJCameraViewController::updateFaceImage(const std::string& reply)
{
    auto json = core::parseJson(reply);
    if (!json || !json->is_object())
        return;
    std::string sst = core::textAt(*json, "sst");
    if (sst == "reg")
        praseRegResult(*json);
    else if (sst == "verify")
        praseVerifyResult(*json);
    else if (sst == "detect")
        praseDetectResult(*json);
    else if (sst == "align")
        praseAlignResult(*json);
}

// Enrolment counts as done when `ret` is 0 and `rst` is "success". Any other reply shows a toast
// and leaves step, photo and buttons alone, so the same photo can be sent again.
void DJCameraViewController::praseRegResult(const core::Value& reply)
{
    long long ret = core::intAt(reply, "ret");
    if (ret != 0) {
        showToast(core::LF("CP_REGISET_ERROR", { ret }), kToastDuration);
        return;
    }
    if (core::textAt(reply, "rst") != "success") {
        showToast(core::L("CP_REGISET_FAIL"), kToastDuration);
        return;
    }
    // Stored before the screen moves on, because the two verifications and the binding all read
    // the id back from the defaults.
    core::UserDefaults::standard().setString(core::textAt(reply, "gid"), kGidKey);
    showToast(core::L("CP_REGISET_SUCCESS"), kLongToast);
    m_step = 2;
    removePhoto();
    m_pickButton->setHidden(false);
    changeBtnStyle(2);
}

// Tells the user the outcome, then either answers the delegate (verify style) or moves the
// enrolment on. With `ret` 0, `rst` "success" and `verf` false, the toast joins CP_TESTFACE and
// CP_VERIFY_FAIL and the comparison counts as failed. A nonzero `ret` leaves `success` false and
// shows the code.
void DJCameraViewController::praseVerifyResult(const core::Value& reply)
{
    long long ret = core::intAt(reply, "ret");
    std::string text;
    bool success = false;
    if (ret != 0) {
        text = core::LF("CP_VERIFY_ERROR", { ret });
    } else {
        text = core::L(core::textAt(reply, "rst") == "success" ? "CP_TESTFACE" : "CP_NOTESTFACE");
        success = core::boolAt(reply, "verf");
        text += core::L(success ? "CP_VERIFY_SUCCESS" : "CP_VERIFY_FAIL");
    }
    if (text.empty())
        text = core::L("CP_RESULT_ABNORMAL");
    if (!success) {
        showToast(text, kToastDuration);
        // In verify style one failed comparison is final: the delegate gets 0 and the screen
        // closes. During enrolment m_step stays as it was and the step can be repeated.
        if (isVerifyStyle())
            answerResult(0);
        return;
    }
    showToast(text, kLongToast);
    if (isVerifyStyle()) {
        answerResult(1);
        return;
    }
    // The first success, at step 2, asks for a fresh photo for the second verification. The next
    // one, at step 3, offers the binding; it needs no photo, so the shutter stays hidden and
    // m_step stays 3.
    if (m_step == 2) {
        m_step = 3;
        removePhoto();
        m_pickButton->setHidden(false);
        changeBtnStyle(3);
    } else if (m_step == 3) {
        changeBtnStyle(4);
    }
}

// Prepares the buttons for the step about to begin: 2 and 3 for the verifications, 4 for the
// binding. In 2 and 3 the right button is hidden until takePhoto shows it with the new photo; in 4
// it is shown at once.
void DJCameraViewController::changeBtnStyle(int buttonStyle)
{
    if (isVerifyStyle()) {
        m_leftBtn->setHidden(false);
        m_rightBtn->setHidden(false);
        return;
    }
    double W = screenWidth(), H = screenHeight();
    // Restores the normal width first, since style 3 widens the button and style 4 follows it.
    m_rightBtn->setFrame({ W - 89, H - 64, 64, 64 });
    switch (buttonStyle) {
    case 2:
        setNaviTitle(core::L("CP_FIRSTVERIFY"));
        m_leftBtn->setTag(kTagStartAgain);
        m_leftBtn->setTitle(core::L("CP_REMAKE"), ui::StateNormal);
        m_rightBtn->setHidden(true);
        m_rightBtn->setTag(kTagFirstVerify);
        m_rightBtn->setTitle(core::L("CP_VERIFY"), ui::StateNormal);
        break;
    case 3:
        setNaviTitle(core::L("CP_SECONDVERIFY"));
        m_leftBtn->setTag(kTagStartAgain);
        m_leftBtn->setTitle(core::L("CP_REMAKE"), ui::StateNormal);
        m_rightBtn->setHidden(true);
        m_rightBtn->setTag(kTagSecondVerify);
        m_rightBtn->setTitle(core::L("CP_MOREVERIFY"), ui::StateNormal);
        // Doubles the width for the longer title and keeps the right edge in place: with W 320,
        // 167 + 128 and the usual 231 + 64 both end at 295.
        m_rightBtn->setFrame({ W - 153, H - 64, 128, 64 });
        break;
    case 4:
        m_leftBtn->setTag(kTagStartAgain);
        m_leftBtn->setTitle(core::L("CP_REMAKE"), ui::StateNormal);
        m_rightBtn->setHidden(false);
        m_rightBtn->setTag(kTagBind);
        m_rightBtn->setTitle(core::L("CP_BOUND"), ui::StateNormal);
        break;
    default:
        break;
    }
}

void DJCameraViewController::showResultInfo(const std::string& message)
{
    auto alert = std::make_shared<ui::AlertView>(core::L("CP_RESULT"), message, core::L("CP_CONFIRM"));
    alert->show();
}

// Binds the enrolled face to the account. On success the delegate gets the id and the screen
// closes a second later; on failure the overlay goes and the bind button can be tapped again.
void DJCameraViewController::requestUserUpdateFaceWithKey(const std::string& gid)
{
    if (m_requestOut)
        return;
    m_requestOut = true;
    showLoading();
    // The face is the account's, not the screen's: the service keeps it even when the screen has gone.
    SessionService::bindFace(gid, ui::weakly(*this, [gid](DJCameraViewController& self, const Reply& reply) {
        self.m_requestOut = false;
        if (reply.ok()) {
            if (auto d = self.delegate.lock())
                d->sendGid(gid);
            // The overlay stays up until the screen leaves.
            self.m_answered = true;
            // m_answered is already set, so answerResult can't send a result or close the screen a
            // second time during this delay.
            core::RunLoop::main().postAfter(1.0, ui::weakly(self, [](DJCameraViewController& s) {
                s.hideLoading();
                s.close();
            }));
            return;
        }
        self.hideLoading();
        // A face whose binding is not known is told so, not as a failure (bound again, the same face
        // changes nothing).
        self.showToast(reply.refused() ? core::L("CP_BOUND_FAIL") : failureTextOf(reply), kToastDuration);
    }));
}

// Makes this screen the client's delegate unless another face screen still waits for a reply. If
// screen A has a request out, screen B gets false and A stays the delegate; once A's onCompleted
// has emptied m_asking, B's next call succeeds. A delegate that isn't a face screen, or this
// screen itself, doesn't stand in the way.
bool DJCameraViewController::takeFaceClient()
{
    auto& client = face::FaceRequest::shared();
    auto holder = std::dynamic_pointer_cast<DJCameraViewController>(client.delegate());
    if (holder && holder.get() != this && holder->m_asking)
        return false;
    client.setDelegate(std::static_pointer_cast<face::FaceRequestDelegate>(self()));
    return true;
}

std::shared_ptr<DJCameraViewController> DJCameraViewController::self()
{
    return core::sharedFrom(*this);
}

// Closes the screen and gives the delegate its result, once at most: later calls return at the
// m_answered check.
void DJCameraViewController::answerResult(int result)
{
    if (m_answered)
        return;
    m_answered = true;
    // Popping may release the last other reference to this screen, and `delegate` is still read
    // after it. The pop comes first, so what the delegate does to the navigation in sendResult
    // follows this screen's leaving.
    auto keep = shared_from_this();
    close();
    if (auto d = delegate.lock())
        d->sendResult(result);
}

// Does nothing when the screen is not in a navigation controller.
void DJCameraViewController::close()
{
    if (auto* nav = navigationController())
        nav->popViewController(true);
}

// Going back gives the delegate no result. If a request is out, m_asking keeps the screen alive
// until the reply comes, and onCompleted then drops it because the navigation controller is gone.
void DJCameraViewController::clickLeftBarButton()
{
    close();
}

void DJCameraViewController::cameraDidStareFocus()
{
    core::log::debug("camera", "focus started");
}

void DJCameraViewController::cameraDidFinishFocus()
{
    core::log::debug("camera", "focus finished");
}

KESTRO_REGISTER_SCREEN(DJCameraViewController)

} // namespace kestro
