// The messaging contacts screen, the group blacklist and the words for the messaging service's errors, the emoji grid
// and the sample contact screens.

#include "Message/ChatTestSupport.h"
#include "support/FrontRelay.h"

#include "Unreached/ContactsViewController.h"
#include "Unreached/FacialView.h"
#include "Unreached/GroupBansViewController.h"
#include "Unreached/PlaceholderContactScreens.h"
#include "UI/Message/ApplyViewController.h"
#include "UI/Message/ChatViewController.h"
#include "UI/MessagingErrorText.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/NotificationCenter.h"
#include "Platform/UI/LoadingOverlay.h"
#include "Platform/Device/Environment.h"
#include "Platform/Services/IM/Hub.h"
#include "Platform/UI/AlertView.h"

namespace kestro::testing {
namespace {

class UnreachedContactsTest : public ChatScreenTest {
protected:
    // Makes `name` a buddy of the signed-in student.
    void befriend(const std::string& name)
    {
        // The buddy asks first and the student accepts, which makes the friendship mutual. Both
        // calls give a result that tests false on success, hence ASSERT_FALSE. A failed assertion
        // leaves this helper but not the test that called it.
        auto& hub = im::Hub::shared();
        hub.registerAccount(name, name);
        ASSERT_FALSE(hub.addBuddy(name, "im20150101", std::nullopt));
        ASSERT_FALSE(hub.answerBuddy("im20150101", name, true));
    }
    std::shared_ptr<ContactsViewController> openContacts()
    {
        auto screen = std::make_shared<ContactsViewController>();
        messagesStack().pushViewController(screen, false);
        driver.settle();
        // The lists come from the messaging service off the main loop.
        settle();
        return screen;
    }
    // Section 0 holds the fixed rows and has no names, so section 1 is the first list in the data
    // source. Passing 0 would wrap round to a huge index, and at() would throw.
    std::vector<std::string> namesIn(const ContactsViewController& c, int section)
    {
        return c.dataSource().at(static_cast<size_t>(section - 1));
    }
};

TEST_F(UnreachedContactsTest, BuddiesAreFiledByLetterAndTheIndexJumpsToTheLettersOwnSection)
{
    launchAs("20150101");
    for (const char* name : { "zhao", "anna", "li", "amy", "blocked1" })
        befriend(name);
    // Blocked before the screen opens, so the first load already has to leave this buddy out.
    im::Hub::shared().setBlocked("im20150101", "blocked1", true);
    auto contacts = openContacts();
    auto& table = *contacts->tableView();
    EXPECT_EQ(table.numberOfSections(), 29); // the fixed rows, 27 letters, one spare
    EXPECT_EQ(contacts->tableViewNumberOfRowsInSection(table, 0), 4);
    // A sorted copy is compared, so the test does not depend on the order in which the names
    // arrive.
    std::vector<std::string> shown = contacts->contactsSource();
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<std::string> { "amy", "anna", "im20150101", "li", "zhao" })) << "blocked buddies stay out, the user is in";

    // Each index title names its own letter's section, whatever its place in the index.
    auto titles = contacts->sectionIndexTitlesForTableView(table);
    // The index lists just the letters that have names, four out of 27. A title's place in the
    // index therefore says nothing about its section: "L" is third here but does not belong to the
    // third section.
    EXPECT_EQ(titles, (std::vector<std::string> { "A", "I", "L", "Z" }));
    struct Case {
        std::string title;
        std::vector<std::string> names;
    };
    for (const auto& c : { Case { "A", { "amy", "anna" } }, Case { "I", { "im20150101" } }, Case { "L", { "li" } }, Case { "Z", { "zhao" } } }) {
        auto it = std::find(titles.begin(), titles.end(), c.title);
        // The title's place in the short index is passed along as a real tap would pass it, and
        // the section must still come from the letter. A lookup that used the place would return
        // the names of another letter or none.
        int section = contacts->tableViewSectionForSectionIndexTitle(table, c.title, static_cast<int>(it - titles.begin()));
        auto names = namesIn(*contacts, section);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.names) << c.title;
        ASSERT_TRUE(driver.tapSectionIndexTitle(table, c.title));
        // The expected offset is the top of the section, limited to how far the table can scroll.
        // A section near the end cannot reach the top, so the offset stops at content height less
        // table height, and never goes below 0 when the content is shorter than the table.
        EXPECT_DOUBLE_EQ(table.contentOffset().y,
            std::max(0.0, std::min(table.rectForSection(section).y(), table.contentSize().height - table.height())))
            << c.title;
    }

    // Live search by part of the name, in list order; cancel ends it.
    driver.tap(contacts->searchBar());
    EXPECT_FALSE(contacts->searchCancelButton()->isHidden());
    // Capital letters find "anna", so case is ignored. "amy" lacks the "an" and stays out.
    driver.typeText("AN");
    // The search does not finish within the key press. Its results may be read once no search is
    // pending.
    waitUntil([&] { return contacts->pendingSearches() == 0; });
    EXPECT_EQ(contacts->searchResults(), (std::vector<std::string> { "anna" }));
    EXPECT_FALSE(contacts->searchResultsTable()->isHidden());
    driver.tap(contacts->searchCancelButton());
    EXPECT_TRUE(contacts->searchResultsTable()->isHidden());
    EXPECT_EQ(contacts->searchBar()->text(), "");
}

