/*
 * Shows a student's attendance for one internship on two pages that lie side by side, a list of
 * days and a pie chart with a legend. viewDidLoad() builds both pages and then starts two
 * independent requests: one fills m_listArray for the table, the other m_pieDict, from which
 * refreshPieData() draws the chart page. Both pages take their colours and names from the table in
 * practiceStatuses(), so a status looks the same everywhere. The key and the start and end times
 * are read while the view loads and must be set before that.
 */
#include "Class/UI/Practice/PracticeRecordController.h"
#include "Class/App/ScreenRegistry.h"

#include "Class/Service/CPHttpManager.h"
#include "Class/UI/Practice/PracticeText.h"

#include "Platform/Core/Localization.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/NavigationController.h"

namespace kestro {

namespace {
const ui::Color kRecordText = ui::Color::rgb(51, 51, 51);
const ui::Color kPracticeRecordOrange = ui::Color::rgb(255, 150, 0);

std::shared_ptr<ui::Label> recordLabel(ui::Rect frame, double size, ui::Color colour = kRecordText, ui::TextAlignment align = ui::TextAlignment::Left)
{
    auto l = std::make_shared<ui::Label>(frame);
    l->font = ui::Font::system(size);
    l->textColor = colour;
    l->textAlignment = align;
    return l;
}

// A missing key counts as not set, as does any value whose text is not exactly "1".
bool flagSet(const core::Value& day, const char* key)
{
    auto* v = core::member(day, key);
    return v && core::textOf(*v) == "1";
}

// Slice order of the chart: absent, normal, late, on leave, left early.
const char* const kChartKeys[] = { "absent", "common", "late", "leave", "leave_before" };
// Legend columns, left to right: normal, left early, late, on leave, absent.
const char* const kLegendKeys[] = { "common", "leave_before", "late", "leave", "absent" };
} // namespace

// The order of the entries is a ranking: practiceDayStatus() takes the first one whose flag is
// set, and "common" comes last so that any other flag beats it. The keys must match those in
// kChartKeys and kLegendKeys. The table is built once and lives on, so references into it stay
// valid.
const std::vector<PracticeStatus>& practiceStatuses()
{
    static const std::vector<PracticeStatus> table = {
        { "late", "CP_LATE", ui::Color::rgb(247, 156, 89) },
        { "leave_before", "CP_LEAVE_EARLY", ui::Color::rgb(255, 141, 255) },
        { "absent", "CP_ABSENTEEISM", ui::Color::rgb(255, 0, 0) },
        { "leave", "CP_LEAVE", ui::Color::rgb(255, 50, 121) },
        { "common", "CP_NORMAL", ui::Color::rgb(130, 221, 100) },
    };
    return table;
}

// A day can carry several flags but shows one status: with both "late" and "leave_before" set it
// counts as late, the earlier entry. A day with no flag set gives nullopt.
std::optional<PracticeStatus> practiceDayStatus(const core::Value& day)
{
    for (const auto& s : practiceStatuses())
        if (flagSet(day, s.key))
            return s;
    return std::nullopt;
}

namespace {
// Compares the characters, not the pointers. A key that is not in the table would get the first
// entry, "late", because a reference has to refer to something; the keys of both arrays above are
// all in it, so add new ones to the table as well.
const PracticeStatus& statusOf(const char* key)
{
    for (const auto& s : practiceStatuses())
        if (std::string(s.key) == key)
            return s;
    return practiceStatuses().front();
}
} // namespace

// ---- row --------------------------------------------------------------------------------------

PracticeAttendDetailCell::PracticeAttendDetailCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
    selectionStyle = ui::TableViewCellSelectionStyle::None;
    double w = practice::screenWidth();
    m_rqL = recordLabel({ 15, 0, 90, 44 }, 14);
    m_weekL = recordLabel({ 110, 0, 70, 44 }, 14);
    // The status text ends at w - 40 and the dot starts at w - 30, which leaves 10 points between
    // them.
    m_statusL = recordLabel({ w - 110, 0, 70, 44 }, 12, kRecordText, ui::TextAlignment::Right);
    m_statusBtn = std::make_shared<ui::Button>(ui::Rect { w - 30, 17, 10, 10 });
    // Half of the 10 point side, which makes the square a round dot.
    m_statusBtn->layer().cornerRadius = 5;
    // The button serves only as a coloured dot; with touches off it does not catch taps meant for
    // the row.
    m_statusBtn->setUserInteractionEnabled(false);
    m_lineV = std::make_shared<ui::View>(ui::Rect { 15, 43, w - 15, 1 });
    m_lineV->setBackgroundColor(ui::Color::rgb(210, 210, 210));
    for (auto v : std::initializer_list<std::shared_ptr<ui::View>> { m_rqL, m_weekL, m_statusL, m_statusBtn, m_lineV })
        contentView()->addSubview(v);
}

