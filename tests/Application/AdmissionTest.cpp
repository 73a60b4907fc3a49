// The freshman's admission: the checklist with its tabs and status buttons (statuses change only
// through the server, replies for another tab are dropped), the admission details and their
// verdict, the personal data change screen, and the first run from the personal-data form through
// the admission menu and each of its rows.

#include "ScreenTest.h"

#include "Class/Root/CPTabBarController.h"
#include "Class/Service/CPHttpManager.h"
#include "Class/Service/LoginUserInfo.h"
#include "Class/UI/Application/AdmissionCells.h"
#include "Class/UI/Application/AdmissionDetailController.h"
#include "Class/UI/Application/AdmissionNavigationController.h"
#include "Class/UI/Application/ChangeFreshmanDataController.h"
#include "Class/UI/Application/FremanManagerListController.h"
#include "Class/UI/Login/CPRegistrationController.h"
#include "Class/UI/Login/PerfectInfoCell.h"
#include "Class/UI/Login/PerfectInfoController.h"

#include "Platform/Core/Localization.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/UI/Window.h"

namespace kestro::testing {
namespace {

using FormRow = FreshmanFormController::Row;

// Drives the admission screens against the sandbox server and checks both sides: what a screen
// shows and which requests it sent. A test signs in, shows a screen, waits for the named request's
// replies, lets the app settle and then compares. The count given to waitForReplies is the total
// since the test began, so it grows from step to step. Faults stand in for answers the sandbox
// would not give by itself; they are replaced or cleared before the real answer is wanted. The
// helpers below serve the checklist tests, which share one starting point.
class AdmissionTest : public ScreenTest {
protected:
    // Returns with the first list already loaded, so the count of list requests stands at 1 when a
    // test begins and the first reload is number 2.
    std::shared_ptr<AdmissionNavigationController> openChecklist()
    {
        signIn("20160101", "new123");
        auto screen = show<AdmissionNavigationController>();
        waitForReplies("Member_Rookie_Item_List");
        settle();
        return screen;
    }

    // Tests fetch the cell again after a reply instead of keeping an old one, because a reload may
    // put another cell in the row. The result is null when the row has no cell or one of another
    // type, so callers that are unsure assert it first.
    std::shared_ptr<AdmissionCenterCell> itemCell(AdmissionNavigationController& s, int row)
    {
        // The row is brought into view first, since a table may have no cell for a row that is off
        // screen. The scroll is not animated, so there is no movement to wait out.
        s.tableView()->scrollToRowAtIndexPath(ui::IndexPath::forRow(row, AdmissionNavigationController::Items),
            ui::TableViewScrollPosition::None, false);
        driver.idle();
        return std::dynamic_pointer_cast<AdmissionCenterCell>(
            s.tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(row, AdmissionNavigationController::Items)));
    }