TEST_F(UnreachedContactsTest, DeletingBlockingAndChattingSpareTheUsersOwnEntry)
{
    launchAs("20150101");
    for (const char* name : { "anna", "li" })
        befriend(name);
    auto contacts = openContacts();
    auto& table = *contacts->tableView();
    // The index position is 0 for each letter, which works because the section is found by its
    // title alone.
    auto sectionOf = [&](const std::string& title) {
        return contacts->tableViewSectionForSectionIndexTitle(table, title, 0);
    };
    // A finger held on the row's picture.
    auto pressPicture = [&](const ui::IndexPath& row) {
        // The row is scrolled to the middle first, because the table has a cell to press just for
        // rows on screen. Without a cell the helper returns false and the caller's assertion
        // reports it.
        table.scrollToRowAtIndexPath(row, ui::TableViewScrollPosition::Middle, false);
        driver.settle();
        auto cell = table.cellForRowAtIndexPath(row);
        return cell && driver.longPress(cell->imageView());
    };

    // The user's own entry: an alert instead of a chat or a deletion; no block offered.
    ASSERT_TRUE(driver.tapRow(table, { sectionOf("I"), 0 }));
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->message, core::L("friend.notChatSelf"));
    driver.pressAlertButton(core::L("ok"));
    ASSERT_TRUE(driver.swipeToDelete(table, { sectionOf("I"), 0 }));
    ASSERT_TRUE(driver.tap("删除"));
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->message, core::L("friend.notDeleteSelf"));
    driver.pressAlertButton(core::L("ok"));
    // The press itself must succeed and yet raise no alert. Checking both tells "nothing offered"
    // apart from "the picture was not hit".
    ASSERT_TRUE(pressPicture({ sectionOf("I"), 0 }));
    EXPECT_FALSE(alert());

    // Deleting a buddy ends the friendship on both sides.
    ASSERT_TRUE(driver.swipeToDelete(table, { sectionOf("L"), 0 }));
    ASSERT_TRUE(driver.tap("删除"));
    // The first call waits for the messaging service's work off the main loop, the second lets the
    // screen come to rest with the result. Reading the list before both are done could show the
    // old names.
    settle();
    driver.settle();
    EXPECT_TRUE(namesIn(*contacts, sectionOf("L")).empty());
    // Looks from the other side: the student must be gone from li's buddies as well, not just li
    // from the student's list.
    auto buddies = im::Hub::shared().buddiesOf("li");
    EXPECT_EQ(std::count(buddies.begin(), buddies.end(), "im20150101"), 0);

    // Blocking after a long press on the picture takes the buddy off the list.
    ASSERT_TRUE(pressPicture({ sectionOf("A"), 0 }));
    ASSERT_TRUE(alert());
    ASSERT_TRUE(driver.pressAlertButton(core::L("friend.block")));
    settle();
    driver.settle();
    auto blocked = im::Hub::shared().blockedOf("im20150101");
    EXPECT_EQ(blocked, (std::vector<std::string> { "anna" }));
    // Li was deleted and anna blocked, so the user's own entry is the one left.
    EXPECT_EQ(contacts->contactsSource(), (std::vector<std::string> { "im20150101" }));

    // A buddy opens a chat with them.
    befriend("zhao");
    // The friendship was made directly on the hub after the screen had loaded, so the lists are
    // asked for again before the row is looked up.
    contacts->refresh();
    settle();
    ASSERT_TRUE(driver.tapRow(table, { sectionOf("Z"), 0 }));
    driver.settle();
    auto chat = std::dynamic_pointer_cast<ChatViewController>(topOfMessages());
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->chatter(), "zhao");
    EXPECT_EQ(chat->chatterTitle, "zhao");
}

