// The messages tab's duties after sign-in (see ChatListViewController.h).
#include "UI/Message/ChatListViewController.h"

#include "Service/CPHttpManager.h"
#include "Service/DeviceIDManager.h"
#include "UI/Application/ApplicationRoutes.h"
#include "Service/LoginCredentials.h"
#include "Service/LoginUserDetail.h"
#include "Service/LoginUserInfo.h"
#include "Service/SessionService.h"
#include "Service/UserDefaultsKeys.h"
#include "UI/Login/LoginRoutes.h"
#include "UI/Mine/MineRoutes.h"
#include "Platform/Core/Bundle.h"
#include "Platform/Core/Clock.h"
#include "Platform/Core/Dates.h"
#include "Platform/Core/Dispatch.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/TabBarController.h"
#include "Platform/UI/TextView.h"
#include "Platform/UI/Window.h"

#include <cctype>
#include <cstdint>

namespace kestro {

namespace {

// Tests the type before taking the text, so an absent key, a null, a number and an empty string
// all count as missing, as does a detail that is no object.
bool nonEmptyText(const core::Value& detail, const char* key)
{
    return detail.is_object() && detail.contains(key) && detail[key].is_string() && !detail[key].get<std::string>().empty();
}

// Splits at the dots and reads the leading digits of each part: "2.10.3b" gives 2, 10 and 3. A
// part without leading digits counts as 0, so the result holds at least one number.
std::vector<long long> versionParts(const std::string& version)
{
    std::vector<long long> parts;
    size_t i = 0;
    // The bound includes size() itself: after a final dot i equals the size and one more, empty
    // part is read, so "3." gives 3 and 0. An empty text enters once and gives a single 0.
    while (i <= version.size()) {
        size_t dot = version.find('.', i);
        std::string part = version.substr(i, dot == std::string::npos ? std::string::npos : dot - i);
        long long n = 0;
        for (char c : part) {
            if (!std::isdigit(static_cast<unsigned char>(c)))
                break;
            n = n * 10 + (c - '0');
            // Stops before a long run of digits could overflow n; the digits after this point are
            // dropped.
            if (n > 1000000000LL)
                break;
        }
        parts.push_back(n);
        if (dot == std::string::npos)
            break;
        i = dot + 1;
    }
    return parts;
}

bool isWebAddress(const std::string& url)
{
    auto lower = url;
    for (auto& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

std::string percentEncode(const std::string& text)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Only a request that got no reply shows the failure text; an odd reply is ignored.
void transportFailure(ChatListViewController& screen, const Reply& reply)
{
    if (!reply.received())
        screen.showToast(core::L("CP_DATAEXCEPTION"));
}

} // namespace

// Called from viewDidLoad. No request waits for the reply to an earlier one, so their handlers
// must work in whatever order the replies come.
void ChatListViewController::runDuties()
{
    // The initial password: asked 0.4 s later, over whatever was pushed meanwhile.
    m_initPasswordAlert = std::make_shared<ui::AlertView>(core::L("CP_MODIFY_TIP"), core::L("CP_INITPWD"),
        core::L("CP_CANCLE"), std::vector<std::string> { core::L("CP_CONFIRMS") });
    // alertViewClickedButtonAtIndex serves two alerts and tells them apart by this tag alone.
    m_initPasswordAlert->setTag(kInitPasswordAlertTag);
    m_initPasswordAlert->setDelegate(core::sharedFrom(*this));
    if (LoginUserInfo::read() && LoginUserInfo::text("initUser") == "0")
        core::dispatch::after(0.4, ui::weakly(*this, [](ChatListViewController& s) { s.m_initPasswordAlert->show(); }));

    silentLogin();
    // A sign-in the keychain did not keep holds for this run only: said once, over whatever is shown.
    if (LoginCredentials::tellNotKeptOnce())
        std::make_shared<ui::AlertView>(core::L("prompt"), core::L("CP_SIGNIN_NOT_KEPT"), core::L("CP_CONFIRMS"))->show();
    fetchUserDetail();
    fetchPowerCheck();
    fetchFaceKey();
    checkVersion();

    // Goes before buildList, whose refreshDataSource reads the client's conversations for the
    // first list drawn.
    removeEmptyConversationsFromDB();
    buildList();

    if (application_routes::headlineDueToday())
        application_routes::showTodaysHeadline(*this);

    // new_join is read when the delay has passed, while initUser above is read at once. With both
    // due, the phone screen is pushed at 0.3 s and the password alert follows at 0.4 s.
    core::dispatch::after(0.3, ui::weakly(*this, [](ChatListViewController& s) {
        if (LoginUserInfo::text("new_join") == "1")
            s.pushHidingTabBar(login_routes::phoneVerification(), false);
    }));
}

void ChatListViewController::silentLogin()
{
    // The password of this run's sign-in: from the keychain, or held for the run when the keychain
    // did not keep it.
    std::string user = LoginCredentials::userName().value_or("");
    // A name or password that is not kept goes out as an empty string; the request is made all the
    // same.
    std::string password = LoginCredentials::password().value_or("");
    // A refusal raises the reset alert, whose button leads to the login screen through
    // alertViewClickedButtonAtIndex. Getting no reply at all gives only a toast and leaves the
    // user where they are.
    request<ChatListViewController>([user, password](auto done) { SessionService::checkSignIn(user, password, done); },
        { .refused = [](ChatListViewController& s, const Reply&) {
            auto alert = std::make_shared<ui::AlertView>("重置提示", "密码已重置,请重新登录", std::string("确定"));
            alert->setTag(kResetPasswordAlertTag);
            alert->setDelegate(core::sharedFrom(s));
            alert->show();
        },
            .done = transportFailure },
        { .toastFailure = false, .toastRefusal = false });
}

// Stores the profile as well as showing it, because later appearances draw the banner from
// LoginUserDetail and not from this reply.
void ChatListViewController::fetchUserDetail()
{
    std::string pk = LoginUserInfo::text("pk_user");
    request<ChatListViewController>([pk](auto done) { CPHttpManager::watchUserDetailInfoWithUserpk(pk, "", done); },
        { .ok = [](ChatListViewController& s, const Reply& reply) {
              const core::Value& json = reply.json();
              if (json.is_object() && json.contains("detail") && json["detail"].is_object()) {
                  s.m_detailInfo = json["detail"];
                  LoginUserDetail::store(s.m_detailInfo);
              } else {
                  // Only the member is emptied here; the profile stored earlier stays, and
                  // viewWillAppear goes back to it.
                  s.m_detailInfo = core::Value::object();
              }
              s.updateBanner(s.m_detailInfo);
              // The profile may have come after the screen appeared (a sign-in in this run).
              if (s.m_rightBtn)
                  s.m_rightBtn->updateUserheader();
          },
            .done = [](ChatListViewController& s, const Reply& reply) {
                s.hideLoading();
                transportFailure(s, reply);
            } },
        { .toastFailure = false });
}

// The flag is kept in the user defaults, so until a good reply arrives the value stored earlier
// remains.
void ChatListViewController::fetchPowerCheck()
{
    std::string device = DeviceIDManager::getSSID();
    request<ChatListViewController>([device](auto done) { CPHttpManager::getUserPowerCheckInfo(device, done); },
        { .ok = [](ChatListViewController&, const Reply& reply) {
            auto& defaults = core::UserDefaults::standard();
            defaults.setInteger(core::intAt(reply.json(), "enable_face"), kCheckFaceKey);
            defaults.synchronize();
        },
            .done = transportFailure },
        { .toastFailure = false, .toastRefusal = false });
}

void ChatListViewController::fetchFaceKey()
{
    std::string device = DeviceIDManager::getSSID();
    // Must be taken before the request starts. With 3 here and 4 when the reply arrives, a face
    // was bound in between, and the reply leaves the stored key alone.
    uint64_t bindings = SessionService::faceBindings();
    request<ChatListViewController>([device](auto done) { CPHttpManager::getUserFaceWithDeviceCode(device, done); },
        { .ok = [bindings](ChatListViewController&, const Reply& reply) {
            // A face bound on this phone while the question was out is newer than the answer.
            if (SessionService::faceBindings() != bindings)
                return;
            auto& defaults = core::UserDefaults::standard();
            const core::Value& json = reply.json();
            // A reply that has no face_key, or a null one, removes the stored key instead of
            // keeping the old one.
            if (json.is_object() && json.contains("face_key") && !json["face_key"].is_null())
                defaults.setObject(json["face_key"], kCheckFaceIdKey);
            else
                defaults.removeObjectForKey(kCheckFaceIdKey);
            defaults.synchronize();
        },
            .done = transportFailure },
        { .toastFailure = false, .toastRefusal = false });
}

void ChatListViewController::checkVersion()
{
    request<ChatListViewController>([](auto done) { CPHttpManager::getVersionWithName("", done); },
        { .ok = [](ChatListViewController& s, const Reply& reply) {
            const core::Value& json = reply.json();
            // A reply of another shape ends the check silently, as does a version that is empty or
            // not newer than the installed one.
            if (!json.is_object() || !json.contains("versionInfo") || !json["versionInfo"].is_object())
                return;
            const core::Value& info = json["versionInfo"];
            std::string version = core::textAt(info, "version");
            if (version.empty() || !isNewerVersion(version, core::Bundle::shortVersion()))
                return;
            s.showUpdateDialog(info);
        },
            .done = transportFailure },
        { .toastFailure = false, .toastRefusal = false });
}

// Compares by number, not by text: "1.10" is newer than "1.9" because 10 is greater than 9. Equal
// versions give false.
bool ChatListViewController::isNewerVersion(const std::string& server, const std::string& local)
{
    auto a = versionParts(server);
    auto b = versionParts(local);
    size_t n = std::max(a.size(), b.size());
    // Pads the shorter version with zeros. Without this "2.0" would count as newer than "2", since
    // a longer vector with the same beginning compares greater.
    a.resize(n, 0);
    b.resize(n, 0);
    return b < a;
}

std::string ChatListViewController::updateAddressFor(const std::string& clientUrl)
{
    // Gives back an install link as it came, wraps a plain web address into one, and answers
    // anything else with an empty string, which updateNow takes as nothing to open.
    if (clientUrl.find("itms-services://") != std::string::npos) {
        // Only a manifest on the web is opened.
        auto at = clientUrl.find("url=");
        if (clientUrl.rfind("itms-services://", 0) != 0 || at == std::string::npos || !isWebAddress(clientUrl.substr(at + 4)))
            return "";
        return clientUrl;
    }
    if (!isWebAddress(clientUrl))
        return "";
    // The address is encoded because it becomes a parameter of another one: a bare '&' inside it
    // would end the url parameter early, whereas "%26" stays part of it.
    return "itms-services://?action=download-manifest&url=" + percentEncode(clientUrl);
}

// --- the update dialog ------------------------------------------------------------------------

void ChatListViewController::showUpdateDialog(const core::Value& info)
{
    // Worked out before the buttons exist, since updateNow reads the member when one is tapped.
    m_appUpdateUrl = updateAddressFor(core::textAt(info, "clinet_url"));
    bool forced = core::intAt(info, "is_force_update") != 0;
    double sw = screenWidth(), sh = screenHeight();

    auto backdrop = std::make_shared<ui::View>(ui::Rect { 0, 0, sw, sh });
    backdrop->setBackgroundColor(ui::Color::rgb(0, 0, 0, 0.5));
    backdrop->accessibilityIdentifier = "updateDialog";
    // On a 375 by 667 screen the panel starts at 64 + 603 / 7, about 150, and is about 381 high.
    // The card takes its lower two thirds, from about 127 down, so the picture at the panel's top
    // can overlap the card.
    auto panel = std::make_shared<ui::View>(ui::Rect { 30, 64 + (sh - 64) / 7, sw - 60, sh / 1.75 });
    backdrop->addSubview(panel);
    double pw = panel->width(), ph = panel->height();
    auto card = std::make_shared<ui::View>(ui::Rect { 0, ph / 3, pw, ph * 2 / 3 });
    card->setBackgroundColor(ui::Color::white());
    card->layer().cornerRadius = 10;
    panel->addSubview(card);

    auto picture = ui::Image::named("gengxin");
    auto pictureView = std::make_shared<ui::ImageView>(picture);
    // A picture that cannot be found counts as 0 by 0; the max calls below then keep the label's
    // width and the text's offset from going negative.
    double iw = picture ? picture->size().width : 0, ih = picture ? picture->size().height : 0;
    pictureView->setFrame({ (pw - iw) / 2, 0, iw, ih });
    panel->addSubview(pictureView);
    auto versionLabel = std::make_shared<ui::Label>(ui::Rect { 20, ih / 2, std::max(0.0, iw - 40), 20 });
    versionLabel->setText("v" + core::textAt(info, "version"));
    versionLabel->font = ui::Font::system(17);
    versionLabel->textColor = ui::Color::rgb(255, 150, 0);
    versionLabel->textAlignment = ui::TextAlignment::Center;
    pictureView->addSubview(versionLabel);

    double cw = card->width(), ch = card->height();
    double buttonsTop = ch - 45;
    // Starts the text below the part of the picture that hangs over the card. With a picture 160
    // high and the card at 127, that is 10 + 33 = 43.
    double textTop = 10 + std::max(0.0, ih - card->y());
    auto text = std::make_shared<ui::TextView>(ui::Rect { 10, textTop, cw - 20, std::max(0.0, buttonsTop - 10 - textTop) });
    text->setText(core::textAt(info, "version_info"));
    text->editable = false;
    text->setBackgroundColor(ui::Color::clear());
    card->addSubview(text);

    // Adds the button to the card and returns it, so that the caller can attach the tap handler.
    auto makeButton = [&](const std::string& key, ui::Color colour, ui::Rect frame) {
        auto b = std::make_shared<ui::Button>(frame);
        b->setTitle(core::L(key));
        b->setTitleColor(ui::Color::white());
        b->titleLabel()->font = ui::Font::system(12);
        b->setBackgroundColor(colour);
        card->addSubview(b);
        return b;
    };
    // A forced update gets a single button and no way to put it off. updateNow does not close the
    // dialog, so it stays up after the address has been opened.
    if (forced) {
        auto update = makeButton("CP_UPDATE_IMME", ui::Color::rgb(255, 150, 0), { 30, buttonsTop, cw - 60, 35 });
        update->onTouchUpInside = ui::weakly(*this, [](ChatListViewController& s) { s.updateNow(); });
    } else {
        // With a card 315 wide, half is 142.5: the first button runs from 15 to 155 and the second
        // starts at 160, which leaves a gap of 5.
        double half = (cw - 30) / 2;
        auto update = makeButton("CP_UPDATE_IMME", ui::Color::rgb(255, 150, 0), { 15, buttonsTop, half - 2.5, 35 });
        update->onTouchUpInside = ui::weakly(*this, [](ChatListViewController& s) { s.updateNow(); });
        auto ignore = makeButton("CP_IGNORE_TEMP", ui::Color::rgb(210, 210, 210), { 15 + half - 2.5 + 5, buttonsTop, half, 35 });
        ignore->onTouchUpInside = ui::weakly(*this, [](ChatListViewController& s) { s.ignoreUpdate(); });
    }

    // Keeps it to one dialog: an earlier backdrop would otherwise stay in the window with no
    // member pointing to it.
    if (m_updateBackdrop)
        m_updateBackdrop->removeFromSuperview();
    m_updateBackdrop = backdrop;
    // The backdrop goes into the window and not into this screen's view, so it also covers the
    // bars and whatever is pushed later. That is why it has to be removed explicitly.
    auto window = ui::Window::keyWindow();
    ui::View::animate(0.2, [window, backdrop] {
        if (window)
            window->addSubview(backdrop);
    });
}

void ChatListViewController::updateNow()
{
    if (!m_appUpdateUrl.empty())
        ui::Application::shared().openURL(m_appUpdateUrl);
}

// Nothing is remembered about the choice, so the next checkVersion can offer the same version
// again.
void ChatListViewController::ignoreUpdate()
{
    hideUpdateDialog();
}

// Runs then once the dialog is gone, or straight away when there is none, so callers can put their
// next step in it either way.
void ChatListViewController::hideUpdateDialog(std::function<void()> then)
{
    auto backdrop = m_updateBackdrop;
    if (!backdrop) {
        if (then)
            then();
        return;
    }
    ui::View::animate(0.2, [backdrop] { backdrop->setAlpha(0); }, [backdrop, then](bool) {
        backdrop->removeFromSuperview();
        if (then)
            then();
    });
    // Cleared while the fade still runs; the copies held by the animation keep the view alive. A
    // second call during the fade finds no dialog and runs its then at once.
    m_updateBackdrop.reset();
}

// --- alerts ------------------------------------------------------------------------------------

void ChatListViewController::alertViewClickedButtonAtIndex(ui::AlertView& alert, int index)
{
    if (alert.tag() == kInitPasswordAlertTag) {
        // Index 1 is the button after the cancel button.
        if (index == 1) {
            pushHidingTabBar(login_routes::modifyPassword());
        } else {
            view()->endEditing(true);
        }
    } else if (alert.tag() == kResetPasswordAlertTag) {
        // The dialog lies in the window and would cover the login screen, so that screen is
        // presented only after the dialog has gone.
        hideUpdateDialog(ui::weakly(*this, [](ChatListViewController& s) {
            auto login = login_routes::login();
            // Presents from the tab bar controller when there is one, so that the login screen
            // covers the tabs too.
            ui::ViewController* target = s.tabBarController();
            (target ? *target : s).presentViewController(login, true);
        }));
    }
}

// --- the profile banner ------------------------------------------------------------------------

std::string ChatListViewController::bannerText(const core::Value& detail)
{
    // Profile keys with the texts that name them. The order matters, as each missing item wraps
    // the text built before it.
    const std::pair<const char*, const char*> items[] = {
        { "sex", "CP_VSEX" }, { "user_phone", "CP_VPHONE" }, { "user_pic", "CP_VHEADPHOTO" }, { "birthday", "CP_VBIRTH" }
    };
    bool complete = true;
    std::string text = core::L("CP_IMPROVE");
    for (const auto& [key, item] : items) {
        if (nonEmptyText(detail, key))
            continue;
        complete = false;
        // With phone and birthday missing, CP_VPHONE is filled with the CP_IMPROVE text and
        // CP_VBIRTH is then filled with that result. CP_VINFO finally wraps the whole.
        text = core::LF(item, { text });
    }
    return complete ? "" : core::LF("CP_VINFO", { text });
}

void ChatListViewController::updateBanner(const core::Value& detail)
{
    // fetchUserDetail passes m_detailInfo itself. The conditional makes a temporary copy first, so
    // assigning the member from itself keeps its content.
    m_detailInfo = detail.is_object() ? detail : core::Value::object();
    std::string text = bannerText(m_detailInfo);
    // The banner is rebuilt on each call, so the old one has to go first or they would pile up
    // with every appearance.
    if (m_bannerView) {
        m_bannerView->removeFromSuperview();
        m_bannerView.reset();
        m_bannerLabel.reset();
    }
    double h = view()->height() - kBarHeight;
    // An empty text means a complete profile: no banner, and the table moves back up to the bar.
    if (text.empty()) {
        if (m_tableView)
            m_tableView->setFrame({ 0, kBarHeight, screenWidth(), h });
        return;
    }
    double w = screenWidth();
    m_bannerView = std::make_shared<ui::View>(ui::Rect { 0, kBarHeight, w, 40 });
    m_bannerView->setBackgroundColor(ui::Color::rgb(255, 245, 174));
    m_bannerView->accessibilityIdentifier = "profileBanner";
    auto icon = std::make_shared<ui::ImageView>(ui::Image::named("th"));
    icon->setFrame({ 15, 7, 26, 26 });
    m_bannerView->addSubview(icon);
    m_bannerLabel = std::make_shared<ui::Label>(ui::Rect { 56, 0, w * 2 / 3, 40 });
    m_bannerLabel->font = ui::Font::system(12);
    m_bannerLabel->textColor = ui::Color::black();
    m_bannerLabel->setText(text);
    m_bannerView->addSubview(m_bannerLabel);
    m_bannerView->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>(
        ui::weakly(*this, [](ChatListViewController& s, ui::GestureRecognizer&) { s.bannerTapped(); })));
    view()->addSubview(m_bannerView);
    // The profile can arrive before buildList has made the table, hence the test.
    if (m_tableView)
        m_tableView->setFrame({ 0, 104, w, h });
}

// Takes the banner away before the profile screen opens. If items are still missing on return,
// viewWillAppear puts it back from the stored profile.
void ChatListViewController::bannerTapped()
{
    if (m_bannerView) {
        m_bannerView->removeFromSuperview();
        m_bannerView.reset();
        m_bannerLabel.reset();
    }
    if (m_tableView)
        m_tableView->setFrame({ 0, kBarHeight, screenWidth(), view()->height() - kBarHeight });
    pushHidingTabBar(mine_routes::personDetail(m_detailInfo));
}

} // namespace kestro