void PracticeAttendDetailCell::configCell(const core::Value& day)
{
    std::string date = core::textAt(day, "date");
    // A date that cannot be reformatted gives an empty label, so nothing of an earlier day stays
    // in a reused row.
    m_rqL->setText(practice::reformat(date, "yyyy-MM-dd", "MM月dd日").value_or(""));
    m_weekL->setText(practice::weekdayOfDay(date));
    // A reused row shows nothing of the day before it.
    if (auto s = practiceDayStatus(day)) {
        m_statusL->setText(core::L(s->textKey));
        m_statusBtn->setBackgroundColor(s->colour);
        m_statusBtn->setHidden(false);
    } else {
        m_statusL->setText("");
        m_statusBtn->setBackgroundColor(ui::Color::clear());
        m_statusBtn->setHidden(true);
    }
}

// ---- screen -----------------------------------------------------------------------------------

std::optional<ui::Color> PracticeRecordController::getPieColor(int index)
{
    // The index is a slice position in kChartKeys: 0 is "absent" and so red, 4 is "leave_before".
    // Any other index has no colour, and a caller outside that range must test the result before
    // using it.
    if (index < 0 || index > 4)
        return std::nullopt;
    return statusOf(kChartKeys[index]).colour;
}

void PracticeRecordController::viewDidLoad()
{
    CPBaseViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::white());
    double w = practice::screenWidth(), h = practice::screenHeight();

    auto header = std::make_shared<ui::View>(ui::Rect { 0, kBarHeight, w, 44 });
    header->setBackgroundColor(ui::Color::rgb(245, 245, 245));
    m_headerL = recordLabel({ 0, 0, w, 44 }, 14, kRecordText, ui::TextAlignment::Center);
    header->addSubview(m_headerL);
    view()->addSubview(header);

    auto strip = std::make_shared<ui::View>(ui::Rect { 0, header->maxY(), w, 50 });
    strip->setBackgroundColor(ui::Color::white());
    m_listL = recordLabel({ 10, 0, 30, 50 }, 14);
    m_listL->setText(core::L("CP_LIST"));
    auto slash = recordLabel({ 40, 0, 10, 50 }, 14, ui::Color::white(0.5, 1));
    slash->setText("/");
    m_chartL = recordLabel({ 50, 0, 30, 50 }, 14);
    m_chartL->setText(core::L("CP_CHART"));
    m_listDot = std::make_shared<ui::ImageView>(ui::Image::named("kt_d"));
    m_chartDot = std::make_shared<ui::ImageView>(ui::Image::named("kt_d_1"));
    // The dots are placed by the size of their image; 8 by 8 stands in when the image cannot be
    // loaded.
    ui::Size dot = m_listDot->image() ? m_listDot->image()->size() : ui::Size { 8, 8 };
    // Two dots and the 10 point gap are centred as one block: with 8 point dots at w = 375 the
    // block is 26 wide, so the dots start at 174.5 and 192.5.
    double pairWidth = dot.width * 2 + 10;
    m_listDot->setFrame({ (w - pairWidth) / 2, (50 - dot.height) / 2, dot.width, dot.height });
    m_chartDot->setFrame({ m_listDot->maxX() + 10, (50 - dot.height) / 2, dot.width, dot.height });
    for (auto v : std::initializer_list<std::shared_ptr<ui::View>> { m_listL, slash, m_chartL, m_listDot, m_chartDot })
        strip->addSubview(v);
    view()->addSubview(strip);

    double top = strip->maxY();
    m_listPage = std::make_shared<ui::View>(ui::Rect { 0, top, w, h - top });
    m_listPage->setBackgroundColor(ui::Color::white());
    // Starts one screen width to the right, just out of sight, until showPage() slides it in.
    m_chartPage = std::make_shared<ui::View>(ui::Rect { w, top, w, h - top });
    m_chartPage->setBackgroundColor(ui::Color::white());
    m_tableView = std::make_shared<ui::TableView>(ui::Rect { 0, 0, w, h - top });
    m_tableView->setBackgroundColor(ui::Color::white());
    m_tableView->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    // The row code dequeues by this identifier and casts the result to this class, so the
    // registration has to come before the first reload.
    m_tableView->registerClass<PracticeAttendDetailCell>(PracticeAttendDetailCell::kReuseIdentifier);
    auto self = core::sharedFrom(*this);
    m_tableView->setDataSource(self);
    m_tableView->setDelegate(self);
    m_listPage->addSubview(m_tableView);
    view()->addSubview(m_listPage);
    view()->addSubview(m_chartPage);
    refreshMidView(0);

    // Started only now because the replies use m_tableView and m_chartPage, which must exist by
    // then. Neither request waits for the other, and the replies may arrive in either order.
    requestUserPracticeDetailDataInfoForStu(practicepk);
    requestUserPracticeCountDataInfoForStu(practicepk);

    // A time that cannot be reformatted becomes empty, so without both times the header shows just
    // the dash.
    auto period = [](const std::string& t) { return practice::reformat(t, "yyyy-MM-dd HH:mm:ss", "MM/dd").value_or(""); };
    m_headerL->setText(period(startT) + "-" + period(endT));

    // Each page listens only for the swipe that leads to the other one: left on the list, right on
    // the chart.
    auto left = std::make_shared<ui::SwipeGestureRecognizer>(
        ui::weakly(*this, [](PracticeRecordController& s, ui::GestureRecognizer&) { s.showPage(1); }));
    left->direction = ui::SwipeLeft;
    m_listPage->addGestureRecognizer(left);
    auto right = std::make_shared<ui::SwipeGestureRecognizer>(
        ui::weakly(*this, [](PracticeRecordController& s, ui::GestureRecognizer&) { s.showPage(0); }));
    right->direction = ui::SwipeRight;
    m_chartPage->addGestureRecognizer(right);
}

