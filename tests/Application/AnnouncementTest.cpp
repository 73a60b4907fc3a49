// Announcements against the sandbox: the list and its release button by role, the detail page's
// measuring, composing with the title limit, choosing recipient classes and publishing as a teacher
// or administrator, and the server turning a student's publish away.

#include "ScreenTest.h"

#include "Class/Service/CPHttpManager.h"
#include "Class/Service/LoginUserInfo.h"
#include "Class/UI/Application/CPAnnounceDetailController.h"
#include "Class/UI/Application/CPAnnounceRangeController.h"
#include "Class/UI/Application/CPAnnouncementCell.h"
#include "Class/UI/Application/CPAppAnnouncementController.h"
#include "Class/UI/Application/CPSendAnnounceController.h"

#include "Platform/Core/Encoding.h"
#include "Platform/Core/Localization.h"
#include "Platform/Device/Environment.h"
#include "Platform/Gfx/Text.h"
#include "Platform/Core/Utf16.h"

namespace kestro::testing {
namespace {

// Runs the announcement screens against the sandbox, from the list through composing to choosing
// classes and publishing, and checks the requests along with what is shown. Most tests sign in as
// the role they need and then drive the real controls. Where a test is about the server's own
// rules it calls the request manager instead, and where an odd answer is needed it sets a fault.
// The helpers lead from one screen to the next, so composeAndChoose needs the list that openList
// leaves on top.
class AnnouncementTest : public ScreenTest {
protected:
    // Leaves one list request behind, so a test that expects a reload waits for the second reply.
    std::shared_ptr<CPAppAnnouncementController> openList(const std::string& user)
    {
        signIn(user, "abc123");
        auto list = show<CPAppAnnouncementController>();
        waitForReplies("Organization_Get_Notices");
        settle();
        return list;
    }

    // Gives null when the top screen is of another class, so it serves both to fetch a screen and
    // to check which one is showing.
    template <class Screen>
    std::shared_ptr<Screen> top() const { return std::dynamic_pointer_cast<Screen>(nav->topViewController()); }