    // Keeps the list's order, so comparing the result with a literal list checks the order of the
    // items as well as their names.
    std::vector<std::string> names(const AdmissionNavigationController& s)
    {
        std::vector<std::string> out;
        for (const auto& item : s.items())
            out.push_back(item.item_name);
        return out;
    }
};

// Nothing is tapped here: the screen asks for its first category by itself, and exactly once.
TEST_F(AdmissionTest, ChecklistShowsTheFirstCategoryWithItsButtons)
{
    auto screen = openChecklist();
    ASSERT_EQ(countOf("Member_Rookie_Item_List"), 1u);
    EXPECT_EQ(requestsOf("Member_Rookie_Item_List").at(0).param.value("pk_new_join_type", ""), "0023E56223AF310181C83EF2F1268815");
    EXPECT_EQ(screen->titleLabel()->text(), "入学导航");
    // An assertion rather than an expectation, because the cases below read up to row 4 and need
    // five items.
    ASSERT_EQ(screen->items().size(), 5u);

    struct Case {
        int row;
        std::string name;
        bool button;
    };
    // Row 0 is a plain step, row 3 an optional one that still has a button, and row 4 an optional
    // one without. Rows 3 and 4 together show that being optional is not what hides the button.
    const Case cases[] = {
        { 0, "录取通知书核验", true },
        { 3, "入学体检(可选)", true },
        { 4, "审核地点：体育馆一楼(可选)", false },
    };
    for (const auto& c : cases) {
        auto cell = itemCell(*screen, c.row);
        ASSERT_TRUE(cell) << c.row;
        EXPECT_EQ(cell->projectName()->text(), c.name);
        EXPECT_EQ(!cell->projectStatus()->isHidden(), c.button) << c.name;
    }
    // An open step is white text on orange; the next test checks that a done step turns to grey
    // text on white.
    auto first = itemCell(*screen, 0);
    EXPECT_EQ(first->projectStatus()->currentTitle(), "未办理");
    EXPECT_EQ(first->projectStatus()->backgroundColor(), ui::Color::rgb(255, 150, 0));
    EXPECT_EQ(first->projectStatus()->currentTitleColor(), ui::Color::white());
}

// Sends four operations on the same row: refused, failed with another state, accepted, and taken
// back. The title may change only after an accepted operation has made the screen load the list
// again, so the number of list requests is checked along with the title.
TEST_F(AdmissionTest, AStepChangesOnlyThroughTheServer)
{
    auto screen = openChecklist();
    auto cell = itemCell(*screen, 0);
    // Copied before anything is tapped, since the reload replaces the items and the key is
    // compared with a request sent later.
    std::string pk = screen->items()[0].pk_item;

    // A refused operation changes nothing; the next tap still asks for "done".
    sandbox->setFault("Member_Rookie_Item_Operation", sandbox::Fault::answer({ { "state", -1 }, { "info", "暂不能办理" } }));
    driver.tap(cell->projectStatus());
    waitForReplies("Member_Rookie_Item_Operation");
    settle();
    EXPECT_EQ(lastToast(), "暂不能办理");
    // Still the request made on opening. A second one would mean that the refusal had caused a
    // reload.
    EXPECT_EQ(countOf("Member_Rookie_Item_List"), 1u) << "a refusal reloads nothing";
    EXPECT_EQ(itemCell(*screen, 0)->projectStatus()->currentTitle(), "未办理");

    // Another state shows what the server says, and changes nothing either.
    sandbox->setFault("Member_Rookie_Item_Operation", sandbox::Fault::answer({ { "state", 0 }, { "info", "系统繁忙" } }));
    driver.tap(itemCell(*screen, 0)->projectStatus());
    waitForReplies("Member_Rookie_Item_Operation", 2);
    settle();
    EXPECT_EQ(lastToast(), "系统繁忙");
    EXPECT_EQ(countOf("Member_Rookie_Item_List"), 1u);
    EXPECT_EQ(itemCell(*screen, 0)->projectStatus()->currentTitle(), "未办理");

    // From here the sandbox answers by itself and keeps the new status, so the reloaded list can
    // show it.
    sandbox->clearFaults();
    driver.tap(itemCell(*screen, 0)->projectStatus());
    waitForReplies("Member_Rookie_Item_Operation", 3);
    // The accepted operation is what starts the reload, so its reply has to be awaited first and
    // the second list reply after it.
    waitForReplies("Member_Rookie_Item_List", 2);
    settle();
    // Index 0 is the refused operation, 1 the failed one and 2 the accepted one. Index 2 still
    // asks for "1": had a failed try flipped the status on the screen, this tap would have asked
    // for "0".
    auto ops = requestsOf("Member_Rookie_Item_Operation");
    EXPECT_EQ(ops.at(0).param.value("item_key", ""), "1");
    EXPECT_EQ(ops.at(2).param.value("pk_item", ""), pk);
    EXPECT_EQ(ops.at(2).param.value("item_key", ""), "1");
    EXPECT_EQ(lastToast(), "已确认办理") << "an accepted operation still shows its info";
    auto done = itemCell(*screen, 0);
    EXPECT_EQ(done->projectStatus()->currentTitle(), "已办理");
    EXPECT_EQ(done->projectStatus()->backgroundColor(), ui::Color::white());
    EXPECT_EQ(done->projectStatus()->currentTitleColor(), ui::Color::rgb(85, 85, 85));

    // A done step asks for "not done".
    driver.tap(done->projectStatus());
    waitForReplies("Member_Rookie_Item_Operation", 4);
    settle();
    EXPECT_EQ(requestsOf("Member_Rookie_Item_Operation").at(3).param.value("item_key", ""), "0");
    EXPECT_EQ(itemCell(*screen, 0)->projectStatus()->currentTitle(), "未办理");
}

// Covers a normal change of tab, a reply that comes after the user has moved on, and a tab that
// turns out to be empty. The rows must belong to the selected tab whatever the order in which
// replies arrive.
TEST_F(AdmissionTest, TabsShowTheirOwnItemsAndARepliedLateTabIsDropped)
{
    auto screen = openChecklist();
    auto header = std::dynamic_pointer_cast<AdmissionTopCell>(
        screen->tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(0, AdmissionNavigationController::Header)));
    ASSERT_TRUE(header);
    driver.tap(header->button(1));
    waitForReplies("Member_Rookie_Item_List", 2);
    settle();
    EXPECT_EQ(names(*screen), (std::vector<std::string> { "缴纳住宿费", "领取宿舍钥匙", "领取床上用品" }));
    EXPECT_EQ(screen->index(), 1);
    // The selected tab's picture has a name ending in 1 and the others go without it, so the
    // second check shows that the tab left behind was reset.
    EXPECT_EQ(header->button(1)->currentImage()->name(), "zhusushouxu1");
    EXPECT_EQ(header->button(0)->currentImage()->name(), "zigeshenhe");