// The friend and blocked lists are asked of the relay off the main loop: the screen opens while the
// relay holds the question, and fills in when it answers.
TEST_F(UnreachedContactsTest, TheListsComeFromTheRelayWithoutHoldingTheScreenUp)
{
    auto& front = relayInFront();
    // The relay is chosen before signing in, so that the sign-in and the lists that follow go
    // through it.
    useRelay(front.url());
    launchAs("20150101");
    // The hold is set before the screen opens; set later, the request could slip past it.
    front.holdNext("block/list", true);
    auto contacts = openContacts();
    ASSERT_TRUE(waitFor([&] { return front.held() == 1; }));
    EXPECT_EQ(messagesStack().topViewController(), contacts);
    // Nothing is listed while the blocked list is outstanding, not even the user's own entry.
    // Filling in friends earlier could briefly show somebody who is blocked.
    EXPECT_TRUE(contacts->contactsSource().empty());
    front.release();
    waitUntil([&] { return !contacts->contactsSource().empty(); });
    std::vector<std::string> shown = contacts->contactsSource();
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<std::string> { "im20150101", "im20150102", "imdemo2015" }));
}

TEST_F(UnreachedContactsTest, TheRequestBadgeCountsPendingRequests)
{
    launchAs("20150101");
    auto contacts = openContacts();
    EXPECT_TRUE(contacts->unapplyCountLabel()->isHidden());
    for (const char* name : { "p1", "p2", "p3" })
        ApplyViewController::shareController().addNewApply(core::Value { { "username", name }, { "applyMessage", "hi" }, { "applyStyle", 0 } });
    // The requests went to the shared controller and not to this screen. This call makes the
    // screen count them again and show the badge, which was hidden while the count was zero.
    contacts->reloadApplyView();
    EXPECT_FALSE(contacts->unapplyCountLabel()->isHidden());
    EXPECT_EQ(contacts->unapplyCountLabel()->text(), "3");
    EXPECT_EQ(contacts->unapplyCountLabel()->frame(), (ui::Rect { 36, 5, 20, 20 }));
    // The first fixed row carries the badge and opens the requests.
    contacts->tableView()->layoutIfNeeded();
    // The row's cell exists after the layout pass above. The badge must be a child of that cell's
    // content view, so that it scrolls along with the row.
    auto row0 = contacts->tableView()->cellForRowAtIndexPath({ 0, 0 });
    ASSERT_TRUE(row0);
    EXPECT_EQ(contacts->unapplyCountLabel()->superview(), row0->contentView().get());
}