    // From the list through the compose screen to the recipient classes.
    std::shared_ptr<CPAnnounceRangeController> composeAndChoose(const std::string& title, const std::string& text)
    {
        // Takes the list from the top of the stack, so openList has to come first.
        auto list = top<CPAppAnnouncementController>();
        driver.tap(list->rightBarButton());
        settle();
        auto compose = top<CPSendAnnounceController>();
        // The function returns a value, so a fatal assertion cannot be used here. The failure is
        // recorded and the null returned is caught by the caller's own assertion.
        EXPECT_TRUE(compose);
        if (!compose)
            return nullptr;
        driver.type(compose->textField(), title);
        driver.type(compose->textView(), text);
        driver.tap(compose->rightBarButton());
        // The classes are asked for when the recipients screen opens. Waiting for them here means
        // callers can read the rows straight away.
        waitForReplies("Member_Get_Class");
        settle();
        return top<CPAnnounceRangeController>();
    }
};

// Just role 2 hides the button. A session without any role counts as not being a student and shows
// it, which the last case fixes.
TEST_F(AnnouncementTest, TheReleaseButtonShowsForEveryRoleButStudents)
{
    struct Case {
        const char* role; // "" removes the key
        bool shown;
    };
    for (const auto& c : { Case { "2", false }, Case { "1", true }, Case { "3", true }, Case { "", true } }) {
        signIn("20150101", "abc123");
        // Looks at the first character, so the empty string takes the other branch. The role is
        // stored as a number, as a login leaves it, and before the screen is built.
        if (*c.role)
            LoginUserInfo::setValue("user_role", std::atoi(c.role));
        else
            LoginUserInfo::removeKey("user_role");
        auto list = show<CPAppAnnouncementController>();
        settle();
        EXPECT_EQ(!list->rightBarButton()->isHidden(), c.shown) << c.role;
        if (c.shown) {
            EXPECT_EQ(list->rightBarButton()->currentTitle(), core::L("CP_RELEASE"));
        }
        nav->popViewController(false);
        settle();
    }
}

TEST_F(AnnouncementTest, ListsTheStudentsAnnouncementsAndOpensOne)
{
    auto list = openList("20150101");
    auto sent = requestsOf("Organization_Get_Notices").at(0).param;
    EXPECT_EQ(sent.value("notice_type", core::Value()), core::Value(0)) << "the type goes as a number";
    // 软件工程1501班 gets the exam, the lab and the holiday notices, newest first.
    ASSERT_EQ(list->notices().size(), 3u);
    EXPECT_EQ(list->notices()[0].notice_title, "期中考试安排");
    // One section for each notice, so the first notice is row 0 of section 0 and the second would
    // be row 0 of section 1.
    EXPECT_EQ(list->tableView()->numberOfSections(), 3);
    EXPECT_TRUE(driver.sees("期中考试安排"));
    EXPECT_TRUE(driver.sees("陈明"));

    driver.tapRow(*list->tableView(), ui::IndexPath::forRow(0, 0));
    waitForReplies("Organization_Get_Notices_Detail");
    settle();
    auto detail = top<CPAnnounceDetailController>();
    ASSERT_TRUE(detail);
    // Ties the request to the row that was tapped, by the code the list holds for it.
    EXPECT_EQ(requestsOf("Organization_Get_Notices_Detail").at(0).param.value("notice_code", ""), list->notices()[0].notice_code);
    EXPECT_EQ(detail->titleL()->text(), "期中考试安排");
    EXPECT_EQ(detail->nameL()->text(), "陈明");
    EXPECT_TRUE(detail->rangeView()->isHidden());
    driver.goBack();
    settle();
    EXPECT_EQ(countOf("Organization_Get_Notices"), 1u) << "returning from the detail reloads nothing";
}

// Cells are configured directly, without a table, and compared with the height the class itself
// works out for a title.
TEST_F(AnnouncementTest, CardsGrowWithTheirTitle)
{
    double width = device::Environment::current().screenSize().width;
    NoticeInfo shortOne, longOne;
    shortOne.notice_title = "通知";
    // Long enough to pass two lines: wide Latin letters followed by Chinese ones, so that both
    // kinds of text take part in the wrapping.
    longOne.notice_title = std::string(60, 'W') + "通知通知通知通知通知通知通知通知通知通知通知通知通知通知通知通知";
    CPAnnouncementCell a, b;
    a.configCell(shortOne);
    b.configCell(longOne);
    double line = CPAnnouncementCell::titleHeight("通知", width);
    double tall = CPAnnouncementCell::titleHeight(longOne.notice_title, width);
    EXPECT_GT(tall, 2 * line);
    EXPECT_DOUBLE_EQ(a.frame().height(), line + CPAnnouncementCell::kTitleTop + 10);
    // Both cards have the same fixed parts, so the difference between them must be exactly the
    // extra height of the title.
    EXPECT_DOUBLE_EQ(b.frame().height() - a.frame().height(), tall - line);
}

// First pins down the measuring function by itself, then checks that the page builds its scroll
// heights from it.
TEST_F(AnnouncementTest, TheDetailPageIsMeasuredWithIndentAndLetterSpacing)
{
    const std::string text = "第一行\r\n第二行是一段比较长的文字，会在屏幕宽度内换行显示，用来检查测量的高度。\r\n第三行";
    double width = device::Environment::current().screenSize().width;
    auto font = ui::Font::system(14);
    std::string unix = text;
    // Each pass shortens the text by one character by turning a CR LF pair into LF, and the loop
    // ends when no pair is left.
    for (size_t at; (at = unix.find("\r\n")) != std::string::npos;)
        unix.replace(at, 2, "\n");
    // A CR LF must count as one line break. If the CR counted too, the page would be measured
    // taller than the same text with plain LF.
    EXPECT_DOUBLE_EQ(CPAnnounceDetailController::getSpaceLabelHeight(text, font, width - 45),
        CPAnnounceDetailController::getSpaceLabelHeight(unix, font, width - 45));
    // The same measurement put together by hand: wrapping at characters, a first-line indent of 10
    // and the 1.5 passed below. A change to one of these in the app has to be made here as well.
    gfx::ParagraphStyle indent;
    indent.lineBreakMode = gfx::LineBreakMode::CharWrap;
    indent.firstLineHeadIndent = 10;
    EXPECT_DOUBLE_EQ(CPAnnounceDetailController::getSpaceLabelHeight(text, font, width - 45),
        gfx::boundingSize(unix, font, width - 45, indent, 1.5).height);

    signIn("20150101", "abc123");
    sandbox->setFault("Organization_Get_Notices_Detail",
        sandbox::Fault::answer({ { "state", 1 }, { "info", "" },
            { "notice", { { "notice_title", "标题" }, { "notice_cont", text }, { "notice_user_name", "陈明" } } } }));
    auto detail = std::make_shared<CPAnnounceDetailController>();
    // Given before the screen is shown, since the screen uses it to ask for the notice. Its value
    // does not matter here because the fault fixes the answer.
    detail->setNoticeCode("x");
    show(detail);
    waitForReplies("Organization_Get_Notices_Detail");
    settle();
    double measured = CPAnnounceDetailController::getSpaceLabelHeight(text, font, width - 45);
    EXPECT_DOUBLE_EQ(detail->detailHeight(), measured);
    // Line endings are changed for measuring but not for showing, so the label keeps its CR LF.
    EXPECT_EQ(detail->detailL()->text(), text) << "the label shows the text as received";
    // The text's height, the label's own top and 10 below it. The scroll view's content then gets
    // another 10.
    EXPECT_DOUBLE_EQ(detail->scrollVHeight(), measured + detail->detailL()->y() + 10);
    EXPECT_DOUBLE_EQ(detail->scrollV()->contentSize().height, detail->scrollVHeight() + 10);
    EXPECT_EQ(detail->titleL()->font, ui::Font::boldSystem(14));
    EXPECT_DOUBLE_EQ(detail->titleHeight(), gfx::boundingSize("标题", ui::Font::system(14), width - 30).height);
}

TEST_F(AnnouncementTest, AnAcceptedDetailWithoutANoticeShowsAnEmptyPageAndARefusalItsInfo)
{
    signIn("20150101", "abc123");
    // State 1 but no notice in it: the page must cope with the missing part and stay blank.
    sandbox->setFault("Organization_Get_Notices_Detail", sandbox::Fault::answer({ { "state", 1 }, { "info", "" } }));
    auto detail = std::make_shared<CPAnnounceDetailController>();
    detail->setNoticeCode("x");
    show(detail);
    waitForReplies("Organization_Get_Notices_Detail");
    settle();
    EXPECT_EQ(detail->titleL()->text(), "");
    EXPECT_EQ(detail->detailL()->text(), "");

    // A notice that is not addressed to the user's class is not shown.
    sandbox->clearFaults();
    auto other = std::make_shared<CPAnnounceDetailController>();
    // The code is worked out here and not read from the list, because this student's list does not
    // hold the notice.
    other->setNoticeCode(core::md5Hex("kestro-sandbox|apps|notice|welcome"));
    show(other);
    waitForReplies("Organization_Get_Notices_Detail", 2);
    settle();
    EXPECT_EQ(lastToast(), "通知不存在");
}

// Pastes texts around the limit and checks both what is kept and whether the user is told. Exactly
// 20 units is still allowed and says nothing.
TEST_F(AnnouncementTest, TheTitleIsCutToTwentyUnitsOnACharacterBoundary)
{
    signIn("T20100001", "abc123");
    auto compose = show<CPSendAnnounceController>();
    struct Case {
        std::string typed;
        std::string kept;
        bool toast;
    };
    const std::string twenty(20, 'a');
    // In the third case 19 letters and an emoji make 21 units. A plain cut at 20 would leave half
    // of the emoji, so 19 are kept. The last case shows that the limit counts UTF-16 units and not
    // bytes: a Chinese character is one unit but three bytes in UTF-8.
    const Case cases[] = {
        { twenty, twenty, false },
        { std::string(25, 'b'), std::string(20, 'b'), true },
        // An emoji takes two units: the one that would straddle the limit goes whole.
        { std::string(19, 'c') + "😀", std::string(19, 'c'), true },
        { "通知通知通知通知通知通知通知通知通知通知通知", "通知通知通知通知通知通知通知通知通知通知", true },
    };
    for (const auto& c : cases) {
        // Emptied for each case, or the pasted text would join what the case before left behind.
        compose->textField()->setText("");
        // The number of toasts is compared, not just the last one, because an earlier case's toast
        // with the same words would still be there.
        size_t before = toasts().size();
        // The tap gives the field the focus, which is where the paste goes.
        driver.tap(compose->textField());
        driver.paste(c.typed);
        EXPECT_EQ(compose->textField()->text(), c.kept) << c.typed;
        EXPECT_EQ(toasts().size() - before, c.toast ? 1u : 0u) << c.typed;
        if (c.toast) {
            EXPECT_EQ(lastToast(), core::L("CP_WORDNOALLOW_TWENTY"));
        }
        EXPECT_LE(core::utf16Length(compose->textField()->text()), 20u);
    }
}

TEST_F(AnnouncementTest, NextNamesTheFirstMissingInput)
{
    signIn("T20100001", "abc123");
    struct Case {
        const char* title;
        const char* text;
        const char* toastKey; // "" when the recipients open
    };
    // With both inputs empty the title is named first. Three spaces pass as a title, so the check
    // is for an empty text and does not trim it.
    const Case cases[] = {
        { "", "", "CP_INPUTTITLE" },
        { "", "内容", "CP_INPUTTITLE" },
        { "标题", "", "CP_INPUTCONTENT" },
        { "   ", "内容", "" },
    };
    for (const auto& c : cases) {
        auto compose = show<CPSendAnnounceController>();
        compose->textField()->setText(c.title);
        compose->textView()->setText(c.text);
        driver.tap(compose->rightBarButton());
        settle();
        if (*c.toastKey) {
            EXPECT_EQ(lastToast(), core::L(c.toastKey)) << c.title << "/" << c.text;
            EXPECT_EQ(top<CPSendAnnounceController>(), compose);
        } else {
            auto range = top<CPAnnounceRangeController>();
            ASSERT_TRUE(range);
            EXPECT_EQ(range->type(), CPAnnounceRangeController::kChoose);
        }
        // A case that stops with a toast leaves one screen above the root and a case that goes on
        // leaves two, so the stack is unwound by its size.
        while (nav->viewControllers().size() > 1)
            nav->popViewController(false);
        settle();
    }
}

TEST_F(AnnouncementTest, AnAdministratorTicksClassesAndPublishesToThemInTickOrder)
{
    openList("admin");
    auto range = composeAndChoose("运动会通知", "下周三举行春季运动会。");
    ASSERT_TRUE(range);
    const auto classes = range->classes();
    // Rows 0 to 2 are tapped below and classes 1 and 2 are read, so there must be at least three.
    ASSERT_GE(classes.size(), 3u);
    auto table = range->tableView();
    auto tapRow = [&](int row) { driver.tapRow(*table, ui::IndexPath::forRow(row, 0)); };
    // The choice grows to 0, then 0 1, then 0 1 2, and the second tap on row 0 takes it out again,
    // leaving 1 2. The order is that of the taps, and the request must keep it.
    tapRow(0);
    tapRow(1);
    tapRow(2);
    tapRow(0);
    EXPECT_EQ(range->selectedArray(), (std::vector<std::string> { classes[1].class_id, classes[2].class_id }));
    auto cell = std::dynamic_pointer_cast<CPAnnounceRangeCell>(table->cellForRowAtIndexPath(ui::IndexPath::forRow(1, 0)));
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->isTicked());
    EXPECT_EQ(cell->selectImageV()->image()->name(), "wxz_p");
    EXPECT_FALSE(table->indexPathForSelectedRow()); // the tick marks the choice, not a selected row