    // The qualification tab's reply is held at the server while the user moves on to the enrolment
    // tab, whose reply comes first; the held one arrives last and is dropped.
    sandbox->setFault("Member_Rookie_Item_List", sandbox::Fault::held());
    driver.tap(header->button(0));
    // The request must have reached the sandbox before the fault is cleared. Otherwise it could be
    // answered at once and there would be no late reply to test.
    waitUntil([&] { return sandbox->heldRequests() == 1; });
    sandbox->clearFaults();
    driver.tap(header->button(2));
    const std::vector<std::string> enrolment { "缴纳学费", "办理校园卡", "学籍注册", "参加入学教育" };
    // Waits for the rows themselves, because the held request makes a count of replies a poor sign
    // that this tab's reply has been shown.
    waitUntil([&] { return names(*screen) == enrolment; });
    EXPECT_EQ(screen->index(), 2);
    // Opening, tab 1 and tab 2 make three. The held request does not count until it is released,
    // which brings the total to 4 below.
    EXPECT_EQ(countOf("Member_Rookie_Item_List"), 3u);
    sandbox->releaseHeld();
    waitForReplies("Member_Rookie_Item_List", 4);
    settle();
    // Proves that the reply which came last is the one for the first tab: it carries the same
    // category as the request made on opening. Without this the two checks below could pass
    // although no late reply had arrived.
    ASSERT_EQ(requestsOf("Member_Rookie_Item_List").back().param.value("pk_new_join_type", ""),
        requestsOf("Member_Rookie_Item_List").at(0).param.value("pk_new_join_type", ""));
    EXPECT_EQ(screen->index(), 2);
    EXPECT_EQ(names(*screen), enrolment);

    // Tapping the selected tab asks again; an accepted empty category empties the rows.
    sandbox->setFault("Member_Rookie_Item_List", sandbox::Fault::answer({ { "state", 1 }, { "info", "" }, { "list", core::Value::array() } }));
    driver.tap(header->button(2));
    waitForReplies("Member_Rookie_Item_List", 5);
    settle();
    // An empty list that was accepted is a real answer and replaces the enrolment rows; it is not
    // treated like a failed request that leaves the old ones.
    EXPECT_TRUE(screen->items().empty());
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(AdmissionNavigationController::Items), 0);
}

// The cell is built alone, without a table or data, so its height must come from its own text. The
// lower bound of 60 matters because the first check would also hold for an empty label.
TEST_F(AdmissionTest, TheTipRowIsAsHighAsItsText)
{
    AdmissionBottomCell tip;
    EXPECT_DOUBLE_EQ(tip.frame().height(), tip.contentL()->maxY() + 10);
    EXPECT_GT(tip.contentL()->height(), 60);
}

