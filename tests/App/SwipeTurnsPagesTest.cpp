// A script's `swipe` is a person's flick: on every paged view of the app it turns one page, left to
// the next and right to the one before, and no further than the first page; over an element it
// turns the pages under that element.

#include "ScreenTest.h"

#include "Class/App/ScreenScriptCommands.h"
#include "Class/Root/GuidePagesView.h"
#include "Class/UI/Application/CPApplicationViewController.h"
#include "Class/UI/Application/Community/SchoolTopicListController.h"
#include "Class/UI/Record/CPApprovePageController.h"
#include "Class/Unreached/CourseViewController.h"
#include "Class/Unreached/FacialView.h"
#include "Class/Widget/CycleScrollView.h"
#include "Class/Widget/EWFocusView.h"
#include "Class/Widget/YPImagePreviewController.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/ScriptRunner.h"

#include <cmath>
#include <functional>
#include <sstream>

namespace kestro::testing {
namespace {

class SwipeTurnsPagesTest;

// One paged view: how a person reaches it, which page it shows, and where the swipe goes.
struct PagedView {
    const char* name;
    std::function<void(SwipeTurnsPagesTest&)> open;
    std::function<int(SwipeTurnsPagesTest&)> page;
    int pages;
    std::string over; // the swipe's target ("" for the whole screen)
    bool wraps = false; // after the last page comes the first again
};

class SwipeTurnsPagesTest : public ScreenTest, public ::testing::WithParamInterface<PagedView> {
public:
    // What the cases below use to reach their screens.
    using ScreenTest::launchApp;
    using ScreenTest::settle;
    using ScreenTest::show;
    using ScreenTest::signIn;
    using ScreenTest::waitForReplies;

    // Runs script lines as typed; the first failure as "line: error" ("" when all ran).
    std::string run(const std::vector<std::string>& lines)
    {
        for (const auto& line : lines) {
            if (!script.runLine(line))
                return line + ": " + script.lastError();
            settle();
            driver.settle();
        }
        return {};
    }
    template <class View>
    std::shared_ptr<View> shown() const
    {
        for (auto& v : driver.visibleViews())
            if (auto found = std::dynamic_pointer_cast<View>(v))
                return found;
        return nullptr;
    }
    template <class Screen>
    std::shared_ptr<Screen> top() const
    {
        return std::dynamic_pointer_cast<Screen>(driver.topController());
    }
    // A plain screen holding the view, for the widgets no screen of the app shows.
    void host(const std::shared_ptr<ui::View>& view)
    {
        auto screen = show<ui::ViewController>();
        screen->view()->addSubview(view);
        driver.settle();
    }
    static int pageOf(const ui::ScrollView& pager)
    {
        return static_cast<int>(std::lround(pager.contentOffset().x / pager.width()));
    }