    // Submitting twice while the first is out sends one announcement.
    driver.tap(range->rightBarButton());
    // Calls the handler directly, so the protection against a second submit has to be in the
    // handler and cannot rest on the button alone.
    range->clickRightBarButton();
    waitForReplies("Organization_Public_Notice");
    // The first list request came from openList. The second is made by the list after the
    // recipients and compose screens have closed.
    waitForReplies("Organization_Get_Notices", 2);
    settle();
    ASSERT_EQ(countOf("Organization_Public_Notice"), 1u);
    auto sent = requestsOf("Organization_Public_Notice").at(0).param;
    EXPECT_EQ(sent.value("notice_class", ""), classes[1].class_id + "," + classes[2].class_id);
    EXPECT_EQ(sent.value("notice_type", ""), "1");
    EXPECT_EQ(sent.value("notice_title", ""), "运动会通知");
    EXPECT_EQ(sent.value("notice_cont", ""), "下周三举行春季运动会。");
    EXPECT_EQ(sent.value("notice_url", ""), config.webSiteURL);
    // Back on the list, which asked once more (type 0) and shows the new announcement first.
    auto list = top<CPAppAnnouncementController>();
    ASSERT_TRUE(list);
    EXPECT_EQ(countOf("Organization_Get_Notices"), 2u);
    // The flag that asked for the reload must be down again, or the list would load once more the
    // next time it appears.
    EXPECT_FALSE(list->needRefresh);
    EXPECT_EQ(list->notices().at(0).notice_title, "运动会通知");
}

TEST_F(AnnouncementTest, SelectAllTicksEveryClassAndASecondTapClearsThem)
{
    openList("admin");
    auto range = composeAndChoose("标题", "内容");
    ASSERT_TRUE(range);
    const auto classes = range->classes();
    // Ticked before "select all", to show that the class keeps its first place while the others
    // are added behind it.
    driver.tapRow(*range->tableView(), ui::IndexPath::forRow(1, 0));
    // The bar's button reads "select all"; the statistics' "all" is another word.
    const auto& all = range->bottomBtn();
    EXPECT_GE(all->titleFrame().x() - all->imageFrame().maxX(), 4) << "the circle keeps clear of its word";
    ASSERT_TRUE(driver.tap("全选"));
    ASSERT_EQ(range->selectedArray().size(), classes.size());
    EXPECT_EQ(range->selectedArray().front(), classes[1].class_id) << "a class ticked before keeps its place";
    EXPECT_EQ(range->bottomBtn()->image()->name(), "wxz_p");
    for (int row = 0; row < static_cast<int>(classes.size()); ++row) {
        auto cell = std::dynamic_pointer_cast<CPAnnounceRangeCell>(range->tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(row, 0)));
        // Rows that are off screen may have no cell, so just the cells that exist are checked. The
        // selection's size above covers the other classes.
        if (cell) {
            EXPECT_TRUE(cell->isTicked()) << row;
        }
    }
    // With all classes ticked the same button clears them, and its picture goes back to the empty
    // circle.
    driver.tap(range->bottomBtn());
    EXPECT_TRUE(range->selectedArray().empty());
    EXPECT_EQ(range->bottomBtn()->image()->name(), "wxz");
    // Nothing ticked: submit sends nothing and says nothing.
    size_t before = toasts().size();
    driver.tap(range->rightBarButton());
    settle();
    EXPECT_EQ(countOf("Organization_Public_Notice"), 0u);
    EXPECT_EQ(toasts().size(), before);
}