// Feeds the screen made-up lists and checks the mark on each row apart from the verdict. An
// optional step that is not done still gets its cross but does not spoil the verdict.
TEST_F(AdmissionTest, DetailsMarkEachItemAndGiveTheVerdict)
{
    struct Item {
        const char* name;
        const char* required;
        const char* ok;
    };
    struct Case {
        const char* name;
        std::vector<Item> items;
        const char* verdict;
    };
    // In the second case the required payment is open and the optional examination done, which
    // gives the missing verdict. In the third the step is open but its required value is "2", and
    // the verdict is still done, so just "1" counts as required. An empty list gives no verdict at
    // all.
    const Case cases[] = {
        { "all required done", { { "缴费", "1", "1" }, { "体检", "0", "0" } }, AdmissionDetailController::kDoneVerdict },
        { "one required missing", { { "缴费", "1", "0" }, { "体检", "0", "1" } }, AdmissionDetailController::kMissingVerdict },
        { "odd required value", { { "缴费", "2", "0" } }, AdmissionDetailController::kDoneVerdict },
        { "empty list", {}, "" },
    };
    signIn("20160101", "new123");
    for (const auto& c : cases) {
        core::Value list = core::Value::array();
        for (const auto& i : c.items)
            list.push_back({ { "item_name", i.name }, { "is_required", i.required }, { "is_ok", i.ok }, { "pk_item", "x" } });
        sandbox->setFault("Member_Rookie_Person_Item", sandbox::Fault::answer({ { "state", 1 }, { "info", "详情" }, { "list", list } }));
        auto screen = show<AdmissionDetailController>();
        settle();
        EXPECT_EQ(screen->tipL()->text(), c.verdict) << c.name;
        EXPECT_EQ(lastToast(), "详情") << c.name;
        for (size_t row = 0; row < c.items.size(); ++row) {
            auto cell = std::dynamic_pointer_cast<AdmissionDetailCell>(screen->tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(int(row), 0)));
            ASSERT_TRUE(cell);
            // The expected name comes from the same function the app provides, so this alone could
            // not notice a wrong suffix. The two checks after the loop pin that function to
            // literal texts.
            EXPECT_EQ(cell->projectName()->text(), admissionItemName(c.items[row].name, c.items[row].required));
            EXPECT_EQ(cell->projectStatus()->image()->name(), std::string(c.items[row].ok) == "0" ? "cuo" : "dui");
        }
        // Takes the screen off the stack so that the next case starts from the same place with a
        // new one.
        nav->popViewController(false);
        settle();
    }
    EXPECT_EQ(admissionItemName("体检", "0"), "体检(可选)");
    EXPECT_EQ(admissionItemName("体检", "1"), "体检");
}

// Stores a full record first, then changes one field on the screen and checks that the others go
// back as they came.
TEST_F(AdmissionTest, TheDataChangeScreenSendsWhatTheServerHeldUnlessChanged)
{
    signIn("20160101", "new123");
    std::optional<Reply> stored;
    // Goes through the request manager and not through a form, so the change screen is the first
    // to show the data. The callback writes to a local variable, so the test waits for it before
    // going on.
    CPHttpManager::sendUserRookiePersonInfo("第一中学", "北京市海淀区", "王大", "父子", "010-12345678", "2026-09-01", "1",
        "110101200001011234", [&](const Reply& r) { stored = r; });
    waitUntil([&] { return stored.has_value(); });
    ASSERT_TRUE(stored->ok());
    // Set by hand so that the check near the end proves a successful change removes the key.
    LoginUserInfo::setValue("new_join", 1);

    auto screen = show<ChangeFreshmanDataController>();
    waitForReplies("Member_Rookie_PersonInfo_show");
    settle();
    EXPECT_EQ(screen->titleLabel()->text(), "资料修改");
    EXPECT_EQ(screen->valueOfRow(FormRow::IdCard), "110101200001011234");
    EXPECT_EQ(screen->addressTextV()->text(), "北京市海淀区");
    EXPECT_EQ(screen->valueOfRow(FormRow::ArrivalDate), "2026-09-01");
    EXPECT_TRUE(screen->wantsNewPhone());

    auto relation = std::dynamic_pointer_cast<PerfectInfoCell>(screen->tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(FormRow::Relation, 0)));
    ASSERT_TRUE(relation);
    driver.type(relation->contentT(), "");
    // The field held "父子" from the server. It is emptied before typing, so that the value sent is
    // "母子" alone and not both words joined.
    relation->contentT()->setText("");
    driver.type(relation->contentT(), "母子");
    driver.endEditing();
    driver.tap(screen->rightBarButton());
    waitForReplies("Member_Rookie_PersonInfo");
    settle();
    // The set-up has already sent a request of this name, so the last one is taken: it belongs to
    // the tap.
    auto sent = requestsOf("Member_Rookie_PersonInfo").back().param;
    EXPECT_EQ(sent.value("relationship", ""), "母子");
    EXPECT_EQ(sent.value("anticipate_date", ""), "2026-09-01") << "the server's date goes back unchanged";
    EXPECT_EQ(sent.value("want_new_phone", ""), "1");
    EXPECT_EQ(sent.value("contact", ""), "010-12345678");
    EXPECT_EQ(lastToast(), "资料修改成功");
    EXPECT_EQ(screen->rightBarButton()->currentTitle(), "修改");
    EXPECT_FALSE(LoginUserInfo::dictionary().contains("new_join"));
    // After the toast the screen is still open. The run loop's clock is then moved on by hand,
    // which makes the delay testable without real waiting.
    EXPECT_EQ(nav->topViewController(), screen);
    core::RunLoop::main().advance(0.3);
    settle();
    EXPECT_NE(nav->topViewController(), screen) << "closes 0.3 s after the toast";
}

