// Contacts: the friends list filed by the pinyin of names, the friend detail, the class groups and
// their members, the user search with its card and friend requests between two phones, and the
// student picker of the statistics form.

#include "ChatTestSupport.h"

#include "support/FrontRelay.h"

#include "Service/LostAnswerCheck.h"
#include "Service/UserModels.h"
#include "UI/Message/AlumniListViewController.h"
#include "UI/Message/CPNewFriendController.h"
#include "Widget/CPTableViewNorCell.h"
#include "UI/Message/ChatPeerInfoManager.h"
#include "UI/Message/CPGroupChatController.h"
#include "UI/Message/ChatViewController.h"
#include "UI/Message/FindUserInfoViewController.h"
#include "UI/Message/FindUserViewController.h"
#include "UI/Message/MyFriendDetailController.h"
#include "UI/NameCollation.h"
#include "UI/Message/QunDetailListController.h"
#include "Widget/MineCells.h"
#include "UI/Record/ApplicationStatisticController.h"
#include "Platform/Core/Dates.h"
#include "Platform/Core/Localization.h"
#include "Platform/Device/Environment.h"
#include "Platform/UI/Renderer.h"

namespace kestro::testing {
namespace {

using Names = std::vector<std::string>;

class ContactsTest : public ChatScreenTest {
protected:
    // The seeded student whose friends span two classes.
    static constexpr const char* kHub = "20150301";

    std::shared_ptr<AlumniListViewController> openFriends()
    {
        auto screen = show<AlumniListViewController>();
        waitForReplies("Member_Contacts");
        screen->tableView()->layoutIfNeeded();
        return screen;
    }

    static Names namesIn(const std::vector<core::Value>& section)
    {
        Names out;
        for (const auto& entry : section)
            out.push_back(core::textAt(entry, "user_name"));
        return out;
    }

    static Names sectionOf(const AlumniListViewController& screen, const std::string& title)
    {
        return namesIn(screen.sortChatContacts()[static_cast<size_t>(NameCollation::sectionForIndexTitle(title))]);
    }

    static core::Value person(const std::string& name, const std::string& easid)
    {
        return core::Value { { "user_name", name }, { "easid", easid }, { "user_pic", "" }, { "userpk", "pk-" + easid } };
    }

    // The key of a seeded user on the server.
    std::string userPk(const std::string& code)
    {
        auto reply = CPHttpManager::requestFunctionSync("Member_Search", { "1", "15", code });
        for (const auto& user : reply.json().value("friendsList", core::Value::array()))
            if (core::textAt(user, "user_code") == code)
                return core::textAt(user, "userpk");
        return "";
    }

    std::shared_ptr<MyFriendDetailController> openDetail(const std::string& account, const std::string& pk)
    {
        auto screen = std::make_shared<MyFriendDetailController>();
        screen->userImId = account;
        screen->userPK = pk;
        show(screen);
        settle();
        return screen;
    }

    template <typename Cell>
    static std::shared_ptr<Cell> cellAt(CPBaseTableViewController& screen, int section, int row = 0)
    {
        screen.tableView()->layoutIfNeeded();
        return std::dynamic_pointer_cast<Cell>(screen.tableView()->cellForRowAtIndexPath({ section, row }));
    }

    static std::vector<std::string> medalImages(MineCell2& cell)
    {
        std::vector<std::string> out;
        for (const auto& b : cell.medalButtons()) {
            auto image = b->backgroundImage();
            out.push_back(image ? image->name() : "");
        }
        return out;
    }

    // Runs `fn` with the session of another student (a second phone's own platform session).
    void asStudent(const std::string& code, const std::function<void()>& fn)
    {
        core::Value own = LoginUserInfo::dictionary();
        auto reply = CPHttpManager::requestFunctionSync("Member_Login", { code, "abc123", "" });
        ASSERT_TRUE(reply.ok());
        LoginUserInfo::store(reply.json());
        fn();
        LoginUserInfo::store(own);
    }

    static Names namesOf(const core::Value& list)
    {
        Names out;
        for (const auto& user : list)
            out.push_back(core::textAt(user, "user_name"));
        return out;
    }