// Three tries with one choice: refused by the server, no network, then accepted. After both
// failures the same screen must be on top with its tick, so the third try needs no new choosing.
TEST_F(AnnouncementTest, ARefusedOrFailedPublishKeepsTheTicksForAnotherTry)
{
    openList("T20100001");
    auto range = composeAndChoose("标题", "内容");
    ASSERT_TRUE(range);
    ASSERT_FALSE(range->classes().empty());
    driver.tapRow(*range->tableView(), ui::IndexPath::forRow(0, 0));
    sandbox->setFault("Organization_Public_Notice", sandbox::Fault::answer({ { "state", -1 }, { "info", "发布失败" } }));
    driver.tap(range->rightBarButton());
    waitForReplies("Organization_Public_Notice");
    settle();
    EXPECT_EQ(lastToast(), "发布失败");
    EXPECT_EQ(top<CPAnnounceRangeController>(), range);
    EXPECT_EQ(range->selectedArray().size(), 1u);

    // A failure before anything reached the platform (a notice whose answer may be lost is not sent
    // again: nothing can tell whether it was published).
    sandbox->clearFaults();
    device::Environment::current().setNetworkReachable(false);
    driver.tap(range->rightBarButton());
    settle();
    EXPECT_EQ(lastToast(), core::L("CP_DATAEXCEPTION"));
    EXPECT_EQ(top<CPAnnounceRangeController>(), range);
    EXPECT_EQ(range->selectedArray().size(), 1u);

    device::Environment::current().setNetworkReachable(true);
    driver.tap(range->rightBarButton());
    // The second reply, not the third: the try made without a network did not reach the sandbox
    // and is not counted.
    waitForReplies("Organization_Public_Notice", 2);
    settle();
    EXPECT_TRUE(top<CPAppAnnouncementController>());
}

