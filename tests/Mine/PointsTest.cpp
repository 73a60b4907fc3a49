// The points list (its head and its pages of entries) and the sandbox's points, medal and picture
// functions the mine tab relies on.

#include "ScreenTest.h"

#include "Class/Service/CPHttpManager.h"
#include "Class/Service/LoginUserInfo.h"
#include "Class/Widget/PointDetailCell.h"
#include "Class/UI/Mine/ViewControllers/PointDetailViewController.h"

#include "Platform/Core/Localization.h"

namespace kestro::testing {
namespace {

class PointsTest : public ScreenTest {
protected:
    // Turns a callback request into a plain return value. The callback writes to a local by
    // reference, so the function must not return before the reply is in.
    Reply call(const std::function<void(CPHttpManager::Completion)>& send)
    {
        std::optional<Reply> reply;
        send([&](const Reply& r) { reply = r; });
        waitUntil([&] { return reply.has_value(); });
        return *reply;
    }
};

TEST_F(PointsTest, HeadShowsTheTotalItIsGiven)
{
    struct Case {
        core::Value given;
        const char* shown;
    };
    // Text and number give the same total, while an empty or null value shows "0". The
    // twelve-digit total has to appear in full and still be centred.
    const Case cases[] = {
        { "120", "120" },
        { 120, "120" },
        { "", "0" },
        { core::Value(), "0" },
        { "123456789012", "123456789012" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        auto screen = std::make_shared<PointDetailViewController>();
        // Given before the screen is shown, so the head is laid out with the real total from the
        // start.
        screen->setPointStr(c.given);
        show(screen);
        auto total = screen->pointCountL();
        EXPECT_EQ(total->text(), c.shown);
        // Compares the middle of the label with the middle of the view, within half a point, so
        // the check holds for a total of any length.
        EXPECT_NEAR(total->x() + total->width() / 2, screen->view()->width() / 2, 0.5) << "centred";
        EXPECT_EQ(screen->pointL()->x(), total->maxX() + 15) << "the unit follows the total";
        nav->popViewController(false);
    }
}

TEST_F(PointsTest, EntriesComePageByPageWithTheirKindAndSign)
{
    signIn("20150201", "abc123");
    auto screen = std::make_shared<PointDetailViewController>();
    screen->setPointStr("45");
    show(screen);
    settle();
    auto first = requestsOf("Member_Get_Integral");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(core::textAt(first[0].param, "page_num"), "1");
    // Refers into the recorded request, so first has to live as long as entries is used.
    const auto& entries = first[0].reply["integral_list"];
    ASSERT_EQ(entries.size(), 10u);
    ASSERT_EQ(screen->tableView()->numberOfRowsInSection(0), 10);
    for (int row = 0; row < 10; ++row) {
        auto cell = std::dynamic_pointer_cast<PointDetailCell>(screen->tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(row, 0)));
        if (!cell)
            continue; // below the visible part
        const auto& entry = entries[size_t(row)];
        // Type "0" is attendance and anything else a headline; likewise status "0" gives a plus
        // and anything else a minus.
        EXPECT_EQ(cell->nameL()->text(), core::L(core::textAt(entry, "integral_type") == "0" ? "CP_ATTENDANCE" : "CP_HEADLINE"));
        EXPECT_EQ(cell->pointL()->text(), (core::textAt(entry, "integral_status") == "0" ? "+" : "-") + core::textAt(entry, "integral"));
    }

    // The seeded two weeks hold fourteen entries: the second page has the rest, the third none.
    screen->loadMoreData();
    settle();
    EXPECT_EQ(core::textAt(requestsOf("Member_Get_Integral").back().param, "page_num"), "2");
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 14);
    screen->loadMoreData();
    settle();
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 14);
    // A pull down starts again from the first page.
    screen->loadNewData();
    settle();
    // Ten again, not 24: the first page replaces the fourteen rows instead of being added to them.
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 10);
}