    // Types the text into the search bar of the screen (a new one when none is given) and presses
    // the search key.
    std::shared_ptr<FindUserViewController> search(const std::string& text, size_t repliesBefore = 0,
        std::shared_ptr<FindUserViewController> screen = nullptr)
    {
        if (!screen && nav)
            screen = std::dynamic_pointer_cast<FindUserViewController>(nav->topViewController());
        if (!screen)
            screen = show<FindUserViewController>();
        screen->searchField()->setText("");
        screen->searchField()->becomeFirstResponder();
        driver.typeText(text);
        driver.pressReturn();
        waitForReplies("Member_Search", repliesBefore + 1);
        return screen;
    }
};

TEST_F(ContactsTest, SeededFriendsAreFiledByInitialWithAnIndexOfTheSectionsThatHoldFriends)
{
    signIn(kHub, "abc123");
    auto screen = openFriends();
    auto sent = requestsOf("Member_Contacts");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(core::textAt(sent[0].param, "page_num"), "-1");
    EXPECT_EQ(core::textAt(sent[0].param, "page_size"), "150");

    auto& table = *screen->tableView();
    EXPECT_EQ(table.numberOfSections(), 27);
    EXPECT_EQ(table.sectionIndexTitles(),
        (Names { "A", "B", "C", "D", "E", "F", "G", "H", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "W", "X", "Y", "Z", "#" }));
    // Within a letter the server's order stays (the friendships were made newest student first).
    EXPECT_EQ(sectionOf(*screen, "L"), (Names { "刘洋", "林峰" }));
    EXPECT_EQ(sectionOf(*screen, "Z"), (Names { "朱琳", "郑爽", "周涛", "曾毅" }));
    EXPECT_EQ(sectionOf(*screen, "A"), (Names { "Amy" }));
    // The student without a name is listed under "#", with the default head picture.
    EXPECT_EQ(sectionOf(*screen, "#"), (Names { "" }));
    EXPECT_TRUE(sectionOf(*screen, "T").empty());
    EXPECT_EQ(screen->tableViewHeightForHeaderInSection(table, NameCollation::sectionForIndexTitle("T")), 0);
    EXPECT_EQ(screen->tableViewHeightForHeaderInSection(table, NameCollation::sectionForIndexTitle("L")), 22);
    EXPECT_FALSE(screen->isTipShown());

    // The first row drawn names its friend's conversations from now on.
    auto first = std::dynamic_pointer_cast<CPTableViewNorCell>(table.cellForRowAtIndexPath({ 0, 0 }));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->nameLabel()->text(), "Amy");
    auto record = ChatPeerInfoManager::getChatterInfoWithEid(std::string("im20150321"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->nickname, std::optional<std::string>("Amy"));

    // The index scrolls to the section of the letter tapped.
    auto shows = [&](const std::string& title) {
        table.layoutIfNeeded();
        auto visible = table.indexPathsForVisibleRows();
        int section = NameCollation::sectionForIndexTitle(title);
        return std::any_of(visible.begin(), visible.end(), [&](const ui::IndexPath& p) { return p.section == section; });
    };
    EXPECT_FALSE(shows("Z"));
    ASSERT_TRUE(driver.tapSectionIndexTitle(table, "Z"));
    EXPECT_TRUE(shows("Z"));
    EXPECT_FALSE(shows("A"));
    ASSERT_TRUE(driver.tapSectionIndexTitle(table, "H"));
    EXPECT_EQ(table.indexPathsForVisibleRows().front(), (ui::IndexPath { NameCollation::sectionForIndexTitle("H"), 0 }));
}

TEST_F(ContactsTest, NamesWithoutALetterGoToTheLastSectionAndEachAppearanceReplacesTheList)
{
    signIn(kHub, "abc123");
    core::Value friends = core::Value::array();
    for (auto [name, id] : std::initializer_list<std::pair<const char*, const char*>> {
             { "张三", "a" }, { "李四", "b" }, { "Amy", "c" }, { "9号", "d" }, { "", "e" }, { "3班长", "f" }, { "lily", "g" } })
        friends.push_back(person(name, id));
    // A friend the server sent without a name at all.
    friends.push_back(core::Value { { "easid", "h" }, { "userpk", "pk-h" } });
    sandbox->setFault("Member_Contacts", sandbox::Fault::answer({ { "state", 1 }, { "info", "" }, { "friendsList", friends } }));
    auto screen = openFriends();
    EXPECT_EQ(screen->tableView()->sectionIndexTitles(), (Names { "A", "L", "Z", "#" }));
    EXPECT_EQ(sectionOf(*screen, "L"), (Names { "李四", "lily" }));
    // No letter: first the names without any character to file by, then by their first character.
    EXPECT_EQ(sectionOf(*screen, "#"), (Names { "", "", "3班长", "9号" }));
    // A friend without a picture address gets no peer record; the row still shows the name.
    driver.tapSectionIndexTitle(*screen->tableView(), "#");
    screen->tableView()->layoutIfNeeded();
    EXPECT_FALSE(ChatPeerInfoManager::getChatterInfoWithEid(std::string("h")));

    // Coming back to the screen asks again and replaces the list, never appending a second copy.
    screen->openNewFriends();
    settle();
    friends.erase(friends.begin());
    sandbox->setFault("Member_Contacts", sandbox::Fault::answer({ { "state", 1 }, { "info", "" }, { "friendsList", friends } }));
    driver.goBack();
    waitForReplies("Member_Contacts", 2);
    EXPECT_EQ(screen->tableView()->sectionIndexTitles(), (Names { "A", "L", "#" }));
    EXPECT_EQ(screen->dataArray.size(), friends.size());

    // A refusal or a failure keeps the list on screen.
    for (auto fault : { sandbox::Fault::answer({ { "state", -1 }, { "info", "服务器维护中" } }), sandbox::Fault::failure() }) {
        sandbox->setFault("Member_Contacts", fault);
        screen->viewWillAppear(false);
        settle();
        EXPECT_EQ(screen->dataArray.size(), friends.size());
    }
    EXPECT_EQ(toasts().back(), core::L("CP_DATAEXCEPTION"));
    EXPECT_EQ(toasts()[toasts().size() - 2], "服务器维护中");

    // No friends: no index, no headers, and the empty state.
    sandbox->setFault("Member_Contacts", sandbox::Fault::answer({ { "state", 1 }, { "info", "" }, { "friendsList", core::Value::array() } }));
    screen->viewWillAppear(false);
    settle();
    EXPECT_TRUE(screen->tableView()->sectionIndexTitles().empty());
    EXPECT_TRUE(screen->isTipShown());
    EXPECT_TRUE(driver.sees(core::L("CP_ADDFRIEND_TIP")));
}

TEST_F(ContactsTest, TheHeadRowsOpenTheFriendRequestsAndTheClassGroups)
{
    signIn(kHub, "abc123");
    auto screen = openFriends();
    ASSERT_TRUE(driver.tap(std::static_pointer_cast<ui::View>(screen->newFriendLabel())));
    settle();
    EXPECT_TRUE(std::dynamic_pointer_cast<CPNewFriendController>(nav->topViewController()));
    driver.goBack();
    settle();
    ASSERT_TRUE(driver.tap(std::static_pointer_cast<ui::View>(screen->groupChatLabel())));
    settle();
    EXPECT_NE(nav->topViewController(), screen);
}

TEST_F(ContactsTest, TheFriendDetailShowsTheProfileMedalsAndOpensTheChat)
{
    signIn(kHub, "abc123");
    // 何静: a friend and a classmate with a signature; her medals follow the seeded pattern.
    auto screen = openDetail("im20150308", userPk("20150308"));
    auto sent = requestsOf("Member_DetailInfo");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(core::textAt(sent[0].param, "easid"), "im20150308");
    waitForReplies("Member_Get_UserMedal");
    EXPECT_EQ(core::textAt(requestsOf("Member_Get_UserMedal")[0].param, "user_pk"), userPk("20150308"));

    auto head = cellAt<MineCell1>(*screen, 0);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->nameLabel->text(), "何静");
    EXPECT_EQ(head->numLabel->text(), "20150308");
    EXPECT_TRUE(head->rightArrowBtn->isHidden());
    EXPECT_EQ(head->littleCircleV->image()->name(), "nv_1");
    auto medals = cellAt<MineCell2>(*screen, 1);
    ASSERT_TRUE(medals);
    EXPECT_EQ(medals->signatureContent->text(), "静以修身");
    // The seventh student of the pattern holds the first three medals.
    EXPECT_EQ(medalImages(*medals), (std::vector<std::string> { "qd", "yq", "bw", "tth" }));
    EXPECT_EQ(cellAt<MineCell3>(*screen, 2)->classLabel->text(), "网络工程1501班");
    auto birthday = cellAt<PointCell>(*screen, 3, 0);
    EXPECT_EQ(birthday->pointLabel->text(), core::L("CP_BIRTH"));
    EXPECT_FALSE(birthday->pointCountLabel->text().empty());
    EXPECT_EQ(cellAt<PointCell>(*screen, 3, 1)->pointCountLabel->text(), "13920150308");
    double width = device::Environment::current().screenSize().width;
    EXPECT_EQ(screen->tableViewHeightForRowAtIndexPath(*screen->tableView(), { 1, 0 }), width < 350 ? 125 : 110);

