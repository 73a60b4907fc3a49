/*
 * Shows two panels, one for tying the account to this device and one for enrolling a face, each
 * with a button that mirrors the session record. viewDidLoad sends two requests, for the device's
 * face key and for the face check switch, and their replies refresh the face button.
 * btnClickAction tells by a button's tag whether a tap starts binding or enrolment. The refresh
 * methods read the session record afresh, so it must be up to date before they run.
 */
#include "Class/UI/Login/BindDeviceAndIDViewController.h"

#include "Class/App/ScreenRegistry.h"
#include "Class/Service/CPHttpManager.h"
#include "Class/Service/DeviceIDManager.h"
#include "Class/Service/LoginUserInfo.h"
#include "Class/Service/SessionService.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/NavigationController.h"

namespace kestro {

namespace {
// Marks a button that offers an action; the grey below marks one that reports an existing binding.
const ui::Color kOfferedColor = ui::Color::rgb(0, 201, 33);
const ui::Color kBoundColor = ui::Color::rgb(153, 153, 153);
} // namespace

void BindDeviceAndIDViewController::layoutNavigationBar()
{
    titleLabel()->setText(core::L("CP_TITLE_BOUNDSERVICE"));
    showBackButton();
}

void BindDeviceAndIDViewController::viewDidLoad()
{
    CPBaseViewController::viewDidLoad();
    // Read before the requests, which copy it, and compared later with the account's bound id.
    m_deviceId = DeviceIDManager::getSSID();

    // The face key of this device; its reply is handled once loading has finished.
    request<BindDeviceAndIDViewController>(
        [id = m_deviceId](auto done) { CPHttpManager::getUserFaceWithDeviceCode(id, done); },
        { .ok = [](BindDeviceAndIDViewController& s, const Reply& reply) {
            // Until a key is set here or by sendGid, a stored face_id has nothing to match, so the
            // button must be refreshed afterwards.
            s.m_gidLocal = core::textAt(reply.json(), "face_key");
            s.refreshFaceBtn();
        } },
        { .toastRefusal = false });

    double H = screenHeight();
    // The two panels share the height below the 64-point bar: for H = 568 each gets 252, and the
    // second starts at 316.
    double panel = (H - 64) / 2;
    m_topBg = buildPanel(64, "bdsd", "CP_BOUNDTIP", m_bindDeviceBtn);
    // The device button's title is also the screen's title: a script names the button by its id.
    m_bindDeviceBtn->accessibilityIdentifier = "bindDeviceButton";
    refreshDeviceBtn();
    m_bottomBg = buildPanel(64 + panel, "rlsb", "CP_FACECOLLECTION_TIP", m_bindFaceBtn);
    m_bindFaceBtn->accessibilityIdentifier = "bindFaceButton";
    refreshFaceBtn();

    // The face panel shows once the device power check says the school has the face check on;
    // without an answer, or refused, it stays hidden and nothing is said.
    request<BindDeviceAndIDViewController>(
        [id = m_deviceId](auto done) { CPHttpManager::getUserPowerCheckInfo(id, done); },
        { .ok =
                [](BindDeviceAndIDViewController& s, const Reply& reply) {
                    s.m_hasPower = static_cast<int>(core::intAt(reply.json(), "enable_face"));
                    s.refreshFaceBtn();
                } },
        { .loading = true, .toastFailure = false, .toastRefusal = false, .otherState = OtherState::Ignored });
}

// Stacks logo, text and button, each placed from the bottom of the one before. The button is
// handed back through the reference parameter without a title, background or tag, so the caller
// must refresh it next.
std::shared_ptr<ui::View> BindDeviceAndIDViewController::buildPanel(double top, const std::string& logoName,
    const std::string& textKey, std::shared_ptr<ui::Button>& button)
{
    double W = screenWidth(), H = screenHeight();
    bool small = H <= 480;
    // At H = 480 a panel has only 208 points, so the gaps and the button shrink and the text gets
    // a wider line.
    double gap = small ? 15 : 25, textInset = small ? 20 : 50, buttonHeight = small ? 35 : 40;
    auto bg = ui::make<ui::View>(ui::Rect { 0, top, W, (H - 64) / 2 });
    bg->setBackgroundColor(ui::Color::clear());
    view()->addSubview(bg);

    auto image = ui::Image::named(logoName);
    auto logo = std::make_shared<ui::ImageView>(image);
    // The size is read straight from the image, so logoName has to name an existing picture.
    ui::Size size = image->size();
    logo->setFrame({ (W - size.width) / 2, gap, size.width, size.height });
    bg->addSubview(logo);

    auto label = ui::make<ui::Label>(ui::Rect { textInset, 0, W - 2 * textInset, 0 });
    label->setText(core::L(textKey));
    label->font = ui::Font::system(14);
    label->textColor = ui::Color::rgb(85, 85, 85);
    label->numberOfLines = 0;
    label->textAlignment = ui::TextAlignment::Center;
    // The text is measured at its final width with practically unlimited height, and the result
    // becomes the label's height; the button's position depends on it.
    ui::Size fit = label->sizeThatFits({ W - 2 * textInset, 1e6 });
    label->setFrame({ textInset, logo->frame().maxY() + gap, W - 2 * textInset, fit.height });
    bg->addSubview(label);

    button = ui::Button::create(ui::ButtonType::Custom);
    button->setFrame({ 15, label->frame().maxY() + gap, W - 30, buttonHeight });
    button->layer().cornerRadius = 3;
    button->layer().masksToBounds = true;
    button->setTitleColor(ui::Color::white(), ui::StateNormal);
    // The handler is attached to the ui::Button made above, which is what makes the downcast of
    // the sender valid.
    button->addTarget(ui::weakly(*this, [](BindDeviceAndIDViewController& s, ui::Control& sender) {
        s.btnClickAction(static_cast<ui::Button&>(sender));
    }),
        ui::TouchUpInside);
    bg->addSubview(button);
    return bg;
}

// The offered flag affects the colour only; whether a tap does anything depends on the tag.
void BindDeviceAndIDViewController::styleButton(ui::Button& button, const std::string& titleKey, bool offered, int tag)
{
    button.setTitle(core::L(titleKey), ui::StateNormal);
    button.setBackgroundColor(offered ? kOfferedColor : kBoundColor);
    button.setTag(tag);
}

void BindDeviceAndIDViewController::refreshDeviceBtn()
{
    std::string bound = LoginUserInfo::text("client_id");
    // An empty client_id means no device is bound, the one case that offers binding. Otherwise the
    // comparison tells this device from another one.
    if (bound.empty())
        styleButton(*m_bindDeviceBtn, "CP_TITLE_BOUNDSERVICE", true, kTagBindDevice);
    else if (bound == m_deviceId)
        styleButton(*m_bindDeviceBtn, "CP_HAVEBOUND_SERVICE", false, 0);
    else
        styleButton(*m_bindDeviceBtn, "CP_HAVEBOUND_OTHERDEVICES", false, 0);
}

void BindDeviceAndIDViewController::refreshFaceBtn()
{
    // There is nothing to style until viewDidLoad has built the lower panel, and it refreshes the
    // button itself right after that.
    if (!m_bottomBg || !m_bindFaceBtn)
        return;
    if (m_hasPower == 0) {
        m_bottomBg->setHidden(true);
        return;
    }
    // Undoes an earlier hide, since the switch may arrive after the panel was first refreshed.
    m_bottomBg->setHidden(false);
    std::string faceId = LoginUserInfo::text("face_id");
    if (faceId.empty())
        styleButton(*m_bindFaceBtn, "CP_FACECOLLECTION", true, kTagEnrolFace);
    else if (m_gidLocal && faceId == *m_gidLocal)
        styleButton(*m_bindFaceBtn, "CP_HAVEBOUND", false, 1);
    else
        styleButton(*m_bindFaceBtn, "CP_HAVEBOUND_OTHERACCOUNT", false, 1);
}

void BindDeviceAndIDViewController::btnClickAction(ui::Button& button)
{
    if (button.tag() == kTagBindDevice)
        bindDevice();
    else if (button.tag() == kTagEnrolFace)
        enrolFace();
}

void BindDeviceAndIDViewController::bindDevice()
{
    // A tap while a binding is under way is ignored; the done handler clears the flag.
    if (m_binding)
        return;
    m_binding = true;
    std::string id = m_deviceId;
    // The binding is the account's, not the screen's: the service keeps it even when the screen has gone.
    request<BindDeviceAndIDViewController>([id](auto done) { SessionService::bindDevice(id, done); },
        { .ok =
                [](BindDeviceAndIDViewController& s, const Reply&) {
                    // The title follows client_id in the session record, so the service must have
                    // updated the record by now.
                    s.refreshDeviceBtn();
                    // Leaves by the same hook as the back button, after giving the success toast a
                    // second on screen.
                    core::RunLoop::main().postAfter(1.0, ui::weakly(s, &BindDeviceAndIDViewController::clickLeftBarButton));
                },
            .done = [](BindDeviceAndIDViewController& s, const Reply&) { s.m_binding = false; } },
        { .toastSuccess = true, .mustBeTold = true });
}

void BindDeviceAndIDViewController::enrolFace()
{
    auto camera = study_routes::faceEnrolment(core::sharedFrom(*this));
    // The flag has to be set before the push, which is when it is looked at.
    camera->hidesBottomBarWhenPushed = true;
    if (auto* nav = navigationController())
        nav->pushViewController(camera, true);
}

void BindDeviceAndIDViewController::sendGid(const std::string& gid)
{
    // SessionService has stored the group as the session record's "face_id" already.
    m_gidLocal = gid;
    // With the record's face_id equal to the new key, the button changes to its bound state,
    // provided the face check is on.
    refreshFaceBtn();
}

KESTRO_REGISTER_SCREEN(BindDeviceAndIDViewController)

} // namespace kestro