TEST_F(UnreachedContactsTest, TheBlacklistGridHasASpareSlotAndUnbansInEditing)
{
    launchAs("20150101");
    auto& hub = im::Hub::shared();
    struct Case {
        std::vector<std::string> bans;
        int rows;
    };
    int n = 0;
    // The grid has five places to a row and keeps one place spare, each row 60 high. Four names
    // and the spare fill one row; five names need six places and so a second row; no names still
    // leave one row for the spare.
    for (const auto& c : { Case { {}, 1 }, Case { { "a1", "a2", "a3", "a4" }, 1 }, Case { { "a1", "a2", "a3", "a4", "a5" }, 2 } }) {
        std::string gid = "grp" + std::to_string(++n);
        ASSERT_TRUE(hub.createGroup(im::Group { gid, "二班", false, "im20150101", { "im20150101" } }));
        for (const auto& b : c.bans)
            hub.setGroupBan("im20150101", gid, b, true);
        auto bans = GroupBansViewController::initWithGroup(im::Group { gid, "二班", false, "im20150101", {} });
        messagesStack().pushViewController(bans, false);
        driver.settle();
        // The wait is for the overlay and not for views, because the case without bans produces
        // none.
        waitUntil([&] { return ui::LoadingOverlay::countFor(*bans->view()) == 0; });
        EXPECT_EQ(bans->scrollView()->frame().height(), c.rows * 60.0) << gid;
        EXPECT_EQ(bans->scrollView()->contentSize().height, c.rows * 60.0) << gid;
        auto views = bans->contactViews();
        ASSERT_EQ(views.size(), c.bans.size());
        // Position k goes to column k % 5 and row k / 5, a whole-number division, so k = 4 lies at
        // x 240, y 0. In the case of five names they all sit in the first row and the second holds
        // the spare place alone.
        for (size_t k = 0; k < views.size(); ++k)
            EXPECT_EQ(views[k]->frame(), (ui::Rect { (k % 5) * 60.0, (k / 5) * 60.0, 60, 60 })) << gid << " " << k;
        messagesStack().popViewController(false);
        driver.settle();
    }

    // The user's own name never gets a delete control; another name is taken off in editing.
    ASSERT_TRUE(hub.createGroup(im::Group { "grp9", "三班", false, "im20150101", { "im20150101" } }));
    for (const char* b : { "b1", "im20150101" })
        hub.setGroupBan("im20150101", "grp9", b, true);
    auto bans = GroupBansViewController::initWithGroup(im::Group { "grp9", "三班", false, "im20150101", {} });
    messagesStack().pushViewController(bans, false);
    driver.settle();
    // Here there are two bans to wait for, so the number of views shows directly that the list has
    // arrived.
    waitUntil([&] { return bans->contactViews().size() == 2; });
    int changed = 0;
    auto token = std::make_shared<int>();
    core::NotificationCenter::defaultCenter().addObserver(token, kGroupBansChangedNotification, [&](const core::Notification&) { ++changed; });
    ASSERT_TRUE(driver.longPress(bans->scrollView()));
    EXPECT_TRUE(bans->isEditing());
    auto views = bans->contactViews();
    ASSERT_EQ(views[0]->remark(), "b1");
    EXPECT_TRUE(views[0]->editing());
    // Editing is switched on for the whole screen, but the view with the user's own name stays out
    // of it and so offers no delete control.
    EXPECT_FALSE(views[1]->editing());
    ASSERT_TRUE(driver.tap(views[0]->deleteButton()));
    waitUntil([&] { return bans->contactViews().size() == 1; });
    // The removal is checked on the hub itself, since a view that disappears does not prove that
    // the ban was lifted there.
    EXPECT_EQ(hub.groupBansOf("im20150101", "grp9"), (std::vector<std::string> { "im20150101" }));
    EXPECT_TRUE(bans->isUpdate());
    bans->back();
    driver.settle();
    // One removal followed by leaving the screen must tell observers once in total, not once for
    // each step.
    EXPECT_EQ(changed, 1);
}

TEST_F(UnreachedContactsTest, ABlacklistThatCannotBeFetchedSaysWhyInOurOwnWords)
{
    launchAs("20150101");
    auto& hub = im::Hub::shared();
    // This group exists but belongs to another account, and the student is not in it. "grp404"
    // below is never created. Both read the same to the user: the group is out of reach.
    ASSERT_TRUE(hub.createGroup(im::Group { "grp7", "四班", false, "im20150199", { "im20150199" } }));
    struct Case {
        const char* group;
        bool network;
        std::string reason;
    };
    for (const auto& c : { Case { "grp404", true, core::L("CP_IM_GROUPGONE") }, Case { "grp7", true, core::L("CP_IM_GROUPGONE") },
             Case { "grp7", false, core::L("CP_IM_UNREACHABLE") } }) {
        // The network is set before the screen opens because the fetch starts with the screen. The
        // same group then gives another reason: unreachable takes the place of the group's own
        // error.
        device::Environment::current().setNetworkReachable(c.network);
        auto bans = GroupBansViewController::initWithGroup(im::Group { c.group, "四班", false, "im20150199", {} });
        messagesStack().pushViewController(bans, false);
        driver.settle();
        waitUntil([&] { return ui::LoadingOverlay::countFor(*bans->view()) == 0; });
        std::string toast = lastToast();
        EXPECT_EQ(toast, "获取黑名单失败：" + c.reason) << c.group;
        // The service's own (English) words never reach the person.
        EXPECT_EQ(std::count_if(toast.begin(), toast.end(), [](char ch) { return std::isalpha(static_cast<unsigned char>(ch)); }), 0) << toast;
        messagesStack().popViewController(false);
        driver.settle();
    }
    // The environment is shared by the whole program, so the network is switched on again for
    // whatever runs next.
    device::Environment::current().setNetworkReachable(true);
}

