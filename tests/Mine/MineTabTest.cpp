// The mine tab against the sandbox: the card and medal strip of students with and without medals,
// refreshing on each appearance, refusals and failures, and where each row leads.

#include "ScreenTest.h"

#include "Class/App/CPBaseWebViewController.h"
#include "Class/Root/CPTabBarController.h"
#include "Class/Service/CPHttpManager.h"
#include "Class/Service/LoginUserDetail.h"
#include "Class/Service/LoginUserInfo.h"
#include "Class/UI/Mine/ViewControllers/CPMineViewController.h"
#include "Class/Widget/MineCells.h"

#include "Platform/Core/Localization.h"
#include "Platform/Device/Environment.h"

namespace kestro::testing {
namespace {

// The helpers read the table as a user would see it: section 0 is the card, section 1 the medal
// strip with the signature, and sections 2 and 3 hold two rows each.
class MineTabTest : public ScreenTest {
protected:
    // Signs in before the screen exists, because without a user it sends no request. Settling lets
    // the detail and medal replies arrive before a test reads the cells.
    std::shared_ptr<CPMineViewController> openMine(const std::string& user)
    {
        signIn(user, "abc123");
        auto screen = show<CPMineViewController>();
        settle();
        return screen;
    }

    // Null when the row has no cell at the moment or one of another class. The section comes first
    // here, while IndexPath::forRow takes the row first.
    template <class Cell>
    std::shared_ptr<Cell> cellAt(CPMineViewController& screen, int section, int row = 0)
    {
        return std::dynamic_pointer_cast<Cell>(screen.tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(row, section)));
    }

