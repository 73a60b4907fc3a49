#include "UI/UITest.h"

#include "Platform/Core/Dates.h"
#include "Platform/UI/DatePicker.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/PickerView.h"
#include "Platform/UI/ScriptRunner.h"

#include <sstream>

using namespace kestro::testing;

namespace {

// Two wheels: provinces and the cities of the selected province (as the address pickers work).
class Places : public ui::PickerViewDataSource, public ui::PickerViewDelegate {
public:
    std::vector<std::pair<std::string, std::vector<std::string>>> provinces = {
        { "浙江", { "杭州", "宁波", "温州" } },
        { "江苏", { "南京" } },
    };
    std::vector<std::pair<int, int>> picks;
    bool rowViews = false;

    int numberOfComponentsInPickerView(ui::PickerView&) override { return 2; }
    int pickerViewNumberOfRowsInComponent(ui::PickerView& p, int c) override
    {
        if (c == 0)
            return static_cast<int>(provinces.size());
        int sel = std::max(0, p.selectedRowInComponent(0));
        return static_cast<int>(provinces[sel].second.size());
    }
    std::optional<std::string> pickerViewTitleForRow(ui::PickerView& p, int row, int c) override
    {
        if (rowViews)
            return std::nullopt;
        return c == 0 ? provinces[row].first : provinces[std::max(0, p.selectedRowInComponent(0))].second[row];
    }
    std::shared_ptr<ui::View> pickerViewViewForRow(ui::PickerView& p, int row, int c, std::shared_ptr<ui::View> reusing) override
    {
        auto label = std::dynamic_pointer_cast<ui::Label>(reusing);
        if (!label)
            label = ui::make<ui::Label>();
        label->setText(c == 0 ? provinces[row].first : provinces[std::max(0, p.selectedRowInComponent(0))].second[row]);
        return label;
    }
    void pickerViewDidSelectRow(ui::PickerView& p, int row, int c) override
    {
        picks.push_back({ row, c });
        if (c == 0) {
            p.reloadComponent(1);
            p.selectRow(0, 1, true);
        }
    }
};

// Columns of numbered rows ("1".."rows"), the same titles in every column.
class Numbers : public ui::PickerViewDataSource, public ui::PickerViewDelegate {
public:
    int columns = 3;
    int rows = 12;
    std::vector<std::pair<int, int>> picks;

    int numberOfComponentsInPickerView(ui::PickerView&) override { return columns; }
    int pickerViewNumberOfRowsInComponent(ui::PickerView&, int) override { return rows; }
    std::optional<std::string> pickerViewTitleForRow(ui::PickerView&, int row, int) override { return std::to_string(row + 1); }
    void pickerViewDidSelectRow(ui::PickerView&, int row, int c) override { picks.push_back({ row, c }); }
};

class PickerTest : public UITest {
protected:
    void SetUp() override
    {
        UITest::SetUp();
        places = std::make_shared<Places>();
        picker = ui::make<ui::PickerView>(ui::Rect { 0, 451, 375, 216 });
        picker->setDataSource(places);
        picker->setDelegate(places);
        window->addSubview(picker);
    }
    // Runs script lines; the error of the first that fails ("" when all ran).
    std::string run(std::initializer_list<std::string> lines)
    {
        for (auto& line : lines)
            if (!runner.runLine(line))
                return runner.lastError();
        return {};
    }
    std::shared_ptr<Places> places;
    std::shared_ptr<ui::PickerView> picker;
    std::ostringstream out;
    ui::ScriptRunner runner { out };
};

} // namespace

TEST_F(PickerTest, CodeSelectionIsQuietAndAPersonsPickTellsTheDelegate)
{
    EXPECT_EQ(picker->numberOfComponents(), 2);
    EXPECT_EQ(picker->numberOfRowsInComponent(1), 3);
    picker->selectRow(2, 1, false);
    EXPECT_EQ(picker->selectedRowInComponent(1), 2);
    EXPECT_TRUE(places->picks.empty());
    // Out of range: kept at the last row.
    picker->selectRow(9, 1, true);
    EXPECT_EQ(picker->selectedRowInComponent(1), 2);
    EXPECT_EQ(picker->textContent(), "浙江 | 温州");

    ASSERT_TRUE(picker->pickTitle("江苏", 0));
    EXPECT_EQ(places->picks, (std::vector<std::pair<int, int>> { { 1, 0 } }));
    // The delegate reloaded the second wheel: one city now, selection back in range.
    EXPECT_EQ(picker->numberOfRowsInComponent(1), 1);
    EXPECT_EQ(picker->selectedRowInComponent(1), 0);
    EXPECT_EQ(picker->titleForRow(0, 1), "南京");
    EXPECT_TRUE(driver.sees("江苏 | 南京"));

    EXPECT_FALSE(picker->pickRow(3, 1));
    EXPECT_FALSE(picker->pickTitle("上海", 0));
    EXPECT_EQ(places->picks.size(), 1u);
}

