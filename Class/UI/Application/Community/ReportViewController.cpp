/*
 * Builds the report form in code and sends one report about the topic in pkTopic. The choice of
 * reason lives in selectedIndex alone: the table's cells draw their marks from it and
 * sendReportMsg turns it into the type it sends. The explanation stays in the text view and is
 * read only on submitting, while the edit callbacks hold its length down and keep the counter in
 * step. pkTopic has to be set before the button is tapped, since an empty one sends nothing.
 */
#include "Class/UI/Application/Community/ReportViewController.h"

#include "Class/App/ScreenRegistry.h"
#include "Class/Service/CPHttpManager.h"
#include "Class/Widget/XLTableViewCell.h"

#include "Platform/Core/Localization.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/Core/Utf16.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/NavigationController.h"

namespace kestro {

// The position in this list is the type a report is sent with, so reordering or inserting entries
// changes what a report says. "其他" has to stay at index 5, the value of kOther, and the table
// height in viewDidLoad counts on six entries.
const std::vector<std::string>& ReportViewController::reasons()
{
    static const std::vector<std::string> list = { "广告", "色情低俗", "违法", "病毒木马", "诈骗", "其他" };
    return list;
}

void ReportViewController::viewDidLoad()
{
    CPBaseTableViewController::viewDidLoad();
    const double W = screenWidth(), H = screenHeight();
    auto self = core::sharedFrom(*this);
    selectedIndex = -1;

    m_scrollView = std::make_shared<ui::KeyboardAvoidingScrollView>(ui::Rect { 0, kBarHeight, W, H - kBarHeight });
    m_scrollView->showsVerticalScrollIndicator = false;
    m_scrollView->showsHorizontalScrollIndicator = false;
    m_scrollView->setContentSize({ 0, H - kBarHeight + 64 + 60 });
    m_scrollView->setDelegate(std::static_pointer_cast<ui::ScrollViewDelegate>(std::static_pointer_cast<ui::TableViewDelegate>(self)));
    view()->addSubview(m_scrollView);

    auto prompt = ui::make<ui::View>(ui::Rect { 0, 0, W, 37.5 });
    auto promptL = ui::make<ui::Label>(ui::Rect { 15, 0, W - 30, 37.5 });
    promptL->setText("请选择举报原因");
    promptL->font = ui::Font::system(14);
    promptL->textColor = ui::Color::rgb(51, 51, 51);
    prompt->addSubview(promptL);
    m_scrollView->addSubview(prompt);

    // The table comes from the base class and moves into m_scrollView under the 37.5-point prompt.
    // Its own scrolling is off so that the form scrolls as one piece; 264 is six rows of 44, which
    // shows every reason and puts the foot at 301.5.
    auto& table = tableView();
    table->removeFromSuperview();
    table->setFrame({ 0, 37.5, W, 264 });
    table->setScrollEnabled(false);
    m_scrollView->addSubview(table);

    auto foot = ui::make<ui::View>(ui::Rect { 0, 37.5 + 264, W, 200 });
    m_textView = std::make_shared<EWTextView>(ui::Rect { 15, 15, W - 30, 134 });
    m_textView->setBackgroundColor(ui::Color::white());
    m_textView->layer().cornerRadius = 8;
    m_textView->setFont(ui::Font::system(12));
    m_textView->setPlaceholder("详细填写，能够让举报得到更好的受理");
    m_textView->accessibilityIdentifier = "reportText";
    m_textView->setDelegate(std::static_pointer_cast<ui::TextViewDelegate>(self));
    foot->addSubview(m_textView);
    m_counter = ui::make<ui::Label>(ui::Rect { W - 85, 109, 50, 30 });
    m_counter->font = ui::Font::system(10);
    m_counter->textColor = ui::Color::rgb(102, 102, 102);
    m_counter->textAlignment = ui::TextAlignment::Right;
    m_counter->setText("0/140");
    foot->addSubview(m_counter);
    m_submit = ui::Button::create();
    m_submit->setFrame({ 50, m_textView->frame().maxY() + 30, W - 100, 40 });
    m_submit->setTitle("提 交");
    m_submit->setTitleColor(ui::Color::white());
    m_submit->setBackgroundColor(ui::Color::rgb(0, 201, 40));
    m_submit->addTarget(ui::weakly(*this, [](ReportViewController& s) { s.sendReportMsg(); }), ui::TouchUpInside);
    foot->addSubview(m_submit);
    m_scrollView->addSubview(foot);
}

void ReportViewController::layoutNavigationBar()
{
    titleLabel()->setText(core::L("CP_TITLE_REPORT"));
    showBackButton();
}

int ReportViewController::tableViewNumberOfRowsInSection(ui::TableView&, int)
{
    return static_cast<int>(reasons().size());
}

ui::TableViewCellPtr ReportViewController::tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    auto cell = XLTableViewCell::cellWithTableView(tableView, 3);
    bool chosen = indexPath.row == selectedIndex;
    cell->configCell({ { "leftLabel", reasons()[size_t(indexPath.row)] }, { "rightImage", chosen ? "duigou" : "meixuanzhong" },
        { "rightImageShow", "yes" } });
    return cell;
}