    // Picture names from left to right, or an empty list when there is no strip, so a comparison
    // fails with a readable message instead of crashing.
    std::vector<std::string> medalImages(CPMineViewController& screen)
    {
        std::vector<std::string> names;
        auto strip = cellAt<MineCell2>(screen, 1);
        if (!strip)
            return names;
        for (const auto& button : strip->medalButtons())
            names.push_back(button->backgroundImage()->name());
        return names;
    }
};

TEST_F(MineTabTest, CardAndMedalsOfStudentsWithAndWithoutMedals)
{
    struct Case {
        const char* user;
        std::vector<std::string> medals;
        const char* sexIcon;
    };
    // An unlit medal's picture name ends in "h": with codes "01" and "04" the strip reads qd, yqh,
    // bwh, tt, and with none all four names have the ending.
    const Case cases[] = {
        // The demo student holds the attendance ("01") and headline ("04") medals.
        { "20150201", { "qd", "yqh", "bwh", "tt" }, "nan_p" },
        { "20150101", { "qdh", "yqh", "bwh", "tth" }, "nan_p" },
        { "20150103", { "qdh", "yqh", "bwh", "tth" }, "nv_1" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        auto screen = openMine(c.user);
        EXPECT_EQ(medalImages(*screen), c.medals);

        auto detail = LoginUserDetail::dictionary();
        EXPECT_EQ(core::textAt(detail, "user_code"), c.user) << "the detail reply is the cached profile";
        auto head = cellAt<MineCell1>(*screen, 0);
        ASSERT_TRUE(head);
        EXPECT_EQ(head->nameLabel->text(), core::textAt(detail, "user_name"));
        EXPECT_EQ(head->numLabel->text(), c.user);
        EXPECT_EQ(head->littleCircleV->image()->name(), c.sexIcon);

        auto signature = cellAt<MineCell2>(*screen, 1);
        EXPECT_EQ(signature->signatureContent->text(), core::textAt(detail, "signature"));

        auto points = cellAt<PointCell>(*screen, 2, 0);
        EXPECT_EQ(points->pointLabel->text(), core::L("CP_POINT"));
        EXPECT_EQ(points->pointCountLabel->text(), core::textAt(detail, "integral"));
        EXPECT_FALSE(core::textAt(detail, "integral").empty());
        // The other rows never show a value, whatever row their cell showed before.
        screen->tableView()->reloadData();
        screen->tableView()->reloadData();
        // Pairs of section and row. A hidden label and an empty one both pass, since neither shows
        // the user a value.
        const std::pair<int, int> valueless[] = { { 2, 1 }, { 3, 0 }, { 3, 1 } };
        for (auto [section, row] : valueless) {
            auto cell = cellAt<PointCell>(*screen, section, row);
            ASSERT_TRUE(cell);
            EXPECT_TRUE(cell->pointCountLabel->isHidden() || cell->pointCountLabel->text().empty()) << section << "/" << row;
        }
        // Takes this student's screen away, so the next case starts from a new one.
        nav->popViewController(false);
    }
}

TEST_F(MineTabTest, EveryAppearanceAsksAgainAndShowsTheServersVersion)
{
    auto screen = openMine("20150101");
    EXPECT_EQ(countOf("Member_DetailInfo"), 2u) << "none cached at load, and one for the appearance";
    EXPECT_EQ(countOf("Member_Get_UserMedal"), 2u);
    for (const auto& request : requestsOf("Member_DetailInfo")) {
        EXPECT_EQ(core::textAt(request.param, "userpk"), LoginUserInfo::text("pk_user"));
        EXPECT_EQ(core::textAt(request.param, "easid"), "");
    }

    // Changed elsewhere (the profile editor): the next appearance shows it.
    bool changed = false;
    // The callback sets the flag on an accepted reply only, so the checks below start from a
    // signature the server has really taken.
    CPHttpManager::motifyUserInfo("", "", "", "", "今天也要加油", [&](const Reply& r) { changed = r.ok(); });
    waitUntil([&] { return changed; });
    // Forgets the requests made on opening, so the count of 1 below belongs to the next appearance
    // alone.
    sandbox->clearRequests();
    // Called directly, without loading the screen again, so it brings one detail request instead
    // of the two made on opening.
    screen->viewWillAppear(false);
    settle();
    EXPECT_EQ(countOf("Member_DetailInfo"), 1u);
    EXPECT_EQ(cellAt<MineCell2>(*screen, 1)->signatureContent->text(), "今天也要加油");
    // The cached profile must follow as well as the label, because other screens read the
    // signature from there.
    EXPECT_EQ(LoginUserDetail::text("signature"), "今天也要加油");
}

TEST_F(MineTabTest, EmptySignatureShowsThePlaceholderInGrey)
{
    // Doesn't use openMine, which would show the screen and ask for the detail before the fault
    // could be set.
    signIn("20150101", "abc123");
    sandbox->setFault("Member_DetailInfo", sandbox::Fault::answer({ { "state", 1 }, { "info", "" },
        { "detail", { { "user_name", "张三" }, { "user_code", "20150101" }, { "signature", "" }, { "integral", 0 } } } }));
    auto screen = show<CPMineViewController>();
    settle();
    auto strip = cellAt<MineCell2>(*screen, 1);
    EXPECT_EQ(strip->signatureContent->text(), core::L("CP_LAZY_NOTHING"));
    EXPECT_EQ(strip->signatureContent->textColor, ui::Color::rgb(210, 210, 210));
    EXPECT_GT(strip->signatureContent->height(), 0);
    // The answer holds the number 0, not text, and zero points must still be shown rather than
    // left blank.
    EXPECT_EQ(cellAt<PointCell>(*screen, 2)->pointCountLabel->text(), "0");
    EXPECT_EQ(cellAt<MineCell1>(*screen, 0)->littleCircleV->image()->name(), "nv_1") << "no sex given";
}

TEST_F(MineTabTest, RefusalsAndFailuresKeepTheCard)
{
    signIn("20150201", "abc123");
    auto screen = show<CPMineViewController>();
    settle();
    // A copy of the text, to compare with after the label has been through two bad replies.
    auto before = cellAt<MineCell1>(*screen, 0)->nameLabel->text();
    ASSERT_FALSE(before.empty());

    sandbox->setFault("Member_DetailInfo", sandbox::Fault::answer({ { "state", -1 }, { "info", "资料暂不可用" } }));
    screen->viewWillAppear(false);
    settle();
    EXPECT_EQ(lastToast(), "资料暂不可用");
    EXPECT_EQ(cellAt<MineCell1>(*screen, 0)->nameLabel->text(), before);
    // The medal request wasn't refused in this round, so "01" is still lit.
    EXPECT_EQ(medalImages(*screen)[0], "qd");

    sandbox->clearFaults();
    sandbox->setFault("Member_Get_UserMedal", sandbox::Fault::failure());
    // The state says success but the detail is a string. The screen must pass over it silently,
    // keeping both the card and the cached profile.
    sandbox->setFault("Member_DetailInfo", sandbox::Fault::answer({ { "state", 1 }, { "info", "" }, { "detail", "not a record" } }));
    // Counted beforehand, because the refusal above has already left a toast; the difference is
    // what this appearance adds.
    size_t toastsBefore = toasts().size();
    screen->viewWillAppear(false);
    settle();
    EXPECT_EQ(toasts().size(), toastsBefore + 1) << "one toast for the failed medal request, none for the odd detail";
    EXPECT_EQ(lastToast(), core::L("CP_DATAEXCEPTION"));
    EXPECT_EQ(cellAt<MineCell1>(*screen, 0)->nameLabel->text(), before);
    EXPECT_EQ(LoginUserDetail::text("user_code"), "20150201") << "the cached profile is not replaced by a non-record";
    EXPECT_EQ(medalImages(*screen)[3], "tt") << "the medals shown stay";
}

TEST_F(MineTabTest, WithoutASignedInUserNothingIsSent)
{
    auto screen = show<CPMineViewController>();
    settle();
    EXPECT_EQ(countOf("Member_DetailInfo"), 0u);
    EXPECT_EQ(countOf("Member_Get_UserMedal"), 0u);
    // Without a reply the strip still shows its four pictures, all unlit, and the card keeps its
    // sample number.
    EXPECT_EQ(medalImages(*screen), (std::vector<std::string> { "qdh", "yqh", "bwh", "tth" }));
    EXPECT_EQ(cellAt<MineCell1>(*screen, 0)->numLabel->text(), MineCell1::kSampleNumber);
}

TEST_F(MineTabTest, RowsBarButtonAndMedalsOpenTheirScreens)
{
    struct Case {
        const char* what;
        // Takes the screen as a parameter because the table is built before the screen is opened.
        std::function<void(CPMineViewController&)> act;
        const char* screen;
    };
    // forRow takes the row and then the section: forRow(1, 2) is the second row of section 2, the
    // classmates.
    const Case cases[] = {
        { "head", [&](CPMineViewController& s) { driver.tapRow(*s.tableView(), ui::IndexPath::forRow(0, 0)); }, "PersonDetailController" },
        { "points", [&](CPMineViewController& s) { driver.tapRow(*s.tableView(), ui::IndexPath::forRow(0, 2)); }, "PointDetailViewController" },
        { "classmates", [&](CPMineViewController& s) { driver.tapRow(*s.tableView(), ui::IndexPath::forRow(1, 2)); }, "AlumniListViewController" },
        { "topics", [&](CPMineViewController& s) { driver.tapRow(*s.tableView(), ui::IndexPath::forRow(0, 3)); }, "MineTopicListController" },
        { "settings", [&](CPMineViewController& s) { driver.tapRow(*s.tableView(), ui::IndexPath::forRow(1, 3)); }, "SystemSetViewController" },
        { "headline", [&](CPMineViewController& s) { driver.tap(s.rightBarButton()); }, "GoHeadLineViewController" },
        { "medal", [&](CPMineViewController& s) { driver.tap(cellAt<MineCell2>(s, 1)->Btn3); }, "CPBaseWebViewController" },
    };
    auto screen = openMine("20150201");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.act(*screen);
        driver.settle();
        auto top = nav->topViewController();
        // Ends the test if the tap opened nothing; the checks after it would otherwise describe
        // the mine screen itself.
        ASSERT_NE(top, screen);
        EXPECT_EQ(top->className(), c.screen);
        EXPECT_TRUE(top->hidesBottomBarWhenPushed);
        // Just the medal case leads to a web page; for the other screens the cast gives null and
        // the block is skipped.
        if (auto web = std::dynamic_pointer_cast<CPBaseWebViewController>(top)) {
            EXPECT_EQ(web->urlStr, config.campusBaseURL + "badge.html");
            EXPECT_EQ(web->title(), core::L("CP_TITLE_BADGEDES"));
        }
        // Back to the mine screen for the next tap. Its reappearance asks the server again, so it
        // settles before going on.
        nav->popToViewController(screen.get(), false);
        settle();
    }
    // Tapping the signature row does nothing.
    driver.tapRow(*screen->tableView(), ui::IndexPath::forRow(0, 1));
    EXPECT_EQ(nav->topViewController(), screen);
}

TEST_F(MineTabTest, SignatureRowFollowsTheScreenWidth)
{
    for (auto [width, height] : { std::pair { 320.0, 125.0 }, std::pair { 375.0, 110.0 } }) {
        // The size has to be in place before makeWindow, and the window before the screen, as each
        // takes its measure from the one before.
        device::Environment::current().setScreenSize(width, 667);
        makeWindow();
        auto screen = show<CPMineViewController>();
        EXPECT_EQ(screen->tableViewHeightForRowAtIndexPath(*screen->tableView(), ui::IndexPath::forRow(0, 1)), height);
        // A strip built on its own reads the screen width too. At 375 the gap between buttons is
        // exactly 32; at 320 the spacing shrinks until the last button ends at 320 - 38 = 282.
        auto strip = std::make_shared<MineCell2>();
        double gap = strip->Btn2->x() - strip->attendBtn->maxX();
        if (width >= 350)
            EXPECT_EQ(gap, 32);
        else
            EXPECT_NEAR(strip->Btn4->maxX(), width - 38, 0.01) << "four buttons end 38 points before the edge";
    }
}

} // namespace
} // namespace kestro::testing