TEST_F(PickerTest, RowViewsGiveTheirTextAndWidthsAreShared)
{
    places->rowViews = true;
    picker->reloadAllComponents();
    EXPECT_EQ(picker->titleForRow(1, 0), "江苏");
    EXPECT_EQ(picker->titleForRow(5, 0), "");
    EXPECT_EQ(picker->rowSizeForComponent(0), (ui::Size { 187.5, ui::PickerView::kDefaultRowHeight }));
    ASSERT_TRUE(picker->pickRow(1, 1));
    EXPECT_EQ(picker->textContent(), "浙江 | 宁波");
}

TEST_F(PickerTest, DatePickerStartsAtTheVirtualNowAndStaysWithinLimits)
{
    auto dp = ui::make<ui::DatePicker>(ui::Rect { 0, 451, 375, 216 });
    window->addSubview(dp);
    int changes = 0;
    dp->onValueChanged = [&] { ++changes; };
    EXPECT_EQ(dp->date(), shanghai("2026-03-02 08:00:00"));
    dp->setDatePickerMode(ui::DatePickerMode::Date);
    EXPECT_EQ(dp->displayedText(), "2026-03-02");

    dp->setMinimumDate(shanghai("2026-03-01 00:00:00"));
    dp->setMaximumDate(shanghai("2026-03-31 23:59:59"));
    dp->setDate(shanghai("2025-01-01 00:00:00"));
    EXPECT_EQ(dp->date(), shanghai("2026-03-01 00:00:00"));
    EXPECT_EQ(changes, 0);

    struct Case {
        ui::DatePickerMode mode;
        std::string text;
        std::string shown;
    } cases[] = {
        { ui::DatePickerMode::Date, "2026-03-15", "2026-03-15" },
        { ui::DatePickerMode::Date, "2026-05-15", "2026-03-31" }, // past the maximum
        { ui::DatePickerMode::Time, "09:30", "09:30" },
        { ui::DatePickerMode::DateAndTime, "2026-03-20 18:45", "2026-03-20 18:45" },
    };
    for (auto& c : cases) {
        dp->setDatePickerMode(c.mode);
        int before = changes;
        EXPECT_TRUE(dp->pickText(c.text)) << c.text;
        EXPECT_EQ(dp->displayedText(), c.shown) << c.text;
        EXPECT_EQ(changes, before + 1) << c.text;
    }
    // Time mode keeps the day; date mode keeps the time.
    dp->setDatePickerMode(ui::DatePickerMode::Time);
    dp->pickText("07:05");
    EXPECT_EQ(core::DateFormatter("yyyy-MM-dd HH:mm").string(dp->date()), "2026-03-20 07:05");
    dp->setDatePickerMode(ui::DatePickerMode::Date);
    dp->pickText("2026-03-03");
    EXPECT_EQ(core::DateFormatter("yyyy-MM-dd HH:mm").string(dp->date()), "2026-03-03 07:05");
    // The same date again, or text in another pattern, changes nothing.
    int before = changes;
    EXPECT_FALSE(dp->pickText("2026-03-03"));
    EXPECT_FALSE(dp->pickText("03/03/2026"));
    EXPECT_EQ(changes, before);

    dp->setDatePickerMode(ui::DatePickerMode::DateAndTime);
    dp->minuteInterval = 15;
    dp->pickText("2026-03-04 10:44");
    EXPECT_EQ(dp->displayedText(), "2026-03-04 10:30");
}