    auto button = cellAt<SingleBtnCell>(*screen, 4);
    ASSERT_TRUE(button);
    ASSERT_TRUE(driver.tap(std::static_pointer_cast<ui::View>(button->button())));
    settle();
    auto chat = std::dynamic_pointer_cast<ChatViewController>(nav->topViewController());
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->chatter(), "im20150308");
    EXPECT_FALSE(chat->isChatGroup());
    EXPECT_EQ(chat->chatterTitle, "何静");
}

TEST_F(ContactsTest, MedalSlotsAndAMissingSignatureFollowWhatTheServerSays)
{
    signIn(kHub, "abc123");
    struct Case {
        core::Value medals;
        std::vector<std::string> images;
    };
    const Case cases[] = {
        { core::Value::array({ { { "medal_code", "01" } }, { { "medal_code", "04" } } }), { "qd", "yqh", "bwh", "tt" } },
        { core::Value::array(), { "qdh", "yqh", "bwh", "tth" } },
        // Codes are compared as two-digit text: "1" and "05" light nothing.
        { core::Value::array({ { { "medal_code", "1" } }, { { "medal_code", "05" } }, { { "medal_code", "03" } } }), { "qdh", "yqh", "bw", "tth" } },
    };
    for (const auto& c : cases) {
        sandbox->setFault("Member_Get_UserMedal", sandbox::Fault::answer({ { "state", 1 }, { "info", "" }, { "medal_list", c.medals } }));
        // 白雪 left no signature.
        auto screen = openDetail("im20150302", userPk("20150302"));
        auto cell = cellAt<MineCell2>(*screen, 1);
        EXPECT_EQ(medalImages(*cell), c.images);
        EXPECT_EQ(cell->signatureContent->text(), core::L("CP_LAZY_NOTHING"));
        EXPECT_EQ(cell->signatureContent->textColor, ui::Color::rgb(85, 85, 85));
    }
}