TEST_F(AdmissionTest, WithoutDataOnTheServerTheFormStartsEmptyAndChecksInOrder)
{
    signIn("20160101", "new123");
    auto screen = show<ChangeFreshmanDataController>();
    waitForReplies("Member_Rookie_PersonInfo_show");
    settle();
    EXPECT_EQ(screen->valueOfRow(FormRow::IdCard), "");
    EXPECT_FALSE(screen->wantsNewPhone());
    // There is no wait after the tap: the form checks itself before sending, so the toast is there
    // at once and no request goes out. With everything empty, the identity number is named first.
    driver.tap(screen->rightBarButton());
    EXPECT_EQ(lastToast(), "身份证号不能为空");
    EXPECT_EQ(countOf("Member_Rookie_PersonInfo"), 0u);

    // This reply does hold data but leaves out want_new_phone, and the switch goes on. Above, with
    // nothing stored on the server, it stayed off.
    sandbox->setFault("Member_Rookie_PersonInfo_show", sandbox::Fault::answer({ { "state", 1 }, { "info", "" }, { "id_card", "1" } }));
    auto again = show<ChangeFreshmanDataController>();
    waitForReplies("Member_Rookie_PersonInfo_show", 2);
    settle();
    EXPECT_TRUE(again->wantsNewPhone()) << "a reply without want_new_phone turns the switch on";
}

TEST_F(AdmissionTest, TheGuideRowWaitsForItsAddressAndAsksAgain)
{
    signIn("20160101", "new123");
    // Set before the menu is shown, because the menu asks for the address as soon as it opens.
    sandbox->setFault("Member_Rookie_Guide", sandbox::Fault::failure());
    auto menu = show<FremanManagerListController>();
    waitForReplies("Member_Rookie_Guide");
    settle();
    EXPECT_TRUE(menu->url().empty());
    sandbox->clearFaults();
    // Without an address the tap shows the toast and also sends a new request, which is the second
    // reply awaited below. The user can therefore simply tap again.
    driver.tapRow(*menu->tableView(), ui::IndexPath::forRow(FremanManagerListController::Guide, 0));
    EXPECT_EQ(lastToast(), "正在获取入学指南，请稍后再试");
    EXPECT_TRUE(driver.presentedControllers().empty()) << "no page without an address";
    waitForReplies("Member_Rookie_Guide", 2);
    settle();
    EXPECT_FALSE(menu->url().empty());

    // A guide address that is no web address is not taken.
    sandbox->setFault("Member_Rookie_Guide", sandbox::Fault::answer({ { "state", 1 }, { "info", "" }, { "url", "file:///etc/passwd" } }));
    auto other = show<FremanManagerListController>();
    waitForReplies("Member_Rookie_Guide", 3);
    settle();
    EXPECT_TRUE(other->url().empty());
}

