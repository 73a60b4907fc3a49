/*
 * Lays out the apps tab as a banner carousel over a three-column grid, each filled by its own
 * request, so either may arrive first. Tiles and banners carry only their position; a tap looks
 * that position up in m_appList or m_bannerList after a range check. Most tiles go through
 * screenForAppId to push, while the internship tile first passes the device and role checks in
 * openInternship. The carousel has to exist before banners arrive, because refreshCycleScrollView
 * uses it without a check.
 */
#include "Class/UI/Application/CPApplicationViewController.h"

#include "Class/App/ScreenRegistry.h"

#include "Class/App/CPBaseWebViewController.h"
#include "Class/Category/EWTextLayout.h"
#include "Class/Service/CPHttpManager.h"
#include "Class/Service/DeviceIDManager.h"
#include "Class/Service/LoginUserInfo.h"
#include "Class/UI/Application/AppResourceName.h"
#include "Class/UI/Application/CPAppAnnouncementController.h"
#include "Class/UI/Application/FremanManagerListController.h"
#include "Class/UI/Application/WebsiteListViewController.h"
#include "Class/UI/Login/LoginRoutes.h"
#include "Class/UI/Practice/PracticeRoutes.h"
#include "Class/UI/Record/RecordRoutes.h"
#include "Class/UI/Application/Community/SchoolTopicListController.h"

#include "Platform/Core/Localization.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/Gfx/Text.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/Window.h"

#include <cmath>

