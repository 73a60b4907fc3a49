// The base screens' request helper and list paging, with replies handed in by the test (no server):
// what shows for each outcome, the overlay on every path, late replies to a screen that is gone, and
// the pages of a list.

#include "ScreenTest.h"

#include "App/CPBaseTableViewController.h"
#include "App/CPBaseViewController.h"

#include "Platform/Core/Localization.h"
#include "Platform/UI/LoadingOverlay.h"
#include "Platform/UI/Refresh.h"
#include "Platform/UI/Toast.h"

namespace kestro::testing {
namespace {

using Completion = std::function<void(const Reply&)>;

// State 1 is the accepted outcome. The default reply carries no info, which the "ok without info"
// case relies on.
Reply ok(core::Value json = { { "state", 1 } }) { return Reply(std::move(json)); }
// State -1 is the refusal, with info as its reason. Passing "" keeps the key but leaves nothing to
// show, so the helper has to fall back to its general text.
Reply refused(const std::string& info) { return Reply(core::Value { { "state", -1 }, { "info", info } }); }
// This reply is built from an error instead of JSON, so it has no state at all. Its description,
// "timed out", is what TypedPagedList's failure hook records further down.
Reply transportFailure() { return Reply(net::HttpError { net::kTimedOut, "timed out" }); }

// A screen whose requests wait for the test to answer them.
class AskingScreen : public CPBaseViewController {
public:
    // Completions in the order the requests were made. Calling one plays the server's answer to
    // that request, as late as the test likes.
    std::vector<Completion> pending;
    std::vector<std::string> handled;

    // The sender just stores the completion, so nothing is answered until a test calls it. The
    // four handlers get the screen as an argument and capture nothing, so they hold no reference
    // that could keep it alive. Each one writes its name to handled, which then shows both which
    // ran and in what order.
    void ask(RequestOptions options)
    {
        request<AskingScreen>([this](auto done) { pending.push_back(std::move(done)); },
            { .ok = [](AskingScreen& s, const Reply&) { s.handled.push_back("ok"); },
                .refused = [](AskingScreen& s, const Reply&) { s.handled.push_back("refused"); },
                .failed = [](AskingScreen& s, const Reply&) { s.handled.push_back("failed"); },
                .done = [](AskingScreen& s, const Reply&) { s.handled.push_back("done"); } },
            std::move(options));
    }
};

class RequestHelperTest : public ScreenTest {
protected:
    RequestHelperTest() { appServices = false; }