// Walks one long path without resetting anything: form, menu, each menu row and back, and finally
// the app's tabs. Later steps rely on earlier ones, such as the data typed into the form being
// shown again on the change screen.
TEST_F(AdmissionTest, AFreshmansFirstRunLeadsThroughTheAdmissionMenuIntoTheApp)
{
    signIn("20160101", "new123");
    markVersionSeen();
    launchApp();
    // Kept for the end of the test, where the root put in place after the menu must be a different
    // one.
    auto firstRoot = CPTabBarController::current();
    ASSERT_TRUE(firstRoot);
    // The messages tab sends a freshman to the personal-data form.
    auto form = std::make_shared<PerfectInfoController>();
    form->hidesBottomBarWhenPushed = true;
    ASSERT_TRUE(driver.topController()->navigationController());
    driver.topController()->navigationController()->pushViewController(form, false);
    settle();
    // Scrolls before typing, as lower rows may have no cell yet. An assertion that fails in here
    // leaves just this lambda, not the whole test, so the steps after it still run.
    auto typeRow = [&](int row, const std::string& text) {
        form->tableView()->scrollToRowAtIndexPath(ui::IndexPath::forRow(row, 0), ui::TableViewScrollPosition::None, false);
        driver.idle();
        auto cell = std::dynamic_pointer_cast<PerfectInfoCell>(form->tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(row, 0)));
        ASSERT_TRUE(cell);
        driver.type(cell->contentT(), text);
        driver.endEditing();
    };
    typeRow(FormRow::IdCard, "110101200001011234");
    // The address has a text view of its own, so it is filled directly and not through typeRow.
    driver.type(form->addressTextV(), "北京市海淀区中关村大街1号");
    driver.endEditing();
    typeRow(FormRow::Relatives, "王大");
    typeRow(FormRow::Relation, "父子");
    typeRow(FormRow::Contact, "13912345678");
    typeRow(FormRow::HighSchool, "第一中学");
    driver.tap(form->rightBarButton());
    waitForReplies("Member_Rookie_PersonInfo");
    settle();
    // The form moves on to the menu after a delay on the run loop's clock. The guide request
    // awaited next is sent by the menu, so its reply shows that the menu has opened.
    core::RunLoop::main().advance(0.3);
    waitForReplies("Member_Rookie_Guide");
    settle();
    auto menu = std::dynamic_pointer_cast<FremanManagerListController>(driver.topController());
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->index(), FremanManagerListController::kFromFirstRun);

    // The guide page, titled "入学指南", with the server's address; its back button returns.
    driver.tapRow(*menu->tableView(), ui::IndexPath::forRow(FremanManagerListController::Guide, 0));
    settle();
    auto guide = std::dynamic_pointer_cast<CPRegistrationController>(driver.topController());
    ASSERT_TRUE(guide);
    EXPECT_EQ(guide->titleLabel()->text(), "入学指南");
    driver.goBack();
    settle();
    // Asserted because the taps that follow go to this menu and make sense only while it is on
    // top.
    ASSERT_EQ(driver.topController(), menu);

    // The data just given come back on the change screen.
    driver.tapRow(*menu->tableView(), ui::IndexPath::forRow(FremanManagerListController::PersonalData, 0));
    waitForReplies("Member_Rookie_PersonInfo_show");
    settle();
    auto change = std::dynamic_pointer_cast<ChangeFreshmanDataController>(driver.topController());
    ASSERT_TRUE(change);
    EXPECT_EQ(change->valueOfRow(FormRow::HighSchool), "第一中学");
    driver.goBack();
    settle();

    driver.tapRow(*menu->tableView(), ui::IndexPath::forRow(FremanManagerListController::Checklist, 0));
    waitForReplies("Member_Rookie_Item_List");
    settle();
    EXPECT_EQ(driver.topController()->className(), "AdmissionNavigationController");
    driver.goBack();
    settle();

    driver.tapRow(*menu->tableView(), ui::IndexPath::forRow(FremanManagerListController::Details, 0));
    waitForReplies("Member_Rookie_Person_Item");
    settle();
    auto details = std::dynamic_pointer_cast<AdmissionDetailController>(driver.topController());
    ASSERT_TRUE(details);
    // No step of the checklist has been confirmed on this run, so required ones are still missing.
    EXPECT_EQ(details->tipL()->text(), AdmissionDetailController::kMissingVerdict);
    driver.goBack();
    settle();

    // Leaving the menu of the first run puts a new tab root in place.
    driver.tap(menu->leftBarButton());
    settle();
    auto home = CPTabBarController::current();
    ASSERT_TRUE(home);
    EXPECT_NE(home, firstRoot);
    // The new root replaces the old one and is not presented over it.
    EXPECT_TRUE(driver.presentedControllers().empty());
}

} // namespace
} // namespace kestro::testing