    std::ostringstream out;
    ui::ScriptRunner script { out };
    std::shared_ptr<EWFocusViewDataSource> focusPages;
};

// Three labelled pages for the endless banner.
class LabelPages : public EWFocusViewDataSource {
public:
    int numberOfPages(EWFocusView&) override { return 3; }
    std::shared_ptr<ui::View> focusViewPageAtIndex(EWFocusView& banner, int index) override
    {
        auto l = ui::make<ui::Label>(ui::Rect { 0, 0, banner.width(), banner.height() });
        l->setText("page" + std::to_string(index));
        return l;
    }
    std::string focusViewTitleForPageAtIndex(EWFocusView&, int index) override { return std::to_string(index); }
};

const PagedView kPagedViews[] = {
    { "GuidePages",
        [](SwipeTurnsPagesTest& t) { t.launchApp(); },
        [](SwipeTurnsPagesTest& t) { return static_cast<int>(t.shown<GuidePagesView>()->currentPage()); }, 3, "" },
    { "TimetableDays",
        [](SwipeTurnsPagesTest& t) {
            // As a developer opens it, with its bar; the day view opens on today, a Monday.
            t.show<ui::ViewController>();
            ASSERT_EQ(t.run({ "open CourseViewController", "wait 2", "tap key:CP_DAY" }), "");
        },
        [](SwipeTurnsPagesTest& t) { return SwipeTurnsPagesTest::pageOf(*t.top<CourseViewController>()->scrollView()); }, 7, "" },
    { "CommunityColumns",
        [](SwipeTurnsPagesTest& t) {
            t.signIn("20150101", "abc123");
            t.show<SchoolTopicListController>();
            t.waitForReplies("Activity_Find_UserTopicType", 2);
            t.waitForReplies("Activity_Find_TopicList");
            t.settle();
        },
        [](SwipeTurnsPagesTest& t) {
            auto screen = t.top<SchoolTopicListController>();
            EXPECT_EQ(SwipeTurnsPagesTest::pageOf(*screen->pagesView()), screen->selectedIndex());
            return screen->selectedIndex();
        },
        4, "" },
    { "LeaveRecords",
        [](SwipeTurnsPagesTest& t) {
            t.signIn("20150101", "abc123");
            t.show<CPApprovePageController>();
            t.settle();
        },
        [](SwipeTurnsPagesTest& t) { return SwipeTurnsPagesTest::pageOf(*t.top<CPApprovePageController>()->scrollView()); }, 2, "" },
    { "PhotoPreview",
        [](SwipeTurnsPagesTest& t) {
            auto preview = std::make_shared<YPImagePreviewController>();
            for (const char* name : { "tianjiatupian", "left", "fahuati" })
                preview->images.push_back(ui::Image::named(name));
            t.show(preview);
        },
        [](SwipeTurnsPagesTest& t) {
            auto preview = t.top<YPImagePreviewController>();
            int page = SwipeTurnsPagesTest::pageOf(*preview->scrollView());
            EXPECT_EQ(preview->titleLabel()->text(), std::to_string(page + 1) + "/3");
            return page;
        },
        3, "" },
    { "EmojiPanel",
        [](SwipeTurnsPagesTest& t) { t.host(std::make_shared<FacialView>(ui::Rect { 0, 300, 375, 220 })); },
        [](SwipeTurnsPagesTest& t) { return SwipeTurnsPagesTest::pageOf(*t.shown<FacialView>()); }, 3, "class:FacialView" },
    { "AppsBanner",
        [](SwipeTurnsPagesTest& t) {
            t.signIn("20150101", "abc123");
            t.show<CPApplicationViewController>();
            t.settle();
        },
        [](SwipeTurnsPagesTest& t) { return t.shown<CycleScrollView>()->currentIndex(); }, 3, "id:banner", true },
    { "FocusBanner",
        [](SwipeTurnsPagesTest& t) {
            auto banner = std::make_shared<EWFocusView>(ui::Rect { 0, 64, 375, 160 }, true);
            t.focusPages = std::make_shared<LabelPages>();
            banner->dataSource = t.focusPages;
            t.host(banner);
            banner->reloadData();
        },
        [](SwipeTurnsPagesTest& t) { return t.shown<EWFocusView>()->currentPage(); }, 3, "class:EWFocusView", true },
};

TEST_P(SwipeTurnsPagesTest, ASwipeTurnsOnePage)
{
    const auto& c = GetParam();
    addScreenScriptCommands(script);
    c.open(*this);
    ASSERT_FALSE(HasFatalFailure());
    std::string over = c.over.empty() ? "" : " " + c.over;
    ASSERT_EQ(c.page(*this), 0);
    if (!c.wraps) {
        ASSERT_EQ(run({ "swipe right" + over }), "");
        EXPECT_EQ(c.page(*this), 0) << "nothing before the first page";
    }
    for (int page = 1; page < c.pages && page <= 2; ++page) {
        ASSERT_EQ(run({ "swipe left" + over }), "");
        EXPECT_EQ(c.page(*this), page);
    }
    ASSERT_EQ(run({ "swipe right" + over }), "");
    EXPECT_EQ(c.page(*this), std::min(c.pages - 1, 2) - 1);
    if (c.wraps) {
        ASSERT_EQ(run({ "swipe right" + over, "swipe right" + over }), "");
        EXPECT_EQ(c.page(*this), c.pages - 1) << "before the first page comes the last";
    }
}

INSTANTIATE_TEST_SUITE_P(PagedViews, SwipeTurnsPagesTest, ::testing::ValuesIn(kPagedViews),
    [](const ::testing::TestParamInfo<PagedView>& info) { return std::string(info.param.name); });

} // namespace
} // namespace kestro::testing