TEST_F(PointsTest, EntryTextsFollowTypeAndStatus)
{
    struct Case {
        core::Value entry;
        const char* kind;
        const char* amount;
    };
    // A missing type or status counts as 0, and the number 0 works like the text "0". A status of
    // 2 is neither known value and still takes points away, so the last entry reads -1.
    const Case cases[] = {
        { { { "integral_type", "0" }, { "integral_status", "0" }, { "integral", "2" } }, "CP_ATTENDANCE", "+2" },
        { { { "integral_type", "1" }, { "integral_status", "1" }, { "integral", "5" } }, "CP_HEADLINE", "-5" },
        { { { "integral", 3 } }, "CP_ATTENDANCE", "+3" },
        { { { "integral_type", 0 }, { "integral_status", 2 }, { "integral", "1" } }, "CP_ATTENDANCE", "-1" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PointDetailViewController::kindText(c.entry), core::L(c.kind)) << c.entry.dump();
        EXPECT_EQ(PointDetailViewController::amountText(c.entry), c.amount) << c.entry.dump();
    }
}

TEST_F(PointsTest, RefusalShowsTheServersWordsAndAnEmptyList)
{
    signIn("20150201", "abc123");
    sandbox->setFault("Member_Get_Integral", sandbox::Fault::answer({ { "state", -1 }, { "info", "积分系统维护中" } }));
    auto screen = show<PointDetailViewController>();
    settle();
    EXPECT_EQ(lastToast(), "积分系统维护中");
    // The refused reply leaves no rows behind, and the toast carries the server's own wording.
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 0);
}

TEST_F(PointsTest, SandboxServesPointsMedalsAndPictureAddresses)
{
    signIn("20150201", "abc123");
    // Copied now, because the next signIn replaces the stored user and the key of the first
    // student would be lost.
    std::string demoPk = LoginUserInfo::text("pk_user");
    signIn("20150101", "abc123");
    struct Case {
        const char* what;
        std::function<void(CPHttpManager::Completion)> send;
        bool ok;
    };
    // The order matters: the accepted web address comes last and changes the signed-in student's
    // picture, which the end of the test reads back. The script and file addresses must be
    // refused.
    const Case cases[] = {
        { "page 0", [](auto done) { CPHttpManager::GetUesrIntegral("0", done); }, false },
        { "page x", [](auto done) { CPHttpManager::GetUesrIntegral("x", done); }, false },
        { "page 1", [](auto done) { CPHttpManager::GetUesrIntegral("1", done); }, true },
        { "unknown user's medals", [](auto done) { CPHttpManager::GetUesrMedalInfo("nobody", done); }, false },
        { "script address", [](auto done) { CPHttpManager::motifyUserHeaderPic("javascript:alert(1)", done); }, false },
        { "file address", [](auto done) { CPHttpManager::motifyUserHeaderPic("file:///etc/passwd", done); }, false },
        { "web address", [](auto done) { CPHttpManager::motifyUserHeaderPic("http://127.0.0.1/pic/a.jpg", done); }, true },
    };
    for (const auto& c : cases) {
        auto reply = call(c.send);
        EXPECT_EQ(reply.ok(), c.ok) << c.what << ": " << reply.info();
    }
    // Another student's medals, as a friend's card shows them.
    auto medals = call([&](auto done) { CPHttpManager::GetUesrMedalInfo(demoPk, done); });
    ASSERT_TRUE(medals.ok()) << medals.info();
    std::vector<std::string> codes;
    for (const auto& medal : medals.json()["medal_list"])
        codes.push_back(core::textAt(medal, "medal_code"));
    EXPECT_EQ(codes, (std::vector<std::string> { "01", "04" }));
    auto own = call([&](auto done) { CPHttpManager::GetUesrMedalInfo(LoginUserInfo::text("pk_user"), done); });
    // Checks that the medals belong to the key asked for: the signed-in student has none, though
    // the other student's were fetched just before.
    EXPECT_TRUE(own.json()["medal_list"].empty());
    // Asks for the detail afresh, so the address is what the server stored and not what the app
    // remembers sending.
    auto detail = call([&](auto done) { CPHttpManager::watchUserDetailInfoWithUserpk(LoginUserInfo::text("pk_user"), "", done); });
    EXPECT_EQ(core::textAt(detail.json()["detail"], "user_pic"), "http://127.0.0.1/pic/a.jpg");
}

} // namespace
} // namespace kestro::testing