TEST_F(ContactsTest, DeletingAFriendNeedsTheLoadedProfileAndAConfirmation)
{
    signIn(kHub, "abc123");
    // Until the profile is in, the delete button does nothing: there is no account to name.
    sandbox->setFault("Member_DetailInfo", sandbox::Fault::answer({ { "state", -1 }, { "info", "用户不存在" } }));
    auto failed = openDetail("im20150308", "");
    EXPECT_EQ(lastToast(), "用户不存在");
    EXPECT_FALSE(failed->rightBarButton()->isEnabled());
    failed->clickRightBarButton();
    EXPECT_FALSE(alert());
    EXPECT_EQ(countOf("Member_Get_UserMedal"), 0u);
    sandbox->clearFaults();

    auto screen = openDetail("im20150308", userPk("20150308"));
    ASSERT_TRUE(screen->rightBarButton()->isEnabled());
    // Cancelling sends nothing.
    ASSERT_TRUE(driver.tap(screen->rightBarButton()));
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->message, MyFriendDetailController::kDeleteMessage);
    ASSERT_TRUE(driver.pressAlertButton(core::L("CP_CANCLE")));
    settle();
    EXPECT_EQ(countOf("Member_Friend_Update"), 0u);

    // A refusal keeps the screen.
    sandbox->setFault("Member_Friend_Update", sandbox::Fault::answer({ { "state", -1 }, { "info", "稍后再试" } }));
    driver.tap(screen->rightBarButton());
    driver.pressAlertButton(core::L("CP_CONFIRMS"));
    waitForReplies("Member_Friend_Update");
    EXPECT_EQ(lastToast(), "稍后再试");
    EXPECT_EQ(nav->topViewController(), screen);
    sandbox->clearFaults();

    driver.tap(screen->rightBarButton());
    driver.pressAlertButton(core::L("CP_CONFIRMS"));
    waitForReplies("Member_Friend_Update", 2);
    auto sent = requestsOf("Member_Friend_Update").back();
    EXPECT_EQ(core::textAt(sent.param, "eased"), "im20150308");
    EXPECT_EQ(core::textAt(sent.param, "update_type"), "1");
    EXPECT_EQ(lastToast(), core::L("CP_DELETE_SUCCESS"));
    m_clock->advance(MyFriendDetailController::kPopDelay);
    settle();
    EXPECT_NE(nav->topViewController(), screen);
    // The friends list no longer holds her.
    auto friends = openFriends();
    EXPECT_TRUE(sectionOf(*friends, "H") == (Names { "韩雪" }));
}