    // A count instead of a yes or no, so that an overlay put up twice would also fail the check.
    int overlays(CPBaseViewController& screen) const { return ui::LoadingOverlay::countFor(*screen.view()); }
};

TEST_F(RequestHelperTest, EachOutcomeShowsWhatTheOptionsSay)
{
    // Looked up by key, so the expected text is whatever the current language gives for it.
    const std::string dataException = core::L("CP_DATAEXCEPTION");
    // One row of the table: the reply, the options the screen asked with, and the toast and
    // handler that must follow. For example, state 0 with OtherState::Ignored expects no toast and
    // a handled list of just "done".
    struct Case {
        const char* what;
        Reply reply;
        RequestOptions options;
        std::string toast; // "" for none
        std::string handler; // "" when only `done` runs
    };
    const std::vector<Case> cases {
        { "ok, quiet by default", ok({ { "state", 1 }, { "info", "成功" } }), {}, "", "ok" },
        { "ok, info toasted", ok({ { "state", 1 }, { "info", "成功" } }), { .toastSuccess = true }, "成功", "ok" },
        { "ok without info toasts nothing", ok(), { .toastSuccess = true }, "", "ok" },
        { "refusal shows the server's reason", refused("密码错误"), {}, "密码错误", "refused" },
        { "refusal kept quiet", refused("密码错误"), { .toastRefusal = false }, "", "refused" },
        { "refusal without a reason", refused(""), {}, dataException, "refused" },
        { "transport failure", transportFailure(), {}, dataException, "failed" },
        { "the screen's own failure text", transportFailure(), { .failureText = "数据异常！" }, "数据异常！", "failed" },
        { "failure kept quiet", transportFailure(), { .toastFailure = false }, "", "failed" },
        { "unreadable reply", Reply(core::Value::array()), { .failureText = "数据异常" }, "数据异常", "failed" },
        { "unknown state", Reply(core::Value { { "state", 0 }, { "info", "?" } }), {}, dataException, "failed" },
        // A screen that takes other states as nothing, or shows their info.
        { "state 0 ignored", Reply(core::Value { { "state", 0 }, { "info", "?" } }),
            { .otherState = OtherState::Ignored }, "", "" },
        { "no state ignored", Reply(core::Value { { "info", "?" } }), { .otherState = OtherState::Ignored }, "", "" },
        { "a state of text ignored", Reply(core::Value { { "state", "abc" } }), { .otherState = OtherState::Ignored }, "", "" },
        { "state 0 with its info", Reply(core::Value { { "state", 0 }, { "info", "请稍候" } }),
            { .otherState = OtherState::ShowInfo }, "请稍候", "" },
        { "state 2 without info", Reply(core::Value { { "state", 2 } }), { .otherState = OtherState::ShowInfo }, "", "" },
        // What is no reply object stays a failure whatever the screen says of other states.
        { "unreadable reply is still a failure", Reply(core::Value::array()),
            { .otherState = OtherState::Ignored }, dataException, "failed" },
        { "transport failure is still a failure", transportFailure(), { .otherState = OtherState::ShowInfo },
            dataException, "failed" },
        { "a refusal is still a refusal", refused("密码错误"), { .otherState = OtherState::Ignored }, "密码错误", "refused" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The toast log is shared by the whole process, so what the previous case showed has to go
        // first. The handled list needs no such reset, because each case gets a new screen.
        ui::ToastLog::shared().clear();
        auto screen = show<AskingScreen>();
        // The table is const, so the options are copied before loading is switched on. Every case
        // thus checks the overlay too, whatever its outcome.
        RequestOptions options = c.options;
        options.loading = true;
        screen->ask(options);
        EXPECT_EQ(overlays(*screen), 1);
        // Stops the test here if no request went out, since the next line indexes the vector
        // without a check.
        ASSERT_EQ(screen->pending.size(), 1u);
        screen->pending[0](c.reply);
        driver.idle();
        EXPECT_EQ(overlays(*screen), 0) << "the overlay stays after the reply";
        // The done handler runs last on every path. A refusal gives "refused", "done"; an ignored
        // state gives "done" alone.
        auto handled = c.handler.empty() ? std::vector<std::string> { "done" } : std::vector<std::string> { c.handler, "done" };
        EXPECT_EQ(screen->handled, handled);
        auto toasts = ui::ToastLog::shared().texts();
        if (c.toast.empty()) {
            // The streamed message is evaluated only when the expectation fails, so front() is not
            // called on an empty list.
            EXPECT_TRUE(toasts.empty()) << toasts.front();
        } else {
            EXPECT_EQ(toasts, std::vector<std::string> { c.toast });
        }
    }
}

TEST_F(RequestHelperTest, AReplyToAScreenThatIsGoneDoesNothing)
{
    auto screen = show<AskingScreen>();
    // Two requests wait at once, one that would toast on success and one that would toast on
    // failure, so both kinds of late reply are tried.
    screen->ask({ .loading = true, .toastSuccess = true });
    screen->ask({ .toastFailure = true });
    // The completions are copied out because the vector belongs to the screen and goes with it.
    auto pending = screen->pending;
    std::weak_ptr<AskingScreen> weak = screen;
    nav->popViewController(false);
    // The test's own reference has to be dropped as well as the navigation's, or the weak pointer
    // could not expire.
    screen.reset();
    driver.idle();
    // If the screen were still alive, the replies below would reach it and the rest of the test
    // would prove nothing about late ones.
    ASSERT_TRUE(weak.expired()) << "a request keeps the screen alive";

    pending[0](ok({ { "state", 1 }, { "info", "成功" } }));
    pending[1](transportFailure());
    driver.idle();
    EXPECT_TRUE(ui::ToastLog::shared().texts().empty());
}

// A screen the person went back to: what it is told, in order.
class BelowScreen : public CPBaseViewController { };

// The end of a request the person must know of (a form's submit) is told on the screen they went back
// to, once, whether the reply comes while the screen is taken away or after it has gone; another
// request's reply still changes nothing once its screen is off.
TEST_F(RequestHelperTest, AnEndThePersonMustKnowOfIsToldWhereTheyWentBack)
{
    // The two moments differ in whether the form still exists when the reply comes, which the test
    // asserts through its weak pointer before it answers.
    enum class When { DuringTheBackAnimation, AfterTheScreenWent };
    struct Case {
        const char* what;
        When when;
        // The last case has this off with the same reply as "accepted after", so the flag alone
        // makes the difference between one toast and none.
        bool mustBeTold;
        Reply reply;
        std::string told; // "" for nothing
    };
    const std::vector<Case> cases {
        { "accepted during the animation", When::DuringTheBackAnimation, true, ok({ { "state", 1 }, { "info", "已提交" } }), "已提交" },
        { "accepted after", When::AfterTheScreenWent, true, ok({ { "state", 1 }, { "info", "已提交" } }), "已提交" },
        { "refused after", When::AfterTheScreenWent, true, refused("时间不对"), "时间不对" },
        { "failed during the animation", When::DuringTheBackAnimation, true, transportFailure(), core::L("CP_DATAEXCEPTION") },
        { "failed after", When::AfterTheScreenWent, true, transportFailure(), core::L("CP_DATAEXCEPTION") },
        { "what only redraws, after", When::AfterTheScreenWent, false, ok({ { "state", 1 }, { "info", "已提交" } }), "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto below = showAsRoot<BelowScreen>();
        auto form = std::make_shared<AskingScreen>();
        nav->pushViewController(form, false);
        driver.settle();
        // Cleared after the push has settled, so that just what the reply causes is counted.
        ui::ToastLog::shared().clear();
        form->ask({ .loading = true, .toastSuccess = true, .mustBeTold = c.mustBeTold });
        auto pending = form->pending;
        std::weak_ptr<AskingScreen> weak = form;
        // From here on the test holds the form by the weak pointer alone; whether it lives depends
        // on the navigation and the running animation.
        form.reset();
        ASSERT_TRUE(driver.goBack());
        if (c.when == When::AfterTheScreenWent) {
            // Letting the animation finish is what releases the form. The other branch skips this
            // and answers while the form is still held.
            driver.settle();
            ASSERT_TRUE(weak.expired());
        } else {
            ASSERT_FALSE(weak.expired()) << "the back animation still runs";
        }
        pending[0](c.reply);
        driver.settle();
        // The records are read here, not just the texts, because they also name the screen that
        // each toast was shown on.
        auto told = ui::ToastLog::shared().records();
        if (c.told.empty()) {
            EXPECT_TRUE(told.empty()) << told.front().text;
            // There is no record to look at in this case, so the checks that index told[0] are
            // skipped.
            continue;
        }
        // Exactly one: a toast from the form as well as from the screen below would make two.
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].text, c.told);
        EXPECT_EQ(told[0].host, "BelowScreen");
        EXPECT_TRUE(driver.sees(c.told));
    }
}

TEST_F(RequestHelperTest, WithoutLoadingNoOverlayIsShownOrTakenAway)
{
    auto screen = show<AskingScreen>();
    // An overlay the screen shows itself stays until it hides it.
    screen->showLoading();
    // Default options leave loading off. The count stays at 1 because the one overlay is the
    // screen's own, and a request that took overlays down regardless would bring it to 0.
    screen->ask({});
    EXPECT_EQ(overlays(*screen), 1);
    screen->pending[0](ok());
    driver.idle();
    EXPECT_EQ(overlays(*screen), 1);
}

// A list that pages through rows the test hands in.
class PagedList : public CPBaseTableViewController {
public:
    // A page request that has gone out: the number asked for and the completion that answers it.
    struct Ask {
        int page;
        Completion done;
    };
    // Grows with each request, so back() is the newest and its size tells whether a pull sent
    // anything. Older entries can still be answered, which is how an overtaken page is played.
    std::vector<Ask> asked;
    int pagesLoaded = 0;