// With row 2 chosen, tapping row 2 gives -1 and tapping row 4 gives 4. The full reload redraws the
// mark of the old row as well as the new one.
void ReportViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    tableView.deselectRowAtIndexPath(indexPath, true);
    selectedIndex = indexPath.row == selectedIndex ? -1 : indexPath.row;
    tableView.reloadData();
}

void ReportViewController::scrollViewDidEndDragging(ui::ScrollView& scrollView, bool)
{
    if (&scrollView == m_scrollView.get())
        view()->endEditing(true);
}

void ReportViewController::showCount(size_t units)
{
    m_counter->setText(std::to_string(units) + "/140");
}

// Judges the text as it would stand after the edit. An edit that fits is left to the text view;
// one that does not is turned down, after the part that fits was put in here, so returning true
// there would insert it a second time.
bool ReportViewController::textViewShouldChangeText(ui::TextView& textView, ui::Range range, const std::string& replacement)
{
    const std::string& current = textView.text();
    std::string next = core::utf16Replace(current, range.location, range.length, replacement);
    size_t length = core::utf16Length(next);
    if (length <= kMaxExplanationUnits) {
        showCount(length);
        return true;
    }
    // Units left once the replaced range is gone: with 138 units, nothing selected and 5 pasted,
    // room is 140 - (138 - 0) = 2. Signed arithmetic lets a text already over the limit give a
    // negative room rather than a huge one.
    long long room = static_cast<long long>(kMaxExplanationUnits)
        - (static_cast<long long>(core::utf16Length(current)) - static_cast<long long>(range.length));
    if (room > 0) {
        // Only what fits goes in, cut on a character boundary.
        textView.setText(core::utf16Replace(current, range.location, range.length, core::utf16Prefix(replacement, size_t(room))));
    }
    showCount(std::min(core::utf16Length(textView.text()), kMaxExplanationUnits));
    return false;
}

void ReportViewController::textViewDidChange(ui::TextView& textView)
{
    showCount(core::utf16Length(textView.text()));
}

// The type is the row index as text, so "色情低俗" goes out as "1". Only kOther sends the explanation
// along; with another reason the value stays empty even if something was typed.
void ReportViewController::sendReportMsg()
{
    if (pkTopic.empty() || selectedIndex < 0 || m_sending)
        return;
    std::string type = std::to_string(selectedIndex);
    std::string value;
    if (selectedIndex == kOther) {
        value = m_textView->text();
        if (value.empty())
            return;
    }
    requestUserActivityReportTopicInfo(pkTopic, type, value);
}

// After ok m_sending stays true, which keeps the button idle during the second before the screen
// closes. A refusal or a failure clears it so that the user can try again.
void ReportViewController::requestUserActivityReportTopicInfo(const std::string& topic, const std::string& type, const std::string& value)
{
    m_sending = true;
    request<ReportViewController>(
        [topic, type, value](auto done) { CPHttpManager::sendUserActivityReportTopicInfo(topic, type, value, done); },
        { .ok =
                [](ReportViewController& s, const Reply&) {
                    core::RunLoop::main().postAfter(1.0, ui::weakly(s, [](ReportViewController& screen) {
                        if (auto* nav = screen.navigationController())
                            nav->popViewController(true);
                    }));
                },
            .refused = [](ReportViewController& s, const Reply&) { s.m_sending = false; },
            .failed = [](ReportViewController& s, const Reply&) { s.m_sending = false; } },
        { .loading = true, .failureText = "数据异常！", .toastSuccess = true, .mustBeTold = true });
}

KESTRO_REGISTER_SCREEN(ReportViewController)

} // namespace kestro
