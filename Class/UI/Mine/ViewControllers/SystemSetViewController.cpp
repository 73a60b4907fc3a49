#include "Class/UI/Mine/ViewControllers/SystemSetViewController.h"
#include "Class/App/ScreenRegistry.h"

#include "Class/App/Navigator.h"
#include "Class/Service/LoginCredentials.h"
#include "Class/Service/LoginUserInfo.h"
#include "Class/Service/SessionService.h"
#include "Class/Service/UserDefaultsKeys.h"
#include "Class/UI/Login/LoginRoutes.h"
#include "Class/UI/SignsAtLogoutAlert.h"
#include "Class/UI/Mine/ViewControllers/AboutUsViewController.h"
#include "Class/UI/Mine/ViewControllers/CacheFolder.h"

#include "Platform/Core/Log.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Services/IM/Client.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/Toast.h"
#include "Platform/UI/Window.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/NavigationController.h"

namespace kestro {
namespace {

// Unset counts as on.
bool switchState(const char* key)
{
    auto& defaults = core::UserDefaults::standard();
    return !defaults.hasKey(key) || defaults.boolForKey(key);
}

std::shared_ptr<ui::Label> rowValueLabel(double x)
{
    auto label = std::make_shared<ui::Label>(ui::Rect { x, 0, 150, 44 });
    label->font = ui::Font::system(12);
    label->textAlignment = ui::TextAlignment::Right;
    return label;
}

std::shared_ptr<ui::ImageView> rowArrow(double width)
{
    auto arrow = std::make_shared<ui::ImageView>(ui::Image::named("yjt"));
    auto size = arrow->image()->size();
    arrow->setFrame({ width - 30, 22 - size.height / 2, size.width, size.height });
    return arrow;
}

} // namespace

void SystemSetViewController::viewDidLoad()
{
    CPBaseTableViewController::viewDidLoad();
    for (const char* key : { "CP_PUSHNOT", "CP_MESTONE", "CP_WIPECACHE", "CP_TITLE_BOUNDSERVICE", "CP_TITLE_MODIFYPWD", "CP_TITLE_ABOUTUS" })
        m_tempArray.push_back(core::L(key));
    m_isSwitchON = true;
    m_cacheString.clear();

    double w = screenWidth(), h = screenHeight();
    auto& table = tableView();
    table->setFrame({ 0, kBarHeight, w, 308 });
    table->setScrollEnabled(false);
    table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::SingleLine);
    table->setSeparatorInset({ 0, 0, 0, 0 });

    m_isSwitchON = switchState(kPushNotificationKey);
    m_isSwitchON_Push = switchState(kPlayMsgSoundKey);
    m_cacheString = CacheFolder::sizeText(CacheFolder::sizeInBytes(CacheFolder::path()));

    double top = h < 500 ? h - 60 : h - 40 - h / 8;
    m_logoutBtn = std::make_shared<ui::Button>(ui::Rect { 76, top, w - 152, 40 });
    m_logoutBtn->accessibilityIdentifier = "logoutBtn";
    m_logoutBtn->setBackgroundColor(ui::Color::rgb(255, 102, 38));
    m_logoutBtn->setTitle(core::L("CP_LOGOUT_BTN"));
    m_logoutBtn->setTitleColor(ui::Color::white());
    m_logoutBtn->titleLabel()->font = ui::Font::system(14);
    m_logoutBtn->onTouchUpInside = ui::weakly(*this, &SystemSetViewController::registerBtnClick);
    view()->addSubview(m_logoutBtn);
}

void SystemSetViewController::viewWillAppear(bool animated)
{
    CPBaseTableViewController::viewWillAppear(animated);
    // The binding state may have changed on the binding screen.
    tableView()->reloadData();
}

void SystemSetViewController::layoutNavigationBar()
{
    titleLabel()->setText(core::L("CP_TITLE_SYSTEMSET"));
    showBackButton();
    navBackgroundView()->setHidden(false);
}