    void viewDidLoad() override
    {
        CPBaseTableViewController::viewDidLoad();
        // The send hook records the page number that the paging chose. The rows hook falls back to
        // an empty array, so a reply without "list" reads as an empty page, not as a failure.
        attachPaging({ .send = [this](int page, auto done) { asked.push_back({ page, std::move(done) }); },
            .rows = [](const Reply& reply) { return reply.json().value("list", core::Value::array()); },
            .emptyText = "暂无话题",
            .pageLoaded = [this] { ++pagesLoaded; } });
    }
};

// Builds an accepted reply: page({ "a" }) gives state 1 and a list with one object whose name is
// "a". With no names the list is still an array, which makes an empty page.
Reply page(std::vector<std::string> names)
{
    core::Value rows = core::Value::array();
    for (auto& n : names)
        rows.push_back({ { "name", n } });
    return Reply(core::Value { { "state", 1 }, { "list", rows } });
}

class PagingTest : public ScreenTest {
protected:
    PagingTest() { appServices = false; }

    std::vector<std::string> rows(const PagedList& list) const
    {
        std::vector<std::string> out;
        for (auto& row : list.dataArray)
            out.push_back(row.value("name", ""));
        return out;
    }
    // Both are needed: the view must exist and its text must be visible on the screen.
    bool showsEmptyState(PagedList& list) { return list.noDataView() != nullptr && driver.sees("暂无话题"); }
};

TEST_F(PagingTest, PagesReplaceAppendAndEnd)
{
    auto list = show<PagedList>();
    auto header = list->tableView()->refreshHeader();
    auto footer = list->tableView()->refreshFooter();
    ASSERT_TRUE(header && footer);
    EXPECT_TRUE(footer->isHidden()) << "nothing to load more of yet";

    header->beginRefreshing();
    // The request goes out within beginRefreshing() itself; the driver is not run in between.
    ASSERT_EQ(list->asked.size(), 1u);
    EXPECT_EQ(list->asked[0].page, 1);
    list->asked[0].done(page({ "a", "b" }));
    driver.idle();
    EXPECT_EQ(rows(*list), (std::vector<std::string> { "a", "b" }));
    EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), 2);
    EXPECT_FALSE(header->isRefreshing());
    EXPECT_FALSE(footer->isHidden());
    EXPECT_EQ(list->noDataView(), nullptr);