void PracticeRecordController::layoutNavigationBar()
{
    titleLabel()->setText(core::L("CP_TITLE_ATTENDRECORD"));
    showBackButton();
    rightBarButton()->setHidden(true);
}

void PracticeRecordController::showPage(int page)
{
    // Without this, a repeated call for the page already showing would run the animation again for
    // nothing.
    if (page == m_page)
        return;
    m_page = page;
    refreshMidView(page);
    double w = practice::screenWidth();
    auto list = m_listPage, chart = m_chartPage;
    // Both pages move by one width and keep their y and size: for page 1 the list goes to -w and
    // the chart to 0, for page 0 the list returns to 0 and the chart to w. The block holds the two
    // views themselves and does not need the controller.
    ui::View::animate(0.5, [list, chart, page, w] {
        auto lf = list->frame(), cf = chart->frame();
        list->setFrame({ page == 1 ? -w : 0, lf.y(), lf.width(), lf.height() });
        chart->setFrame({ page == 1 ? 0 : w, cf.y(), cf.width(), cf.height() });
    });
}

// Colours the captions and swaps the dot images for the given page; it moves nothing, so
// viewDidLoad() can use it for the starting state.
void PracticeRecordController::refreshMidView(int page)
{
    m_listL->textColor = page == 0 ? kPracticeRecordOrange : ui::Color::white(0.5, 1);
    m_chartL->textColor = page == 1 ? kPracticeRecordOrange : ui::Color::white(0.5, 1);
    m_listDot->setImage(ui::Image::named(page == 0 ? "kt_d" : "kt_d_1"));
    m_chartDot->setImage(ui::Image::named(page == 1 ? "kt_d" : "kt_d_1"));
}

void PracticeRecordController::requestUserPracticeDetailDataInfoForStu(const std::string& pk)
{
    request<PracticeRecordController>(
        [pk](auto done) { CPHttpManager::getUserRollCallPracticeDetailDataForStuWithPracticePk(pk, done); },
        { .ok =
                [](PracticeRecordController& s, const Reply& reply) {
                    // The default covers a missing "datalist", the check after it a value that is
                    // not an array; the row code can then index m_listArray by position.
                    auto list = reply.json().value("datalist", core::Value::array());
                    s.m_listArray = list.is_array() ? list : core::Value::array();
                    s.m_tableView->reloadData();
                } },
        { .loading = true, .toastRefusal = false });
}

void PracticeRecordController::requestUserPracticeCountDataInfoForStu(const std::string& pk)
{
    request<PracticeRecordController>(
        [pk](auto done) { CPHttpManager::getUserRollCallPracticeCountDataForStuWithPracticePk(pk, done); },
        { .ok =
                [](PracticeRecordController& s, const Reply& reply) {
                    s.m_pieDict = reply.json();
                    s.refreshPieData();
                } },
        { .toastRefusal = false });
}