namespace kestro {

// Positions run left to right, then down, with one point between tiles and one above the first
// row. With b = 124, position 4 is column 1, row 1, and so starts at x = 125, y = 126.
ui::Rect CPApplicationViewController::GridGeometry::tileFrame(size_t position) const
{
    double col = static_cast<double>(position % 3);
    double row = static_cast<double>(position / 3);
    return { col * (b + 1), row * (b + 1) + 1, double(b), double(b) };
}

// Centred across, but a third of the free height from the top, which leaves room for the caption
// below. The divisions are whole-number ones: b = 124 and q = 31 give x = 46 and y = 31.
ui::Rect CPApplicationViewController::GridGeometry::iconFrame() const
{
    return { double((b - q) / 2), double((b - q) / 3), double(q), double(q) };
}

// Rounded down so that three tiles and the two gaps fit the width: 375 gives (375 - 3) / 3 = 124
// and an icon of 31, and 3 * 124 + 2 = 374. A width of 320 gives 105 and 26.
CPApplicationViewController::GridGeometry CPApplicationViewController::gridGeometry(double screenWidth)
{
    GridGeometry g;
    g.b = static_cast<int>(std::floor((screenWidth - 3) / 3));
    g.q = g.b / 4;
    return g;
}

// An id not listed here gives null, which push ignores, so such a tile does nothing when tapped.
// The internship app is not listed because btnSelect handles it before coming here.
std::shared_ptr<ui::ViewController> CPApplicationViewController::screenForAppId(const std::string& appid)
{
    if (appid == kWebsitesApp)
        return std::make_shared<WebsiteListViewController>();
    if (appid == kLeaveApp)
        return record_routes::leaveApprovals();
    if (appid == kNoticesApp)
        return std::make_shared<CPAppAnnouncementController>();
    if (appid == kStatisticsApp)
        return record_routes::attendanceStatistics();
    if (appid == kAdmissionApp) {
        auto menu = std::make_shared<FremanManagerListController>();
        menu->setIndex(FremanManagerListController::kFromAppsTab);
        return menu;
    }
    if (appid == kCommunityApp)
        return std::make_shared<SchoolTopicListController>();
    return nullptr;
}

void CPApplicationViewController::viewDidLoad()
{
    CPBaseViewController::viewDidLoad();
    m_appList.clear();
    m_bannerList.clear();
    titleLabel()->setText(core::L("CP_TITLE_APPLICA"));
    // Accounts without app rights see no grid; the banner is asked for anyway.
    if (std::atoll(LoginUserInfo::text("user_auth").c_str()) != 0)
        requestUserAppsInfo();
    // Has to come before the banner request, whose reply goes straight to m_cycleScrollView. The
    // app list may be asked for earlier, because createButtons gets the grid through scrollV(),
    // which builds it when needed.
    initCycleScrollView();
    requestUserBannerByAppListInfo();
}

void CPApplicationViewController::layoutNavigationBar()
{
    titleLabel()->setText(core::L("CP_TITLE_APPLICA"));
}

void CPApplicationViewController::initCycleScrollView()
{
    double width = screenWidth();
    double k = bannerHeight(width);
    m_bannerArea = std::make_shared<ui::ScrollView>(ui::Rect { 0, kBarHeight, width, k });
    m_bannerArea->setContentSize({ width, k });
    view()->addSubview(m_bannerArea);
    view()->addSubview(scrollV());
    // Usually there are no apps yet and this only sets the content size; the tiles follow when the
    // app list arrives.
    createButtons();

    m_cycleScrollView = std::make_shared<CycleScrollView>(ui::Rect { 0, 0, width, k }, ui::Image::named("bannerzhanweoi"));
    m_cycleScrollView->pageControlAliment = CycleScrollView::PageControlAlignment::Right;
    m_cycleScrollView->pageControlRightOffset = { 10, 10 };
    m_cycleScrollView->setCurrentPageDotColor(ui::Color::white());
    m_cycleScrollView->accessibilityIdentifier = "banner";
    m_cycleScrollView->clickItemOperationBlock = ui::weakly(*this, &CPApplicationViewController::openBanner);
    m_bannerArea->addSubview(m_cycleScrollView);
}

const std::shared_ptr<ui::ScrollView>& CPApplicationViewController::scrollV()
{
    // Built on first use, since both the layout and createButtons ask for it. It fills the space
    // under the banner and leaves 49 points free at the bottom of the screen.
    if (!m_scrollV) {
        double width = screenWidth();
        double k = bannerHeight(width);
        m_scrollV = std::make_shared<ui::ScrollView>(ui::Rect { 0, kBarHeight + k, width, screenHeight() - kBarHeight - k - 49 });
        m_scrollV->setBackgroundColor(ui::Color::clear());
        m_scrollV->accessibilityIdentifier = "appsGrid";
    }
    return m_scrollV;
}

// Starts after the tiles that already exist, so repeated calls add no duplicates: with 6 tiles and
// 8 apps only positions 6 and 7 are built. Existing tiles are neither redrawn nor removed, and
// m_tiles has to stay in the order of m_appList.
void CPApplicationViewController::createButtons()
{
    auto geometry = gridGeometry(screenWidth());
    for (size_t i = m_tiles.size(); i < m_appList.size(); ++i) {
        const AppInfo& app = m_appList[i];
        auto tile = std::make_shared<ui::View>(geometry.tileFrame(i));
        tile->setBackgroundColor(ui::Color::white());
        tile->setTag(static_cast<int>(i));
        tile->accessibilityIdentifier = "app_" + std::to_string(i);
        // The handler keeps its own copy of the position, as the loop variable is gone by the time
        // of a tap.
        int tag = static_cast<int>(i);
        tile->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>(
            ui::weakly(*this, [tag](CPApplicationViewController& s, ui::GestureRecognizer&) { s.btnSelect(tag); })));

        auto icon = std::make_shared<ui::ImageView>(geometry.iconFrame());
        icon->setBackgroundColor(ui::Color::clear());
        // The icon takes no touches itself, so a tap on it counts for the tile.
        icon->setUserInteractionEnabled(false);
        icon->setClipsToBounds(true);
        // A web address loads with the local picture, if there is one, as placeholder. Any other
        // value shows the local picture alone, or none when localImageName finds no match.
        ui::ImagePtr placeholder;
        if (auto local = localImageName("app_", app.app_head_pic))
            placeholder = ui::Image::named(*local);
        if (isWebAddress(app.app_head_pic))
            icon->setImageWithURL(app.app_head_pic, placeholder);
        else
            icon->setImage(placeholder);
        tile->addSubview(icon);

        auto caption = std::make_shared<ui::Label>();
        caption->font = ui::Font::system(13);
        caption->textColor = ui::Color::rgb(51, 51, 51);
        caption->textAlignment = ui::TextAlignment::Center;
        caption->setBackgroundColor(ui::Color::clear());
        caption->setText(app.app_name);
        auto size = gfx::sizeOfText(app.app_name, caption->font);
        // The label is exactly as large as its text and is centred by its measured width. In a
        // 124-point tile a text 52 wide starts at x = 36, and with the icon ending at 62 its top
        // is 77.
        caption->setFrame({ (geometry.b - size.width) / 2, icon->maxY() + 15, size.width, size.height });
        tile->addSubview(caption);

        scrollV()->addSubview(tile);
        m_tiles.push_back(tile);
    }
    // The grid scrolls over the screen's own height only.
    scrollV()->setContentSize({ screenWidth(), screenHeight() });
}

std::shared_ptr<ui::View> CPApplicationViewController::tileAt(size_t position) const
{
    return position < m_tiles.size() ? m_tiles[position] : nullptr;
}

void CPApplicationViewController::refreshCycleScrollView()
{
    m_imagesURLStrings.clear();
    m_titles.clear();
    // With no banners the carousel is not touched and keeps what it is showing.
    if (m_bannerList.empty())
        return;
    // Pictures and texts are collected in one pass, so the same index means the same banner in
    // both lists and in m_bannerList, where openBanner looks it up.
    for (const auto& banner : m_bannerList) {
        m_imagesURLStrings.push_back(banner.pic_url);
        m_titles.push_back(banner.show_text);
    }
    m_cycleScrollView->setImageURLStringsGroup(m_imagesURLStrings);
    m_cycleScrollView->setTitlesGroup(m_titles);
}