ui::TableViewCellPtr SystemSetViewController::tableViewCellForRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath)
{
    double w = screenWidth();
    auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "setting");
    cell->textLabel()->font = ui::Font::system(14);
    cell->textLabel()->setText(m_tempArray.at(static_cast<size_t>(indexPath.row)));
    switch (indexPath.row) {
    case PushRow:
    case SoundRow: {
        bool push = indexPath.row == PushRow;
        auto toggle = std::make_shared<ui::Switch>(ui::Rect { w - 70, 10, 60, 24 });
        toggle->accessibilityIdentifier = push ? "pushSwitch" : "soundSwitch";
        toggle->setOn(push ? m_isSwitchON : m_isSwitchON_Push);
        toggle->onValueChanged = push ? ui::weakly(*this, &SystemSetViewController::switchBtnClick)
                                      : ui::weakly(*this, &SystemSetViewController::pushSwitchBtnClick);
        cell->contentView()->addSubview(toggle);
        break;
    }
    case CacheRow: {
        auto size = rowValueLabel(w - 170);
        size->accessibilityIdentifier = "cacheSize";
        size->setText(m_cacheString);
        cell->contentView()->addSubview(size);
        break;
    }
    case BindRow: {
        cell->contentView()->addSubview(rowArrow(w));
        auto state = rowValueLabel(w - 185);
        state->accessibilityIdentifier = "bindState";
        state->setText(core::L(LoginUserInfo::text("client_id").empty() ? "CP_HAVENOT_BOUND" : "CP_HAVEBOUND"));
        cell->contentView()->addSubview(state);
        break;
    }
    default:
        cell->contentView()->addSubview(rowArrow(w));
        break;
    }
    return cell;
}

void SystemSetViewController::tableViewWillDisplayCell(ui::TableView& tableView, ui::TableViewCell& cell, const ui::IndexPath& indexPath)
{
    // The separators run to the left edge; the titles keep their usual inset.
    CPBaseTableViewController::tableViewWillDisplayCell(tableView, cell, indexPath);
    cell.layoutMargins = ui::EdgeInsets { 0, 15, 0, 15 };
}

void SystemSetViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    tableView.deselectRowAtIndexPath(indexPath, true);
    auto* nav = navigationController();
    switch (indexPath.row) {
    case CacheRow: {
        auto alert = std::make_shared<ui::AlertView>("", core::L("CP_CONFIRM_CLEARCACHE"), core::L("CP_CANCLE"),
            std::vector<std::string> { core::L("CP_CONFIRM") });
        alert->setTag(kClearCacheAlertTag);
        alert->onButton = ui::weakly(*this, [](SystemSetViewController& s, int index) { s.alertClickedButtonAtIndex(kClearCacheAlertTag, index); });
        alert->show();
        break;
    }
    case BindRow: {
        // Roles 0 and 1 (administrators, teachers) have no binding here; students and anything
        // unexpected go on.
        auto role = static_cast<unsigned long long>(core::intAt(LoginUserInfo::dictionary(), "user_role"));
        if (role > 1) {
            if (nav)
                nav->pushViewController(login_routes::bindDeviceAndFace(), true);
        } else {
            showToast(std::string(kTeacherComingSoon), kToastDuration);
        }
        break;
    }
    case PasswordRow:
        if (nav)
            nav->pushViewController(login_routes::modifyPassword(), true);
        break;
    case AboutRow:
        if (nav)
            nav->pushViewController(std::make_shared<AboutUsViewController>(), true);
        break;
    default:
        break;
    }
}

void SystemSetViewController::switchBtnClick()
{
    m_isSwitchON = !m_isSwitchON;
    core::UserDefaults::standard().setString(m_isSwitchON ? "1" : "0", kPushNotificationKey);
}

void SystemSetViewController::pushSwitchBtnClick()
{
    m_isSwitchON_Push = !m_isSwitchON_Push;
    auto& defaults = core::UserDefaults::standard();
    defaults.setString(m_isSwitchON_Push ? "1" : "0", kPlayMsgSoundKey);
    defaults.synchronize();
}

void SystemSetViewController::alertClickedButtonAtIndex(int tag, int index)
{
    if (tag == kClearCacheAlertTag && index == 1)
        clearCache();
}

