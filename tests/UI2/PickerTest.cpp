/*
 * Checks how picker wheels and a date picker react to selections made in code and to picks made as
 * a person would. One helper serves as both data source and delegate: it answers the picker's
 * questions about rows and records the picks it hears of. Its second wheel depends on the first,
 * so a pick on wheel 0 travels through the delegate back into the picker. The date picker test
 * carries one date through its steps, so their order matters.
 */
#include "UI/UITest.h"

#include "Platform/Core/Dates.h"
#include "Platform/UI/DatePicker.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/PickerView.h"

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
        // The count for wheel 1 is looked up through the picker's current row on wheel 0. The
        // floor of 0 turns a negative row into the first province, which keeps the index valid.
        int sel = std::max(0, p.selectedRowInComponent(0));
        return static_cast<int>(provinces[sel].second.size());
    }
    std::optional<std::string> pickerViewTitleForRow(ui::PickerView& p, int row, int c) override
    {
        // With no title given, the picker has to take its text from the label that
        // pickerViewViewForRow returns.
        if (rowViews)
            return std::nullopt;
        return c == 0 ? provinces[row].first : provinces[std::max(0, p.selectedRowInComponent(0))].second[row];
    }
    std::shared_ptr<ui::View> pickerViewViewForRow(ui::PickerView& p, int row, int c, std::shared_ptr<ui::View> reusing) override
    {
        // The cast gives null both for no view and for a view of another type, so a new label is
        // made in either case.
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
            // Reload first, so that row 0 is chosen from the new province's cities. Selecting from
            // code does not call the delegate, so this does not come back here.
            p.reloadComponent(1);
            p.selectRow(0, 1, true);
        }
    }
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
    std::shared_ptr<Places> places;
    std::shared_ptr<ui::PickerView> picker;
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

    // The title is found on wheel 0 and the pick reported as row 1, column 0. The delegate's own
    // selectRow on wheel 1 adds no second entry.
    ASSERT_TRUE(picker->pickTitle("江苏", 0));
    EXPECT_EQ(places->picks, (std::vector<std::pair<int, int>> { { 1, 0 } }));
    // The delegate reloaded the second wheel: one city now, selection back in range.
    EXPECT_EQ(picker->numberOfRowsInComponent(1), 1);
    EXPECT_EQ(picker->selectedRowInComponent(1), 0);
    EXPECT_EQ(picker->titleForRow(0, 1), "南京");
    EXPECT_TRUE(driver.sees("江苏 | 南京"));

    // Wheel 1 now has one row, and no province has the other title. Both picks are refused without
    // a word to the delegate.
    EXPECT_FALSE(picker->pickRow(3, 1));
    EXPECT_FALSE(picker->pickTitle("上海", 0));
    EXPECT_EQ(places->picks.size(), 1u);
}

TEST_F(PickerTest, RowViewsGiveTheirTextAndWidthsAreShared)
{
    places->rowViews = true;
    picker->reloadAllComponents();
    EXPECT_EQ(picker->titleForRow(1, 0), "江苏");
    // Places indexes its provinces unchecked, so the picker itself must stop a row past the end
    // before asking.
    EXPECT_EQ(picker->titleForRow(5, 0), "");
    // Two wheels share the 375 points: 375 / 2 = 187.5.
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
    // A date before the minimum is moved up to it. Setting dates or limits from code does not fire
    // onValueChanged.
    dp->setDate(shanghai("2025-01-01 00:00:00"));
    EXPECT_EQ(dp->date(), shanghai("2026-03-01 00:00:00"));
    EXPECT_EQ(changes, 0);

    // The cases share one picker, and each starts from the date the one before left. The last
    // leaves 2026-03-20 18:45, which the time-mode step below builds on.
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
    // Minutes go down to a multiple of the interval: 44 becomes 30, though 45 is nearer.
    dp->minuteInterval = 15;
    dp->pickText("2026-03-04 10:44");
    EXPECT_EQ(dp->displayedText(), "2026-03-04 10:30");
}