void PracticeRecordController::refreshPieData()
{
    double w = practice::screenWidth(), h = practice::screenHeight();
    double pageHeight = m_chartPage->height();
    // Wide screens get a taller chart: w = 375 gives 150 + 250 = 400, while w = 320 gives 128 + 80
    // = 208.
    double chartHeight = w > 350 ? w * 2 / 5 + 250 : w * 2 / 5 + 80;
    double top = h > 500 ? h / 12 : 0;
    if (m_pie)
        m_pie->removeFromSuperview();
    // A new view each time means the arrays filled by push_back below start out empty.
    m_pie = std::make_shared<PieChartView>(ui::Rect { 0, top, w, chartHeight });
    // Value, name and colour of a slice share one index, so all three are pushed in the same pass.
    // A count missing from the reply goes in as 0.
    for (int i = 0; i < 5; ++i) {
        m_pie->valueArr.push_back(core::doubleValue(core::textOf(m_pieDict.value(kChartKeys[i], core::Value("0")))));
        m_pie->descArr.push_back(core::L(statusOf(kChartKeys[i]).textKey));
        m_pie->colorArr.push_back(*getPieColor(i));
    }
    m_pie->radius = w / 5;
    // On wide screens the centre is fixed at y = 130; on narrow ones it is half the chart's
    // height, 104 at w = 320, where the radius is 64.
    m_pie->pieCenter = { w / 2, w > 350 ? 130 : chartHeight / 2 };
    m_pie->showDetail = false;
    // Comes after the values, radius and centre are set, since the drawing is made from them.
    m_pie->strokePath();
    m_chartPage->addSubview(m_pie);

    // Measured up from the bottom of the page, like the legend: the line lies 30 points above the
    // legend on wide screens and 10 on narrow ones.
    auto line = std::make_shared<ui::View>(ui::Rect { 10, pageHeight - (w > 350 ? 170 : 100), w - 20, 1 });
    line->setBackgroundColor(ui::Color::rgb(210, 210, 210));
    m_chartPage->addSubview(line);
    // Afterwards this holds the five count labels made below, in the order of kLegendKeys and not
    // in slice order.
    m_legendCounts.clear();
    double legendTop = pageHeight - (w > 350 ? 140 : 90);
    for (int i = 0; i < 5; ++i) {
        const auto& s = statusOf(kLegendKeys[i]);
        // Five equal columns fill the width: at w = 375 each is 75 wide, and its dot is centred at
        // 32.5 from the column's left edge.
        auto column = std::make_shared<ui::View>(ui::Rect { w / 5 * i, legendTop, w / 5, 80 });
        auto dot = std::make_shared<ui::View>(ui::Rect { (w / 5 - 10) / 2, 5, 10, 10 });
        dot->setBackgroundColor(s.colour);
        dot->layer().cornerRadius = 5;
        auto name = recordLabel({ 0, 20, w / 5, 30 }, 14, kRecordText, ui::TextAlignment::Center);
        name->setText(core::L(s.textKey));
        auto count = recordLabel({ 0, 50, w / 5, 30 }, 14, kRecordText, ui::TextAlignment::Center);
        // A count missing from the reply leaves its label blank, although the pie treats the same
        // gap as 0.
        count->setText(core::textOf(m_pieDict.value(kLegendKeys[i], core::Value(""))));
        count->accessibilityIdentifier = std::string("count_") + kLegendKeys[i];
        column->addSubview(dot);
        column->addSubview(name);
        column->addSubview(count);
        m_chartPage->addSubview(column);
        m_legendCounts.push_back(count);
    }
}

ui::TableViewCellPtr PracticeRecordController::tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& ip)
{
    auto cell = std::static_pointer_cast<PracticeAttendDetailCell>(
        tableView.dequeueReusableCellWithIdentifier(PracticeAttendDetailCell::kReuseIdentifier, ip));
    // A row outside the list gets its cell unfilled, which avoids indexing past the end of
    // m_listArray.
    if (ip.row >= 0 && ip.row < static_cast<int>(m_listArray.size()))
        cell->configCell(m_listArray[static_cast<size_t>(ip.row)]);
    return cell;
}

KESTRO_REGISTER_SCREEN(PracticeRecordController)

} // namespace kestro