TEST_F(ContactsTest, ClassGroupsOpenTheirChatAndMembersOpenTheirProfile)
{
    signIn(kHub, "abc123");
    auto groups = show<CPGroupChatController>();
    waitForReplies("Member_Get_Class");
    ASSERT_EQ(groups->dataArray.size(), 1u);
    auto row = cellAt<ui::TableViewCell>(*groups, 0);
    EXPECT_EQ(row->textLabel()->text(), "网络工程1501班");
    ASSERT_TRUE(driver.tapRow(*groups->tableView(), { 0, 0 }));
    settle();
    auto chat = std::dynamic_pointer_cast<ChatViewController>(nav->topViewController());
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->chatter(), "group_ne1501");
    EXPECT_TRUE(chat->isChatGroup());
    EXPECT_EQ(chat->chatterTitle, "网络工程1501班");

    // The chat's member button opens the grid of the class.
    chat->clickRightBarButton();
    waitForReplies("Member_Get_Group");
    auto members = std::dynamic_pointer_cast<QunDetailListController>(nav->topViewController());
    ASSERT_TRUE(members);
    EXPECT_EQ(core::textAt(requestsOf("Member_Get_Group")[0].param, "group_id"), "group_ne1501");
    EXPECT_EQ(members->listData().size(), 22u);
    std::string count = core::LF("CP_TOTALPERSON", { 22LL });
    EXPECT_EQ(members->totalCountL()->text(), count);
    EXPECT_EQ(members->countBtn()->title(), std::optional<std::string>(count));
    // Four to a row.
    auto& grid = *members->collectionView();
    grid.layoutIfNeeded();
    auto first = grid.layoutAttributesForItemAtIndexPath({ 0, 0 });
    auto fifth = grid.layoutAttributesForItemAtIndexPath({ 0, 4 });
    auto fourth = grid.layoutAttributesForItemAtIndexPath({ 0, 3 });
    ASSERT_TRUE(first && fourth && fifth);
    EXPECT_EQ(fourth->frame.y(), first->frame.y());
    EXPECT_GT(fifth->frame.y(), first->frame.y());

    // 唐宁 is no friend; his profile opens all the same.
    ASSERT_TRUE(grid.tapItem({ 0, 19 }));
    settle();
    auto detail = std::dynamic_pointer_cast<MyFriendDetailController>(nav->topViewController());
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->userImId, "im20150320");
    EXPECT_EQ(core::textAt(detail->detailInfo(), "user_name"), "唐宁");
    // A stranger's phone and birthday are not given out.
    EXPECT_EQ(core::textAt(detail->detailInfo(), "user_phone"), "");
}

TEST_F(ContactsTest, AGroupIsShownOnlyToItsStudentsAndTeachers)
{
    signIn(kHub, "abc123");
    auto mine = CPHttpManager::requestFunctionSync("Member_Get_Group", { "group_iot1501" });
    EXPECT_TRUE(mine.refused());
    // Nothing to list without a group.
    auto none = CPHttpManager::requestFunctionSync("Member_Get_Group", { "" });
    EXPECT_TRUE(none.refused());
    auto screen = std::make_shared<QunDetailListController>();
    screen->groupId = "group_iot1501";
    screen->groupName = "物联网1501班";
    show(screen);
    waitForReplies("Member_Get_Group", 3);
    EXPECT_TRUE(screen->listData().empty());
    EXPECT_EQ(screen->totalCountL()->text(), "");
    EXPECT_FALSE(lastToast().empty());
}

TEST_F(ContactsTest, SearchPagesByFifteenAndComingBackFromACardAddsTheNextPage)
{
    signIn(kHub, "abc123");
    auto screen = show<FindUserViewController>();
    auto& bar = *screen->searchBar();
    EXPECT_EQ(bar.frame().y(), 64);
    EXPECT_TRUE(screen->cancelButton()->isHidden());
    // Editing lifts the bar over the title with its cancel button, the list following it.
    driver.type(screen->searchField(), "");
    EXPECT_EQ(bar.frame().y(), 20);
    EXPECT_FALSE(screen->cancelButton()->isHidden());
    EXPECT_EQ(bar.backgroundColor(), ui::Color::rgb(46, 46, 46));
    EXPECT_EQ(screen->tableView()->frame().y(), bar.frame().maxY());
    // The search key with nothing typed sends nothing.
    driver.pressReturn();
    settle();
    EXPECT_EQ(countOf("Member_Search"), 0u);
    ASSERT_TRUE(driver.tap(screen->cancelButton()));
    EXPECT_EQ(bar.frame().y(), 64);
    EXPECT_TRUE(screen->cancelButton()->isHidden());
    EXPECT_EQ(screen->tableView()->frame().y(), bar.frame().maxY());

    search("2015");
    auto sent = requestsOf("Member_Search");
    EXPECT_EQ(core::textAt(sent[0].param, "search_info"), "2015");
    EXPECT_EQ(core::textAt(sent[0].param, "page_num"), "1");
    EXPECT_EQ(core::textAt(sent[0].param, "page_size"), "15");
    ASSERT_EQ(screen->dataArray.size(), 15u);
    auto row = cellAt<UserListCell>(*screen, 0);
    EXPECT_EQ(row->nameLabel()->text(), "张三 (20150101)");

    // The same search again shows the first page once.
    driver.type(screen->searchField(), "");
    driver.pressReturn();
    waitForReplies("Member_Search", 2);
    EXPECT_EQ(screen->dataArray.size(), 15u);

    // A card and back: the next page comes below.
    ASSERT_TRUE(driver.tapRow(*screen->tableView(), { 0, 0 }));
    settle();
    auto card = std::dynamic_pointer_cast<FindUserInfoViewController>(nav->topViewController());
    ASSERT_TRUE(card);
    driver.goBack();
    waitForReplies("Member_Search", 3);
    EXPECT_EQ(core::textAt(requestsOf("Member_Search")[2].param, "page_num"), "2");
    EXPECT_EQ(screen->dataArray.size(), 30u);
    for (int page = 3; page <= 5; ++page) {
        driver.tapRow(*screen->tableView(), { 0, 0 });
        settle();
        driver.goBack();
        waitForReplies("Member_Search", static_cast<size_t>(page + 1));
    }
    // Every student but the user, once each, and nothing more after an empty page.
    size_t all = screen->dataArray.size();
    EXPECT_GT(all, 45u);
    EXPECT_LT(all, 60u);
    Names names = namesOf(screen->dataArray);
    EXPECT_EQ(std::count(names.begin(), names.end(), "安然"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "张三"), 1);
    driver.tapRow(*screen->tableView(), { 0, 0 });
    settle();
    driver.goBack();
    settle();
    EXPECT_EQ(screen->dataArray.size(), all);

    // No results: the empty state; a later search with results hides it.
    search("不存在的人", countOf("Member_Search"));
    EXPECT_TRUE(screen->dataArray.empty());
    EXPECT_TRUE(driver.sees(core::L("CP_NOFRIEND_OFSEARCH")));
    search("林峰", countOf("Member_Search"));
    EXPECT_EQ(namesOf(screen->dataArray), (Names { "林峰" }));
    EXPECT_FALSE(driver.sees(core::L("CP_NOFRIEND_OFSEARCH")));

    // Going back empties the results.
    driver.tap(screen->leftBarButton());
    EXPECT_TRUE(screen->dataArray.empty());
}