    footer->beginRefreshing();
    EXPECT_EQ(list->asked.back().page, 2);
    list->asked.back().done(page({ "c" }));
    driver.idle();
    EXPECT_EQ(rows(*list), (std::vector<std::string> { "a", "b", "c" }));
    EXPECT_FALSE(footer->isRefreshing());

    footer->beginRefreshing();
    EXPECT_EQ(list->asked.back().page, 3);
    list->asked.back().done(page({}));
    driver.idle();
    EXPECT_EQ(rows(*list).size(), 3u);
    // An empty later page leaves the three rows alone and marks the list as ended.
    EXPECT_TRUE(footer->hasNoMoreData());
    EXPECT_EQ(footer->stateLabel()->text(), footer->title(ui::RefreshState::NoMoreData));
    // Three requests have gone out by now, and the count must still be three after the footer is
    // pulled again.
    size_t asks = list->asked.size();
    footer->beginRefreshing();
    EXPECT_EQ(list->asked.size(), asks) << "an ended list asks for no more";

    // Pulling down starts over: page 1 replaces everything and the list can grow again.
    header->beginRefreshing();
    EXPECT_EQ(list->asked.back().page, 1);
    list->asked.back().done(page({ "x" }));
    driver.idle();
    EXPECT_EQ(rows(*list), std::vector<std::string> { "x" });
    EXPECT_FALSE(footer->hasNoMoreData());
    footer->beginRefreshing();
    EXPECT_EQ(list->asked.back().page, 2);
    // Four answered pages: "a" and "b", "c", the empty one and "x". An empty page counts as
    // loaded, while the last request for page 2 has no answer yet and does not.
    EXPECT_EQ(list->pagesLoaded, 4);
}

