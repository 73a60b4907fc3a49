#pragma once
// The apps tab: the banner carousel under the bar and, under it, a three-column grid of the apps the
// server grants the account. Which screen an app opens is fixed here by its app id; the internship
// opens only on the bound device (alerts 998 and 999) and only for roles above teacher. Apps and
// banners are asked for once, when the tab is first shown.

#include "Class/App/CPBaseViewController.h"
#include "Class/Service/CommunityModels.h"
#include "Class/Widget/CycleScrollView.h"

#include "Platform/UI/AlertView.h"
#include "Platform/UI/ScrollView.h"

#include <vector>

namespace kestro {

class CPApplicationViewController : public CPBaseViewController, public ui::AlertViewDelegate {
public:
    // The app ids the client knows.
    static constexpr const char* kWebsitesApp = "005660B060B37D27ECF62DE51FCA4EE1";
    static constexpr const char* kLeaveApp = "1B3E3324EF216CD9A92C1683E4D19BA7";
    static constexpr const char* kNoticesApp = "1DF6D67CF084A44E2DA005FFABAA5532";
    static constexpr const char* kStatisticsApp = "3475F6596852080AFD5DE68830E1231E";
    static constexpr const char* kAdmissionApp = "0A58B447FEE827BBD1023A8A4887CF49";
    static constexpr const char* kCommunityApp = "395444273E5CD6247054DEA86E117AFD";
    static constexpr const char* kInternshipApp = "1EFEBDF067E68BBC576D8FCF588DFD51";
    static constexpr int kUnboundAlertTag = 998;
    static constexpr int kOtherDeviceAlertTag = 999;

    // The grid's measures on a screen of width W: tile side b = floor((W - 3) / 3), icon side
    // q = b / 4 (integer division).
    struct GridGeometry {
        int b = 0;
        int q = 0;
        ui::Rect tileFrame(size_t position) const;
        ui::Rect iconFrame() const;
    };
    static GridGeometry gridGeometry(double screenWidth);
    // The banner's height for a screen width (pictures are 720 x 304).
    static double bannerHeight(double screenWidth) { return screenWidth / 720 * 304; }

    // The screen of an ungated app id (exact, case-sensitive), or nothing: the internship goes
    // through its gates and unknown ids open nothing.
    static std::shared_ptr<ui::ViewController> screenForAppId(const std::string& appid);

    void viewDidLoad() override;
    void layoutNavigationBar() override;

    void initCycleScrollView();
    const std::shared_ptr<ui::ScrollView>& scrollV();
    // Draws a tile for every app (never removes one) and sets the grid's content size.
    void createButtons();
    void refreshCycleScrollView();
    // Opens the app of the tile with this tag.
    void btnSelect(int tag);
    void alertViewClickedButtonAtIndex(ui::AlertView& alertView, int buttonIndex) override;

    void requestUserAppsInfo();
    void requestUserBannerByAppListInfo();

    const std::vector<AppInfo>& appList() const { return m_appList; }
    const std::vector<BannerInfo>& bannerList() const { return m_bannerList; }
    const std::shared_ptr<CycleScrollView>& cycleScrollView() const { return m_cycleScrollView; }
    // The tile of the app at a position, when drawn.
    std::shared_ptr<ui::View> tileAt(size_t position) const;

private:
    void push(const std::shared_ptr<ui::ViewController>& screen);
    void openInternship();
    void openBanner(int index);

    std::vector<AppInfo> m_appList;
    std::vector<BannerInfo> m_bannerList;
    std::vector<std::string> m_imagesURLStrings;
    std::vector<std::string> m_titles;
    std::shared_ptr<ui::ScrollView> m_bannerArea;
    std::shared_ptr<ui::ScrollView> m_scrollV;
    std::shared_ptr<CycleScrollView> m_cycleScrollView;
    std::vector<std::shared_ptr<ui::View>> m_tiles;
};

} // namespace kestro