// Every code of the messaging service's errors against the words a person reads for it: the network,
// the two that mean a group is out of reach, the one of a member who is not the owner, and our general
// words for the rest, also for a code the service adds later. The service's own description never
// shows.
TEST(MessagingErrorText, EveryErrorCodeReadsInOurOwnWords)
{
    // Each row pairs a code with the key of its text. The last code, 9999, has no constant of its
    // own and stands for one the service may add later, which must fall back to the general words.
    const struct {
        int code;
        const char* key;
    } cases[] = {
        { im::kErrorGeneral, "CP_IM_FAILED" },
        { im::kErrorServerNotReachable, "CP_IM_UNREACHABLE" },
        { im::kErrorNotLoggedIn, "CP_IM_FAILED" },
        { im::kErrorNotRegistered, "CP_IM_FAILED" },
        { im::kErrorInvalidUsername, "CP_IM_FAILED" },
        { im::kErrorUserNotFound, "CP_IM_FAILED" },
        { im::kErrorInvalidPassword, "CP_IM_FAILED" },
        { im::kErrorAlreadyLoggedIn, "CP_IM_FAILED" },
        { im::kErrorSessionExpired, "CP_IM_FAILED" },
        { im::kErrorInvalidMessage, "CP_IM_FAILED" },
        { im::kErrorGroupNotFound, "CP_IM_GROUPGONE" },
        { im::kErrorNotGroupMember, "CP_IM_GROUPGONE" },
        { im::kErrorNotGroupOwner, "CP_IM_NOTGROUPOWNER" },
        { im::kErrorBannedInGroup, "CP_IM_FAILED" },
        { im::kErrorMessageRejected, "CP_IM_FAILED" },
        { im::kErrorReceiverQueueFull, "CP_IM_FAILED" },
        { im::kErrorBuddyRequestNotFound, "CP_IM_FAILED" },
        { im::kErrorAlreadyBuddies, "CP_IM_FAILED" },
        { im::kErrorUserBlocked, "CP_IM_FAILED" },
        { im::kErrorChatroomNotFound, "CP_IM_FAILED" },
        { im::kErrorChatroomAlreadyJoined, "CP_IM_FAILED" },
        { im::kErrorNotInChatroom, "CP_IM_FAILED" },
        { im::kErrorAttachmentNotFound, "CP_IM_FAILED" },
        { im::kErrorFileWrite, "CP_IM_FAILED" },
        { 9999, "CP_IM_FAILED" },
    };
    for (const auto& c : cases) {
        // Every code gets the same English description on purpose. If any of it leaked into the
        // text, the search for "group" below would find it, whichever code was at fault.
        std::string text = messagingErrorText(im::makeError(c.code, "group not found"));
        EXPECT_EQ(text, core::L(c.key)) << c.code;
        // Guards the check above: if a lookup handed back the bare key for a missing text, both
        // sides there would be equal and the gap would go unnoticed.
        EXPECT_NE(text, c.key) << c.code << ": the table has the key's words";
        EXPECT_EQ(text.find("group"), std::string::npos) << c.code;
    }
}

// Writes all three kinds of call into one list, so a test can check their order as well as their
// number. The argument of deleteSelected is ignored.
class RecordingFacialDelegate : public FacialViewDelegate {
public:
    void selectedFacialView(const std::string& emoji) override { events.push_back(emoji); }
    void deleteSelected(const std::string*) override { events.push_back("delete"); }
    void sendFace() override { events.push_back("send"); }
    std::vector<std::string> events;
};