// Accepts a null screen and a missing navigation controller by doing nothing, so callers need not
// check. The tab bar flag has to be set before the push to take effect for it.
void CPApplicationViewController::push(const std::shared_ptr<ui::ViewController>& screen)
{
    auto* nav = navigationController();
    if (!nav || !screen)
        return;
    screen->hidesBottomBarWhenPushed = true;
    nav->pushViewController(screen, true);
}

void CPApplicationViewController::openBanner(int index)
{
    if (index < 0 || index >= static_cast<int>(m_bannerList.size()))
        return;
    const std::string& link = m_bannerList[index].link_url;
    // Only web pages open: another scheme (a file, a script, an app) is not followed.
    if (hasOtherScheme(link))
        return;
    auto web = std::make_shared<CPBaseWebViewController>();
    web->urlStr = link;
    push(web);
}

void CPApplicationViewController::btnSelect(int tag)
{
    // The position was fixed when the tile was built, while m_appList may have been replaced
    // since; a tile beyond the end of a shorter list does nothing.
    if (tag < 0 || tag >= static_cast<int>(m_appList.size()))
        return;
    const std::string& appid = m_appList[tag].appid;
    if (appid == kInternshipApp) {
        openInternship();
        return;
    }
    push(screenForAppId(appid));
}

// The checks run in a fixed order: a bound device, then this very device, then the role. An empty
// id has to be caught first, or an unbound account would be told that its device differs.
void CPApplicationViewController::openInternship()
{
    std::string clientId = LoginUserInfo::text("client_id");
    auto self = core::sharedFrom(*this);
    if (clientId.empty()) {
        auto alert = std::make_shared<ui::AlertView>("未绑定设备", "您还没有绑定设备，请在设置先绑定设备", "好的",
            std::vector<std::string> { "设置" });
        // Both alerts report to this screen, and the tag is how alertViewClickedButtonAtIndex
        // tells them apart.
        alert->setTag(kUnboundAlertTag);
        alert->setDelegate(std::static_pointer_cast<ui::AlertViewDelegate>(self));
        alert->show();
        return;
    }
    // This alert offers no way on to the binding screen; its only button closes it.
    if (clientId != DeviceIDManager::getSSID()) {
        auto alert = std::make_shared<ui::AlertView>("设备ID不一致", "您绑定的绑定设备ID不一致，请联系管理员", "好的");
        alert->setTag(kOtherDeviceAlertTag);
        alert->setDelegate(std::static_pointer_cast<ui::AlertViewDelegate>(self));
        alert->show();
        return;
    }
    // Students (2) and any role read as a large unsigned number open it; teachers and
    // administrators wait for their own version.
    auto role = static_cast<int32_t>(std::atoll(LoginUserInfo::text("user_role").c_str()));
    // Roles 0 and 1 get the message, and so does an empty role, which reads as 0. A role of 2
    // passes, and so does -1, because it becomes 4294967295 as an unsigned number.
    if (static_cast<uint32_t>(role) > 1u)
        push(practice_routes::practiceHome());
    else
        showToast(std::string("教师版即将开放 ^_^"), kToastDuration);
}

void CPApplicationViewController::alertViewClickedButtonAtIndex(ui::AlertView& alertView, int buttonIndex)
{
    // Index 1 is the settings button, the one after the closing button; only that choice in the
    // unbound alert leads to binding.
    if (alertView.tag() != kUnboundAlertTag || buttonIndex != 1)
        return;
    push(login_routes::bindDeviceAndFace());
}

void CPApplicationViewController::requestUserAppsInfo()
{
    // The app list's overlay covers this screen only: the tab bar stays usable while it loads, so a
    // student is never held on the tab until the request gives up.
    request<CPApplicationViewController>([](auto done) { CPHttpManager::getUserAppsInfo(done); },
        { .ok = [](CPApplicationViewController& s, const Reply& reply) {
            // The new list replaces the old one before the tiles are built, since createButtons
            // reads m_appList. An empty list skips that step, as there would be nothing to add.
            s.m_appList = reply.model<AppInfoList>().apps;
            if (!s.m_appList.empty())
                s.createButtons();
        } },
        { .loading = true, .otherState = OtherState::Ignored });
}

void CPApplicationViewController::requestUserBannerByAppListInfo()
{
    request<CPApplicationViewController>([](auto done) { CPHttpManager::sendUserOrganizationBannerByAppListInfo(done); },
        { .ok = [](CPApplicationViewController& s, const Reply& reply) {
            // Stored before the refresh, which reads m_bannerList to fill the carousel.
            s.m_bannerList = reply.model<BannerInfoList>().list;
            s.refreshCycleScrollView();
        } },
        { .loading = true, .failureText = "数据异常！", .otherState = OtherState::Ignored });
}

KESTRO_REGISTER_SCREEN(CPApplicationViewController)

} // namespace kestro