TEST_F(PagingTest, FailuresEndRefreshingAndKeepTheRows)
{
    auto list = show<PagedList>();
    auto header = list->tableView()->refreshHeader();
    auto footer = list->tableView()->refreshFooter();

    // No rows yet and the first page fails: the empty state and the failure text.
    header->beginRefreshing();
    list->asked.back().done(transportFailure());
    driver.idle();
    EXPECT_FALSE(header->isRefreshing());
    // The first page brought nothing and there were no rows to keep, so a failure shows the empty
    // state as well as its toast.
    EXPECT_TRUE(showsEmptyState(*list));
    EXPECT_EQ(lastToast(), core::L("CP_DATAEXCEPTION"));

    header->beginRefreshing();
    list->asked.back().done(page({ "a" }));
    driver.idle();
    EXPECT_EQ(list->noDataView(), nullptr);

    // A transport failure, a refusal and a reply that is no object. After each one the footer has
    // to be usable again, because the next round pulls it once more.
    for (const Reply& bad : { transportFailure(), refused("没有权限"), Reply(core::Value()) }) {
        footer->beginRefreshing();
        list->asked.back().done(bad);
        driver.idle();
        EXPECT_FALSE(footer->isRefreshing());
        EXPECT_FALSE(footer->hasNoMoreData());
        EXPECT_EQ(rows(*list), std::vector<std::string> { "a" });
    }
    // The last of the three replies was the null value, so the general failure text comes after
    // the refusal's own reason.
    EXPECT_EQ(lastToast(), core::L("CP_DATAEXCEPTION"));

    // An empty first page empties the list and shows the empty state.
    header->beginRefreshing();
    list->asked.back().done(page({}));
    driver.idle();
    EXPECT_TRUE(rows(*list).empty());
    EXPECT_TRUE(showsEmptyState(*list));
    EXPECT_TRUE(footer->isHidden());
}

TEST_F(PagingTest, APageOvertakenByANewFirstPageIsDropped)
{
    auto list = show<PagedList>();
    auto header = list->tableView()->refreshHeader();
    auto footer = list->tableView()->refreshFooter();
    header->beginRefreshing();
    list->asked.back().done(page({ "a" }));
    driver.idle();

    footer->beginRefreshing(); // page 2 goes out...
    // A copy, not a reference: the next request is pushed onto the same vector, which may move its
    // elements.
    auto late = list->asked.back();
    header->beginRefreshing(); // ...then the person pulls down
    list->asked.back().done(page({ "new" }));
    driver.idle();
    late.done(page({ "old" }));
    driver.idle();
    // Had the late page been appended, the list would hold "new" and "old".
    EXPECT_EQ(rows(*list), std::vector<std::string> { "new" });
    // The footer's refresh has to end even though the reply to its request is dropped.
    EXPECT_FALSE(footer->isRefreshing());
    EXPECT_FALSE(header->isRefreshing());
}

// A list that keeps its own typed rows and keeps asking past an empty page.
class TypedPagedList : public CPBaseTableViewController {
public:
    std::vector<PagedList::Ask> asked;
    std::vector<std::string> names;
    // Error descriptions in the order the failure hook ran. A refusal must leave no entry here.
    std::vector<std::string> failures;

