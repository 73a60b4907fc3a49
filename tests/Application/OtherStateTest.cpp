// Replies whose state is neither 1 nor -1 (0, say, while the server is busy): the lists and forms of
// the apps tab and the mine tab take them as nothing (no toast, nothing filled), the admission guide
// shows what the server says.

#include "ScreenTest.h"

#include "Class/UI/Application/AdmissionNavigationController.h"
#include "Class/UI/Application/CPAnnounceDetailController.h"
#include "Class/UI/Application/CPAppAnnouncementController.h"
#include "Class/UI/Application/CPApplicationViewController.h"
#include "Class/UI/Application/ChangeFreshmanDataController.h"
#include "Class/UI/Application/FremanManagerListController.h"
#include "Class/UI/Application/WebsiteListViewController.h"
#include "Class/UI/Mine/ViewControllers/PointDetailViewController.h"

#include "Platform/UI/Toast.h"

namespace kestro::testing {
namespace {

class OtherStateTest : public ScreenTest {};

// A screen to open and what it shows of a reply: true when it took nothing from it.
struct ScreenCase {
    // Only builds the screen. The test shows it later, once the fault is in place, so that the
    // screen's request meets the prepared reply.
    std::function<std::shared_ptr<CPBaseViewController>()> open;
    std::function<bool(CPBaseViewController&)> showsNothing;
};

// Wraps checks written for one screen type so that different screens fit in one table. Screen has
// to be named by the caller, as it cannot be deduced from a lambda. The downcast holds because the
// same ScreenCase made the object; do not pass it a screen opened by another case. Both functions
// are captured by value, as they are used after this call has returned.
template <class Screen>
ScreenCase screenCase(std::function<bool(Screen&)> showsNothing, std::function<void(Screen&)> prepare = {})
{
    return {
        [prepare] {
            auto screen = std::make_shared<Screen>();
            // Runs before the screen is shown, for screens that need a value first, such as the
            // notice code. An empty function means there is nothing to prepare.
            if (prepare)
                prepare(*screen);
            return std::static_pointer_cast<CPBaseViewController>(screen);
        },
        [showsNothing](CPBaseViewController& screen) { return showsNothing(static_cast<Screen&>(screen)); },
    };
}

TEST_F(OtherStateTest, AReplyWithStateZeroChangesNothingOrShowsItsInfoWhereTheScreenSaysSo)
{
    const std::string busy = "系统繁忙";
    struct Case {
        const char* function;
        const char* user;
        const char* password;
        ScreenCase screen;
        bool toastsInfo;
    };
    // Each row spoils a single server function. The application screen therefore has two rows, one
    // for its apps and one for its banners, and each checks only the list that its function fills.
    const std::vector<Case> cases {
        { "Member_Get_Integral", "20150201", "abc123",
            screenCase<PointDetailViewController>([](auto& s) { return s.tableView()->numberOfRowsInSection(0) == 0; }),
            false },
        { "Organization_Get_User_Apps", "20150101", "abc123",
            screenCase<CPApplicationViewController>([](auto& s) { return s.appList().empty(); }), false },
        { "Organization_Banner_By_AppList", "20150101", "abc123",
            screenCase<CPApplicationViewController>([](auto& s) { return s.bannerList().empty(); }), false },
        { "Organization_School_Buildings", "20150101", "abc123",
            screenCase<WebsiteListViewController>([](auto& s) { return s.infoList().empty() && s.tiles().empty(); }),
            false },
        { "Organization_Get_Notices", "20150101", "abc123",
            screenCase<CPAppAnnouncementController>([](auto& s) { return s.dataArray.empty(); }), false },
        { "Organization_Get_Notices_Detail", "20150101", "abc123",
            screenCase<CPAnnounceDetailController>(
                [](auto& s) { return s.titleL()->text().empty() && s.detailL()->text().empty(); },
                [](auto& s) { s.setNoticeCode("x"); }),
            false },
        { "Member_Rookie_Item_List", "20160101", "new123",
            screenCase<AdmissionNavigationController>([](auto& s) { return s.items().empty(); }), false },
        { "Member_Rookie_PersonInfo_show", "20160101", "new123",
            screenCase<ChangeFreshmanDataController>([](auto& s) {
                // Walks the rows from 0 up to, but not including, ArrivalDate, so the check
                // depends on the order of the Row enum. Rows from ArrivalDate on are not looked
                // at.
                for (int row = 0; row < FreshmanFormController::ArrivalDate; ++row)
                    if (!s.valueOfRow(FreshmanFormController::Row(row)).empty())
                        return false;
                return true;
            }),
            false },
        { "Member_Rookie_Guide", "20160101", "new123",
            screenCase<FremanManagerListController>([](auto& s) { return s.url().empty(); }), true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        // The order matters: the last round's fault goes first, then the sign-in runs with normal
        // replies, and only then is the state 0 reply set for the function under test.
        sandbox->clearFaults();
        signIn(c.user, c.password);
        sandbox->setFault(c.function, sandbox::Fault::answer({ { "state", 0 }, { "info", busy } }));
        // Drops toasts left by the sign-in or an earlier round, so that those read below belong to
        // this screen.
        ui::ToastLog::shared().clear();
        // Taken before the screen opens, so the wait below is for one reply more than those
        // already counted, not for an old one.
        size_t before = countOf(c.function);
        auto screen = c.screen.open();
        show(screen);
        waitForReplies(c.function, before + 1);
        settle();
        EXPECT_TRUE(c.screen.showsNothing(*screen));
        auto toasts = ui::ToastLog::shared().texts();
        // The whole list is compared, so showing the info twice would fail as well. In the other
        // branch front() is evaluated only when the expectation fails, that is, when there is at
        // least one toast.
        if (c.toastsInfo)
            EXPECT_EQ(toasts, std::vector<std::string> { busy });
        else
            EXPECT_TRUE(toasts.empty()) << toasts.front();
    }
}

} // namespace
} // namespace kestro::testing