// The search text starts inside the rounded white field: its first points are empty field, the
// text comes after them.
TEST_F(ContactsTest, SearchTextStartsInsideTheField)
{
    signIn(kHub, "abc123");
    auto screen = show<FindUserViewController>();
    driver.type(screen->searchField(), "李四");
    auto field = screen->searchField()->frameInWindow();
    auto shot = ui::renderWindow(*ui::Window::keyWindow(), 2);
    ASSERT_TRUE(shot);
    auto inkIn = [&](double from, double to) {
        for (int x = static_cast<int>(from * 2); x < static_cast<int>(to * 2); ++x)
            for (int y = static_cast<int>(field.y() * 2) + 12; y < static_cast<int>(field.maxY() * 2) - 12; ++y)
                if (shot->pixel(x, y).r < 128)
                    return true;
        return false;
    };
    // Clear of the rounded corners, which show the dark bar behind the field while it is edited.
    EXPECT_FALSE(inkIn(field.x() + 1, field.x() + 5));
    EXPECT_TRUE(inkIn(field.x() + 5, field.x() + 40));
}

TEST_F(ContactsTest, TheCardShowsTheFriendMarkOrTheRequestButton)
{
    signIn(kHub, "abc123");
    struct Case {
        core::Value friends;
        const char* title;
        const char* sex;
        const char* mark;
    };
    const Case cases[] = {
        { 1, "CP_HASFRIEND", "男", "nan_p" },
        { "0", "CP_ADDTO_ADDRESS", "女", "nv_1" },
        { 0, "CP_ADDTO_ADDRESS", nullptr, "nv_1" },
        { "2", nullptr, "男", "nan_p" },
        { nullptr, nullptr, "男", "nan_p" },
    };
    for (const auto& c : cases) {
        core::Value user { { "user_name", "林峰" }, { "user_code", "20150311" }, { "user_pic", "" }, { "easid", "im20150311" } };
        if (!c.friends.is_null())
            user["is_friends"] = c.friends;
        if (c.sex)
            user["sex"] = c.sex;
        auto card = std::make_shared<FindUserInfoViewController>();
        card->userInfo = user;
        show(card);
        auto head = cellAt<MineCell1>(*card, 0);
        EXPECT_EQ(head->nameLabel->text(), "林峰");
        EXPECT_EQ(head->littleCircleV->image()->name(), c.mark);
        if (!c.title) {
            EXPECT_FALSE(card->footerButton());
            continue;
        }
        ASSERT_TRUE(card->footerButton());
        EXPECT_EQ(card->footerButton()->title(), std::optional<std::string>(core::L(c.title)));
        if (std::string(c.title) == "CP_HASFRIEND") {
            driver.tap(std::static_pointer_cast<ui::View>(card->footerButton()));
            settle();
            EXPECT_EQ(nav->topViewController(), card);
            EXPECT_TRUE(toasts().empty());
        }
    }
}