TEST_F(PickerTest, AWheelShowsItsSelectedRowsBeforeAnyoneAsksForThem)
{
    // Nothing has read the rows yet: the first layout does, so the screen and its dump show them.
    auto fresh = ui::make<ui::PickerView>(ui::Rect { 0, 100, 375, 216 });
    fresh->setDataSource(places);
    fresh->setDelegate(places);
    window->addSubview(fresh);
    EXPECT_NE(driver.dump().find("picker \"浙江 | 杭州\""), std::string::npos) << driver.dump();
}

TEST_F(PickerTest, PickTurnsTheColumnWithTheRowAndTellsTheDelegate)
{
    struct Case {
        std::string line;
        std::string shown; // the picker's text afterwards
        std::pair<int, int> heard; // the row and column the delegate heard
    } cases[] = {
        { "pick 江苏", "江苏 | 南京", { 1, 0 } },
        { "pick 浙江", "浙江 | 杭州", { 0, 0 } },
        { "pick 温州", "浙江 | 温州", { 2, 1 } }, // the second column, found without naming it
        { "pick 宁 in wheel 2", "浙江 | 宁波", { 1, 1 } }, // part of a title
        { "pick 江 in id:places", "浙江 | 杭州", { 0, 0 } }, // the first row containing it
        { "pick \"江苏\" in class:PickerView wheel 1", "江苏 | 南京", { 1, 0 } },
    };
    picker->accessibilityIdentifier = "places";
    for (auto& c : cases) {
        places->picks.clear();
        EXPECT_EQ(run({ c.line }), "") << c.line;
        EXPECT_EQ(picker->textContent(), c.shown) << c.line;
        ASSERT_FALSE(places->picks.empty()) << c.line;
        EXPECT_EQ(places->picks.front(), c.heard) << c.line;
    }
}

TEST_F(PickerTest, PickSaysWhyItCannotTurnAWheel)
{
    auto numbers = std::make_shared<Numbers>();
    auto clock = ui::make<ui::PickerView>(ui::Rect { 0, 100, 375, 216 });
    clock->accessibilityIdentifier = "numbers";
    picker->accessibilityIdentifier = "places";
    clock->setDataSource(numbers);
    clock->setDelegate(numbers);
    window->addSubview(clock);
    struct Case {
        std::string line;
        std::string error; // part of the error
    } cases[] = {
        { "pick 上海", "no row of the wheel contains \"上海\"" },
        { "pick 上海 in id:places", "wheel 1: 浙江, 江苏; wheel 2: 杭州, 宁波, 温州" },
        { "pick 7 in id:numbers", "\"7\" is on more than one wheel: wheel 1 (\"7\"), wheel 2 (\"7\"), wheel 3 (\"7\")" },
        { "pick 杭州 in id:places wheel 3", "has a wheel 3" },
        { "pick 杭州 in wheel 0", "wheels count from 1" },
        { "pick 杭州 in wheel", "needs the wheel's number" },
        { "pick", "pick needs the text" },
        { "pick \"杭州\" to 宁波", "may be followed only by in TARGET" },
        { "pick 杭州 in id:nowhere", "nothing visible with id nowhere" },
    };
    for (auto& c : cases) {
        std::string error = run({ c.line });
        EXPECT_NE(error.find(c.error), std::string::npos) << c.line << ": " << error;
    }
    EXPECT_TRUE(places->picks.empty());
    EXPECT_TRUE(numbers->picks.empty());

    // Named, the column settles it; an exact title wins over titles containing it ("1" in "10").
    EXPECT_EQ(run({ "pick 7 in id:numbers wheel 2", "pick 1 in id:numbers wheel 3" }), "");
    EXPECT_EQ(clock->textContent(), "1 | 7 | 1");
    EXPECT_EQ(numbers->picks, (std::vector<std::pair<int, int>> { { 6, 1 }, { 0, 2 } }));

    // Hidden wheels cannot be turned.
    picker->setHidden(true);
    clock->setHidden(true);
    EXPECT_NE(run({ "pick 杭州" }).find("no wheel or date picker is shown"), std::string::npos);
}