TEST_F(UnreachedContactsTest, TheEmojiGridPagesItsKeysAndTellsItsDelegate)
{
    auto emoji = Emoji::allEmoji();
    // The set is two runs of code points: U+1F600 to U+1F640 makes 65 and U+1F645 to U+1F64F makes
    // 11, together 76. Index 64 therefore ends the first run and index 65 starts the second.
    ASSERT_EQ(emoji.size(), 76u);
    EXPECT_EQ(emoji.front(), "\xF0\x9F\x98\x80");       // U+1F600
    EXPECT_EQ(emoji[64], "\xF0\x9F\x99\x80");           // U+1F640
    EXPECT_EQ(emoji[65], "\xF0\x9F\x99\x85");           // U+1F645: 1F641 to 1F644 are left out
    EXPECT_EQ(emoji.back(), "\xF0\x9F\x99\x8F");        // U+1F64F

    auto grid = std::make_shared<FacialView>(ui::Rect { 0, 0, 320, 160 });
    grid->loadFacialView(0, { 320, 160 });
    // A page of 320 by 160 holds 8 columns and 4 rows of 40 by 40, that is 32 keys. 76 keys need
    // three pages, so the content is 3 * 320 = 960 wide and the last page starts at 640, where the
    // send and delete keys lie.
    EXPECT_EQ(grid->pageCount(), 3);
    EXPECT_EQ(grid->contentSize(), (ui::Size { 960, 160 }));
    EXPECT_EQ(grid->sendButton()->frame(), (ui::Rect { 230 + 640, 125, 50, 30 }));
    EXPECT_EQ(grid->deleteButton()->frame(), (ui::Rect { 280 + 640, 120, 40, 40 }));
    // Finds a key by its emoji, since the grid's subviews also include other controls. The empty
    // pointer is spelled out with its type because both returns of the lambda must have the same
    // type.
    auto at = [&](size_t i) {
        for (const auto& v : grid->subviews())
            if (auto b = std::dynamic_pointer_cast<ui::Button>(v); b && b->currentTitle() == emoji[i])
                return b;
        return std::shared_ptr<ui::Button>();
    };
    ASSERT_TRUE(at(0) && at(33) && at(75));
    // Key 75 is number 75 - 64 = 11 on the last page, counted from 0, which is row 1, column 3.
    // Key 33 is number 1 on the second page, so it lies one column in from 320.
    EXPECT_EQ(at(75)->frame(), (ui::Rect { 3 * 40 + 640, 40, 40, 40 })) << "the last page: a row of 8, then 4";
    EXPECT_EQ(at(33)->frame(), (ui::Rect { 40 + 320, 0, 40, 40 }));

    // On screen, pressed: without a delegate nothing happens; with one each key says what it is (the
    // delete and send keys are on the last page).
    makeWindow();
    window->addSubview(grid);
    // This tap comes before the delegate is set and must do no harm. It also must not be kept for
    // later, as the list at the end holds a single emoji.
    ASSERT_TRUE(driver.tap(at(0)));
    auto d = std::make_shared<RecordingFacialDelegate>();
    grid->myDelegate = d;
    ASSERT_TRUE(driver.tap(at(0)));
    // The grid is scrolled to its last page first, because the delete and send keys cannot be
    // tapped while they lie off screen.
    ASSERT_TRUE(driver.scroll(grid, { 640, 0 }));
    ASSERT_TRUE(driver.tap(ui::Query::id("faceDelete")));
    ASSERT_TRUE(driver.tap(ui::Query::id("faceSend")));
    EXPECT_EQ(d->events, (std::vector<std::string> { emoji[0], "delete", "send" }));
}

TEST_F(UnreachedContactsTest, SampleScreensAndCellsKeepTheirLayout)
{
    ui::Rect screen = window->bounds();
    auto qun = std::make_shared<QunDetailCell>(ui::TableViewCellStyle::Default, "cell");
    // Four pictures of 44 take 176 and the two margins of 40 take 80; what is left is shared by
    // three gaps. On a width of 320 that is 64 / 3, about 21.3, and the fourth picture ends at
    // 280, 40 short of the edge.
    double gap = (screen.width() - 80 - 176) / 3;
    EXPECT_DOUBLE_EQ(qun->Kwhidth, gap);
    EXPECT_DOUBLE_EQ(qun->photo4->frame().x(), 40 + 3 * (44 + gap));
    // The label starts at the same x as its picture and is equally wide, so it moves along when
    // the gap changes with the screen's width.
    EXPECT_EQ(qun->nameLabel2->frame(), (ui::Rect { qun->photo2->frame().x(), 44, 44, 20 }));
    auto user = std::make_shared<FindUserInfoCell>(ui::TableViewCellStyle::Default, "cell");
    EXPECT_EQ(user->sexL->frame(), (ui::Rect { 85, 39, 80, 15 }));
    EXPECT_EQ(user->schoolNumL->frame(), (ui::Rect { 85, 63, 200, 15 }));

    auto messages = show<CPMessageViewController>();
    EXPECT_EQ(messages->tableView()->numberOfRowsInSection(0), 4);
    auto add = show<CPAddFriendController>();
    EXPECT_EQ(add->tableView()->numberOfRowsInSection(0), 5);
    EXPECT_EQ(add->titleLabel()->text(), core::L("CP_ADDFRIEND"));
}

} // namespace
} // namespace kestro::testing