TEST_F(ContactsTest, AFriendRequestFromTheCardIsAcceptedOnTheOtherPhoneAndBothListsShowIt)
{
    // Both phones on the sandbox's relay, which the server asks whether the request was made; the
    // app's requests pass a relay in front of it, which can hold one.
    auto& front = relayInFront();
    useRelay(front.url());
    launchAs(kHub);
    // The messages tab's menu opens the search.
    chatList()->classListRightBtnDidClickBtnWithTag(1);
    driver.settle();
    auto screen = std::dynamic_pointer_cast<FindUserViewController>(topOfMessages());
    ASSERT_TRUE(screen);
    search("唐宁", 0, screen);
    ASSERT_EQ(namesOf(screen->dataArray), (Names { "唐宁" }));
    ASSERT_TRUE(driver.tapRow(*screen->tableView(), { 0, 0 }));
    settle();
    auto card = std::dynamic_pointer_cast<FindUserInfoViewController>(topOfMessages());
    ASSERT_TRUE(card);

    auto& other = peer("im20150320");
    auto button = std::static_pointer_cast<ui::View>(card->footerButton());
    // The messaging service cannot be reached: the card says so and stays.
    device::Environment::current().setNetworkReachable(false);
    ASSERT_TRUE(driver.tap(button));
    waitUntil([&] { return lastToast() == core::L("CP_FRIENDAPPLY_FAIL"); });
    m_clock->advance(FindUserInfoViewController::kCloseDelay);
    device::Environment::current().setNetworkReachable(true);
    settle();
    EXPECT_EQ(topOfMessages(), card);
    EXPECT_TRUE(card->footerButton()->isEnabled());

    // The relay holds the request and at last a gateway answers with an error: meanwhile the card
    // stays, its button inert (a second press asks nothing more); then, as the gateway may still hand
    // the request on, it says when that will be known, and the button is back.
    ui::ToastLog::shared().clear();
    front.holdNext("buddy/add", false);
    ASSERT_TRUE(driver.tap(button));
    ASSERT_TRUE(waitFor([&] { return front.held() == 1; }));
    settle();
    EXPECT_TRUE(toasts().empty());
    EXPECT_FALSE(card->footerButton()->isEnabled());
    driver.tap(button);
    settle();
    EXPECT_EQ(front.asked("buddy/add"), 1u);
    front.release();
    waitUntil([&] { return !toasts().empty(); });
    EXPECT_EQ(lastToast(), core::LF("CP_FRIENDAPPLY_PENDING",
                               { core::DateFormatter::format(core::Date::now().addingSeconds(LostAnswerCheck::kMayStillLand), "HH:mm") }));
    EXPECT_TRUE(card->footerButton()->isEnabled());
    // No request reached the other phone's service: there is none to accept.
    EXPECT_TRUE(other.acceptBuddyRequest("im20150301"));

    // Once it can no longer land, the next tap sends it again.
    m_clock->advance(LostAnswerCheck::kMayStillLand);
    ASSERT_TRUE(driver.tap(button));
    waitUntil([&] { return lastToast() == core::L("CP_FRIENDAPPLY_HADSEND"); });
    EXPECT_FALSE(card->footerButton()->isEnabled());
    m_clock->advance(FindUserInfoViewController::kCloseDelay);
    settle();
    EXPECT_EQ(topOfMessages(), screen);

    // The other phone accepts and tells the server, as its new-friends screen does.
    ASSERT_FALSE(other.acceptBuddyRequest("im20150301"));
    asStudent("20150320", [] {
        EXPECT_TRUE(CPHttpManager::requestFunctionSync("Member_Friend_Update", { "im20150301", "0" }).ok());
        auto theirs = CPHttpManager::requestFunctionSync("Member_Contacts", { "-1", "150" });
        Names names = namesOf(theirs.json().value("friendsList", core::Value::array()));
        EXPECT_EQ(names, (Names { "安然" }));
    });
    auto friends = std::make_shared<AlumniListViewController>();
    size_t asked = countOf("Member_Contacts");
    messagesStack().pushViewController(friends, false);
    waitForReplies("Member_Contacts", asked + 1);
    EXPECT_EQ(sectionOf(*friends, "T"), (Names { "唐宁" }));
    // The user search now knows them as friends.
    driver.goBack();
    settle();
    search("唐宁", countOf("Member_Search"), screen);
    EXPECT_EQ(core::textAt(screen->dataArray[0], "is_friends"), "1");
}