void SystemSetViewController::clearCache()
{
    showLoading();
    auto folder = CacheFolder::path();
    uint64_t cleared = CacheFolder::clear(folder);
    hideLoading();
    // What could not be deleted still shows.
    uint64_t left = CacheFolder::sizeInBytes(folder);
    m_cacheString = CacheFolder::sizeText(left);
    core::log::debug("settings", core::LF("CP_WIPECACHE_V", { CacheFolder::sizeText(cleared >= left ? cleared - left : 0) }));
    tableView()->reloadRowsAtIndexPaths({ ui::IndexPath::forRow(CacheRow, 0) }, ui::TableViewRowAnimation::None);
}

void SystemSetViewController::registerBtnClick()
{
    // One logout at a time: a second tap while one is under way does nothing.
    if (m_loggingOut)
        return;
    m_loggingOut = true;
    // A logout this phone could not keep is not made (the service says so): the signs go on.
    if (!LoginCredentials::canForget()) {
        requestUserLogout({});
        return;
    }
    // The signs under way are this session's: they are settled before it ends. Once asked for, the
    // logout goes on when the student leaves this screen meanwhile: the settling holds its own owner.
    showLoading();
    auto owner = std::make_shared<int>(0);
    SignsUnderWay::settleForLogout(owner,
        [](const SignsUnderWay::Outcomes& ended) { tellSignsAtLogout(ended); },
        [owner, weak = std::weak_ptr<SystemSetViewController>(core::sharedFrom(*this))](const SignsUnderWay::Outcomes& waited) {
            if (auto s = weak.lock()) {
                s->hideLoading();
                s->requestUserLogout(waited);
                return;
            }
            logOutAway(waited);
        });
}

namespace {
SessionService::MessagingLogout messagingLogoff()
{
    return [](std::function<void(bool)> report) {
        im::Client::shared().asyncLogoff(true, [report = std::move(report)](const im::OptionalError& error) {
            // Nobody logged in (1002) leaves the service where a logoff would.
            report(!error || error->code == im::kErrorNotLoggedIn);
        });
    };
}
} // namespace

void SystemSetViewController::requestUserLogout(const SignsUnderWay::Outcomes& waited)
{
    auto weak = std::weak_ptr<SystemSetViewController>(core::sharedFrom(*this));
    request<SystemSetViewController>(
        [weak, waited](auto done) {
            SessionService::signOut(messagingLogoff(), [weak, waited, done](const Reply& reply) {
                // The session is over whether or not the student stayed on this screen: without it
                // the login screen comes all the same (what did not go through is told below).
                if (reply.ok() && weak.expired())
                    signedOut(waited);
                done(reply);
            });
        },
        { .ok = [waited](SystemSetViewController& s, const Reply&) { s.logoutEnded(true, waited); },
            .refused = [waited](SystemSetViewController& s, const Reply&) { s.logoutEnded(false, waited); },
            .failed =
                [waited](SystemSetViewController& s, const Reply& reply) {
                    // A reply of another state says nothing; a request that failed says so.
                    if (!reply.received())
                        s.showToast(failureTextOf(reply), kToastDuration);
                    s.logoutEnded(false, waited);
                } },
        { .loading = true, .toastFailure = false, .mustBeTold = true });
}

void SystemSetViewController::logOutAway(const SignsUnderWay::Outcomes& waited)
{
    SessionService::signOut(messagingLogoff(), [waited](const Reply& reply) {
        if (reply.ok()) {
            signedOut(waited);
            return;
        }
        // Told where the student is now; the signs waited for are told by their own screens.
        // A refusal says why; a reply of another state says nothing; a request that failed says so.
        std::string text;
        if (reply.refused())
            text = reply.info().empty() ? core::L("CP_DATAEXCEPTION") : reply.info();
        else if (!reply.received())
            text = failureTextOf(reply);
        ui::Toast::show(ui::Window::keyWindow(), text);
    });
}

void SystemSetViewController::logoutEnded(bool signedOut, const SignsUnderWay::Outcomes& waited)
{
    m_loggingOut = false;
    // Without a logout the screens of the signs waited for are still there, and tell them.
    if (signedOut)
        SystemSetViewController::signedOut(waited);
}

void SystemSetViewController::signedOut(const SignsUnderWay::Outcomes& waited)
{
    tellSignsAtLogout(waited);
    Navigator::current().showLoginRoot();
}

KESTRO_REGISTER_SCREEN(SystemSetViewController)

} // namespace kestro
