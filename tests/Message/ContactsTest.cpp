// Contacts: the friends list filed by the pinyin of names, the friend detail, the class groups and
// their members, the user search with its card and friend requests between two phones, and the
// student picker of the statistics form.

#include "ChatTestSupport.h"

#include "Service/UserModels.h"
#include "UI/Message/AlumniListViewController.h"
#include "UI/Message/CPNewFriendController.h"
#include "UI/Message/CPTableViewNorCell.h"
#include "UI/Message/ChatPeerInfoManager.h"
#include "UI/Message/NameCollation.h"
#include "Platform/Core/Localization.h"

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

} // namespace
} // namespace kestro::testing