    void viewDidLoad() override
    {
        CPBaseTableViewController::viewDidLoad();
        // The take hook stores the rows itself and returns how many came, so the paging can tell
        // an empty page without seeing the rows. Page 1 clears the names first, even when it
        // brings none; later pages are added at the end.
        attachPaging({ .send = [this](int page, auto done) { asked.push_back({ page, std::move(done) }); },
            .take =
                [this](int page, const Reply& reply) {
                    std::vector<std::string> got;
                    for (auto& row : reply.json().value("list", core::Value::array()))
                        got.push_back(row.value("name", ""));
                    if (page == 1)
                        names.clear();
                    names.insert(names.end(), got.begin(), got.end());
                    return got.size();
                },
            .failed = [this](const Reply& reply) { failures.push_back(reply.error().description); },
            .emptyPageEnds = false,
            .emptyState = false,
            .loadMoreWhenEmpty = true });
    }
    // dataArray stays empty in this list, so the table's row count has to come from names.
    int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return int(names.size()); }
};

TEST_F(PagingTest, TypedRowsAndAListThatAsksAnEmptyPageAgain)
{
    auto list = show<TypedPagedList>();
    auto header = list->tableView()->refreshHeader();
    auto footer = list->tableView()->refreshFooter();
    EXPECT_FALSE(footer->isHidden()) << "load-more is offered before any row came";

    header->beginRefreshing();
    list->asked.back().done(page({ "a", "b" }));
    driver.idle();
    EXPECT_EQ(list->names, (std::vector<std::string> { "a", "b" }));
    EXPECT_TRUE(list->dataArray.empty()) << "the screen keeps its rows itself";
    EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), 2);

    // An empty later page changes nothing and is asked again; once it brings rows the count moves on.
    for (int round = 0; round < 2; ++round) {
        footer->beginRefreshing();
        // Page 2 in both rounds: an empty page does not move the count on.
        EXPECT_EQ(list->asked.back().page, 2);
        list->asked.back().done(page({}));
        driver.idle();
        EXPECT_FALSE(footer->isRefreshing());
        EXPECT_FALSE(footer->hasNoMoreData());
    }
    footer->beginRefreshing();
    list->asked.back().done(page({ "c" }));
    driver.idle();
    EXPECT_EQ(list->names, (std::vector<std::string> { "a", "b", "c" }));
    // IcurrentPage is the page to ask for next. Pages 1 and 2 have brought rows, so it is 3, and
    // the next pull asks for that page.
    EXPECT_EQ(list->IcurrentPage, 3);

    // Only a failure runs the failure hook; neither it nor a refusal touches the rows or the count.
    for (const Reply& bad : { refused("没有权限"), transportFailure() }) {
        footer->beginRefreshing();
        EXPECT_EQ(list->asked.back().page, 3);
        list->asked.back().done(bad);
        driver.idle();
    }
    // Two bad replies but one entry, from the transport failure.
    EXPECT_EQ(list->failures, std::vector<std::string> { "timed out" });
    EXPECT_EQ(list->names.size(), 3u);
    EXPECT_EQ(list->IcurrentPage, 3);

    // A later page overtaken by a newer first page adds nothing to the typed rows.
    footer->beginRefreshing();
    auto late = list->asked.back();
    header->beginRefreshing();
    list->asked.back().done(page({ "new" }));
    driver.idle();
    late.done(page({ "old" }));
    driver.idle();
    EXPECT_EQ(list->names, std::vector<std::string> { "new" });
    // The new first page set the count back, so page 2 is next. The late reply to the request for
    // page 3 moves it no further.
    EXPECT_EQ(list->IcurrentPage, 2);

    // An empty first page: an empty table, no empty state, and load-more still offered.
    header->beginRefreshing();
    list->asked.back().done(page({}));
    driver.idle();
    EXPECT_TRUE(list->names.empty());
    EXPECT_EQ(list->noDataView(), nullptr);
    EXPECT_FALSE(footer->isHidden());
}

} // namespace
} // namespace kestro::testing