TEST_F(PickerTest, PickSetsADatePickerAsItsWheelsWouldAndTellsItsTargets)
{
    picker->setHidden(true);
    auto dp = ui::make<ui::DatePicker>(ui::Rect { 0, 451, 375, 216 });
    window->addSubview(dp);
    int changes = 0;
    dp->onValueChanged = [&] { ++changes; };
    dp->setMaximumDate(shanghai("2026-12-31 23:59:00"));
    auto minute = [&] { return core::DateFormatter("yyyy-MM-dd HH:mm").string(dp->date()); };
    struct Case {
        ui::DatePickerMode mode;
        std::string line;
        std::string date; // the moment afterwards
        std::string error; // part of the error, "" when it works
        int changes; // value-changed events sent
    } cases[] = {
        { ui::DatePickerMode::DateAndTime, "pick 2026-03-05 09:30", "2026-03-05 09:30", "", 1 },
        { ui::DatePickerMode::DateAndTime, "pick 2026-03-06", "2026-03-06 09:30", "", 1 }, // the time stays
        { ui::DatePickerMode::DateAndTime, "pick 10:15", "2026-03-06 10:15", "", 1 }, // the day stays
        { ui::DatePickerMode::Date, "pick \"2026-04-01 23:00\"", "2026-04-01 10:15", "", 1 }, // days only
        // The wheels stop at the limit (and say so), as they would under a finger.
        { ui::DatePickerMode::Date, "pick 2027-01-01", "2026-12-31 23:59", "cannot show 2027-01-01 (it stops at 2026-12-31)", 1 },
        { ui::DatePickerMode::Date, "pick soon", "2026-12-31 23:59", "takes yyyy-MM-dd HH:mm, yyyy-MM-dd or HH:mm", 0 },
    };
    for (auto& c : cases) {
        dp->setDatePickerMode(c.mode);
        int before = changes;
        std::string error = run({ c.line });
        if (c.error.empty())
            EXPECT_EQ(error, "") << c.line;
        else
            EXPECT_NE(error.find(c.error), std::string::npos) << c.line << ": " << error;
        EXPECT_EQ(minute(), c.date) << c.line;
        EXPECT_EQ(changes, before + c.changes) << c.line;
    }
    // Picking what the wheels show already is no failure; a disabled picker is.
    EXPECT_EQ(run({ "pick 2026-12-31" }), "");
    dp->setEnabled(false);
    EXPECT_NE(run({ "pick 2026-12-01" }).find("disabled"), std::string::npos);
    EXPECT_EQ(minute(), "2026-12-31 23:59");
}

TEST_F(PickerTest, AFingerTurnsTheColumnItDragsOrSwipesAndTheDelegateHearsWhereItStops)
{
    auto numbers = std::make_shared<Numbers>();
    picker->setDataSource(numbers);
    picker->setDelegate(numbers);
    picker->reloadAllComponents();
    // The screen behind the wheel swipes too; the wheel under the finger comes first.
    int screenSwipes = 0;
    auto swipe = std::make_shared<ui::SwipeGestureRecognizer>([&](ui::GestureRecognizer&) { ++screenSwipes; });
    swipe->direction = ui::SwipeUp | ui::SwipeDown;
    window->addGestureRecognizer(swipe);

    // A swipe passes a 100-point flick's rows (three of 32 points), over the column under the finger.
    EXPECT_EQ(run({ "swipe up class:PickerView" }), "");
    EXPECT_EQ(picker->textContent(), "1 | 4 | 1");
    EXPECT_EQ(numbers->picks, (std::vector<std::pair<int, int>> { { 3, 1 } }));
    // At the top it stops; a swipe that moves nothing tells nobody.
    run({ "swipe down class:PickerView", "swipe down class:PickerView" });
    EXPECT_EQ(picker->textContent(), "1 | 1 | 1");
    EXPECT_EQ(numbers->picks.size(), 2u);
    EXPECT_EQ(screenSwipes, 0);

    // A drag up of two rows' height on the first column: one call, where it came to rest.
    numbers->picks.clear();
    ui::Point left = picker->frameInWindow().center() + ui::Point { -150, 0 };
    driver.pan(left, left + ui::Point { 0, -2 * ui::PickerView::kDefaultRowHeight }, 6);
    EXPECT_EQ(picker->textContent(), "3 | 1 | 1");
    EXPECT_EQ(numbers->picks, (std::vector<std::pair<int, int>> { { 2, 0 } }));
    // Far past the end: the last row.
    driver.pan(left, left + ui::Point { 0, -2000 }, 6);
    EXPECT_EQ(picker->selectedRowInComponent(0), 11);
}