TEST_F(ContactsTest, ThePickerFilesMembersByInitialAndHandsBackOneChoice)
{
    signIn("T20100001", "abc123");
    core::Value members = core::Value::array();
    for (auto [name, code] : std::initializer_list<std::pair<const char*, const char*>> {
             { "王小明", "1" }, { "李雷", "2" }, { "lucy", "3" }, { "", "4" }, { "8号", "5" }, { "刘备", "6" } })
        members.push_back(core::Value { { "user_name", name }, { "user_code", code }, { "userpk", std::string("pk") + code }, { "user_pic", "" } });
    members.push_back(core::Value { { "user_code", "7" }, { "userpk", "pk7" } });
    sandbox->setFault("Member_Get_Group", sandbox::Fault::answer({ { "state", 1 }, { "info", "" }, { "group_members", members } }));

    std::vector<core::Value> chosen;
    auto open = [&] {
        auto picker = std::make_shared<ApplicationStatisticSelectStuController>();
        picker->gorupId = "group_se1501";
        picker->back = [&](const core::Value& v) { chosen.push_back(v); };
        show(picker);
        settle();
        picker->tableView()->layoutIfNeeded();
        return picker;
    };
    auto picker = open();
    EXPECT_EQ(core::textAt(requestsOf("Member_Get_Group")[0].param, "group_id"), "group_se1501");
    auto& table = *picker->tableView();
    EXPECT_EQ(table.numberOfSections(), 27);
    EXPECT_EQ(table.sectionIndexTitles(), (Names { "L", "W", "#" }));
    EXPECT_EQ(namesIn(picker->sortChatContacts()[11]), (Names { "李雷", "lucy", "刘备" }));
    EXPECT_EQ(namesIn(picker->sortChatContacts()[26]), (Names { "", "", "8号" }));
    EXPECT_EQ(picker->tableViewTitleForHeaderInSection(table, 22), std::optional<std::string>("W"));
    EXPECT_FALSE(picker->tableViewTitleForHeaderInSection(table, 0));
    // The index leads to the section of its letter.
    EXPECT_EQ(picker->tableViewSectionForSectionIndexTitle(table, "W", 1), 22);

    // A member is handed back whole, and the picker closes.
    ASSERT_TRUE(driver.tapRow(table, { 22, 0 }));
    settle();
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(core::textAt(chosen[0], "userpk"), "pk1");
    EXPECT_NE(nav->topViewController(), picker);

    // The whole class comes back as the text; the back button returns nothing.
    picker = open();
    picker->clickRightBarButton();
    settle();
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen[1], core::Value(core::L("CP_ALL")));
    picker = open();
    driver.goBack();
    settle();
    EXPECT_EQ(chosen.size(), 2u);

    // Without a group nothing is asked; the whole class can still be chosen.
    size_t asked = countOf("Member_Get_Group");
    auto lost = std::make_shared<ApplicationStatisticSelectStuController>();
    lost->back = [&](const core::Value& v) { chosen.push_back(v); };
    show(lost);
    settle();
    EXPECT_EQ(lastToast(), core::L("CP_NOGET_CLASSINFO"));
    EXPECT_EQ(countOf("Member_Get_Group"), asked);
    lost->clickRightBarButton();
    EXPECT_EQ(chosen.size(), 3u);
}

TEST_F(ContactsTest, TheStatisticsFormTakesTheWholeClassBackFromThePicker)
{
    signIn("T20100001", "abc123");
    auto form = show<ApplicationStatisticController>();
    waitForReplies("Member_Get_Class");
    // A member first, then the whole class: the kind of value decides, whatever the member is named.
    form->selectRow(3);
    waitForReplies("Member_Get_Group");
    auto picker = std::dynamic_pointer_cast<ApplicationStatisticSelectStuController>(nav->topViewController());
    ASSERT_TRUE(picker);
    picker->tableView()->layoutIfNeeded();
    ASSERT_TRUE(driver.tapRow(*picker->tableView(), { NameCollation::sectionForIndexTitle("Z"), 0 }));
    settle();
    EXPECT_EQ(nav->topViewController(), form);
    EXPECT_EQ(form->student().who, ApplicationStatisticController::Who::Member);
    EXPECT_EQ(form->rowValue(3), "张三");

    form->selectRow(3);
    waitForReplies("Member_Get_Group", 2);
    picker = std::dynamic_pointer_cast<ApplicationStatisticSelectStuController>(nav->topViewController());
    ASSERT_TRUE(picker);
    ASSERT_TRUE(driver.tap(picker->rightBarButton()));
    settle();
    EXPECT_EQ(form->student().who, ApplicationStatisticController::Who::WholeClass);
    EXPECT_EQ(form->rowValue(3), core::L("CP_ALL"));
}

} // namespace
} // namespace kestro::testing