// Goes round the screens on purpose. A student has no release button, so just a direct request can
// show that the server itself applies the rule.
TEST_F(AnnouncementTest, TheServerTurnsAwayAStudentsAnnouncementAndClassesNotTheirs)
{
    struct Case {
        const char* user;
        const char* classes; // "own" = a class the user may address
        const char* info;    // "" when accepted
    };
    // The teacher is tried with a class that is not theirs, with none and with one of their own,
    // which separates the two refusals from success. The accounts starting with T and C get the
    // same answers for a class of their own and for a foreign one.
    const Case cases[] = {
        { "20150101", "own", "学生不能发布通知" },
        { "T20100001", "nobody", "无权向该班级发布通知" },
        { "T20100001", "", "请选择发布范围" },
        { "T20100001", "own", "" },
        { "C20100001", "own", "" },
        { "C20100001", "nobody", "无权向该班级发布通知" },
    };
    for (const auto& c : cases) {
        signIn(c.user, "abc123");
        // Declared inside the loop so that the wait in each round is for its own reply. The
        // callbacks write to these locals, so the round must not end before they have run.
        std::optional<Reply> classesReply;
        CPHttpManager::getUserClassInfo([&](const Reply& r) { classesReply = r; });
        waitUntil([&] { return classesReply.has_value(); });
        auto own = classesReply->model<ClassInfoList>().class_list;
        // The first class is read on the next line, so an empty list has to stop the test here.
        ASSERT_FALSE(own.empty()) << c.user;
        std::string classes = std::string(c.classes) == "own" ? own[0].class_id : c.classes;
        std::optional<Reply> reply;
        CPHttpManager::sendUserPublicNoticeInfo("1", classes, "标题", "内容", "", [&](const Reply& r) { reply = r; });
        waitUntil([&] { return reply.has_value(); });
        if (*c.info) {
            EXPECT_TRUE(reply->refused()) << c.user << c.classes;
            EXPECT_EQ(reply->info(), c.info);
        } else {
            EXPECT_TRUE(reply->ok()) << reply->info();
        }
    }
}

} // namespace
} // namespace kestro::testing
