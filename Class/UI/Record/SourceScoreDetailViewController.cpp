/*
 * Shows a lesson's evaluation comments in a table, one section per comment, under a strip of five
 * score tabs. Loading the view sets up paging, asks for the first page and then builds the tabs; a
 * tap empties the list, changes the filter and loads again. The selected tag is shared state: the
 * page request sends it and the tab colours follow it. Row height and cell layout are worked out
 * separately from the same text, font and margins, so they have to change together. A second cell
 * class lays out an evaluation as score, bar and comment.
 */
#include "Class/UI/Record/SourceScoreDetailViewController.h"

#include "Class/App/ScreenRegistry.h"

#include "Class/Category/EWTextLayout.h"
#include "Class/Service/CPHttpManager.h"
#include "Class/UI/Record/RecordSupport.h"
#include "Class/Widget/LHRatingView.h"

#include "Platform/Core/Localization.h"
#include "Platform/Device/Environment.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/NavigationController.h"

namespace kestro {

namespace {
const ui::Color kScoreLine = ui::Color::rgb(210, 210, 210);
constexpr double kBandTop = 64;
constexpr double kBandHeight = 50;

double phoneWidth()
{
    return device::Environment::current().screenSize().width;
}

// A comment sent as a number is turned into text rather than dropped. A missing field or one of
// another type gives "", which the layout code treats as height 0.
std::string commentText(const core::Value& comment)
{
    const core::Value* v = core::member(comment, "reviewcontent");
    return v && v->is_string() ? v->get<std::string>() : v && v->is_number() ? core::textOf(*v) : "";
}
}

void SourceScoreDetailViewController::viewDidLoad()
{
    CPBaseTableViewController::viewDidLoad();
    m_viewTag = 0;
    m_views.clear();
    const double W = screenWidth(), H = screenHeight();
    auto& table = tableView();
    // The table starts below the tab strip: on a screen 667 points high it begins at 64 + 50 = 114
    // and is 553 high.
    table->setFrame({ 0, kBandTop + kBandHeight, W, H - kBandTop - kBandHeight });
    table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);

    // Paging is attached before the first load because that load goes through it. The sender reads
    // m_viewTag when a request is made, so pages asked for after a tap carry the new band.
    attachPaging({
        .send = ui::weakly(*this,
            [](SourceScoreDetailViewController& self, int page, std::function<void(const Reply&)> done) {
                CPHttpManager::sendUserSourceScoreTotalWithSourcePkSortTypePageNum(
                    self.sourcePk, std::to_string(self.m_viewTag), std::to_string(page), std::move(done));
            }),
        .rows = [](const Reply& reply) { return reply.json().value("score_list", core::Value::array()); },
        .emptyText = core::L("CP_NOCOMMENT"),
        .options = { .loading = true, .toastRefusal = false },
        // Comments keep coming while the lesson is being rated: an empty page is asked again.
        .emptyPageEnds = false,
    });
    // Without a lesson there is nothing to ask for.
    if (!sourcePk.empty())
        loadNewData();
    createTitleView();
    // This needs the labels that createTitleView has just made. With the tag still 0 no tab
    // matches, so all five start grey.
    refreshTitle();
}

void SourceScoreDetailViewController::layoutNavigationBar()
{
    titleLabel()->setText(core::L("CP_TEACHING_EVALU"));
    showBackButton();
}

std::string SourceScoreDetailViewController::getTitle(int index)
{
    // Entry i covers the scores 2i + 1 and 2i + 2: index 3 gives "7~8".
    static const char* const titles[] = { "1~2", "3~4", "5~6", "7~8", "9~10" };
    return index >= 0 && index < 5 ? titles[index] : "";
}

long long SourceScoreDetailViewController::groupCount(size_t index) const
{
    if (!sourceScoreArray.is_array() || index >= sourceScoreArray.size())
        return 0;
    return record::countOf(core::textAt(sourceScoreArray[index], "sort_num"));
}

void SourceScoreDetailViewController::createTitleView()
{
    const double W = screenWidth();
    auto band = ui::make<ui::View>(ui::Rect { 0, kBandTop, W, kBandHeight });
    band->setBackgroundColor(ui::Color::rgb(245, 245, 245));
    auto strip = ui::make<ui::View>(ui::Rect { 0, 5, W, 45 });
    strip->setBackgroundColor(ui::Color::white());
    for (double y : { 0.0, 45.0 }) {
        auto line = ui::make<ui::View>(ui::Rect { 0, y, W, 0.5 });
        line->setBackgroundColor(kScoreLine);
        strip->addSubview(line);
    }
    for (int i = 0; i < 5; ++i) {
        // Each tab takes a fifth of the width: at 375 points, the second one (i = 1) starts at 75
        // and is 75 wide.
        auto tab = ui::make<ui::View>(ui::Rect { W / 5 * i, 0, W / 5, 45 });
        // Tags start at 1 because 0 stands for no band chosen.
        tab->setTag(i + 1);
        tab->accessibilityIdentifier = "band." + std::to_string(i + 1);
        auto tap = std::make_shared<ui::TapGestureRecognizer>();
        tap->cancelsTouchesInView = true;
        const int tag = i + 1;
        tap->addTarget(ui::weakly(*this, [tag](SourceScoreDetailViewController& s, ui::GestureRecognizer&) { s.viewSelect(tag); }));
        tab->addGestureRecognizer(tap);
        auto title = ui::make<ui::Label>(ui::Rect { 0, 2, W / 5, 20 });
        title->setText(getTitle(i));
        auto count = ui::make<ui::Label>(ui::Rect { 0, 22, W / 5, 20 });
        count->setText(std::to_string(groupCount(size_t(i))));
        for (auto& l : { title, count }) {
            l->font = ui::Font::system(14);
            l->textAlignment = ui::TextAlignment::Center;
            // A starting colour; refreshTitle replaces it as soon as viewDidLoad has built the
            // strip.
            l->textColor = ui::Color::rgb(51, 51, 51);
            tab->addSubview(l);
        }
        strip->addSubview(tab);
        m_views.push_back(tab);
    }
    band->addSubview(strip);
    view()->addSubview(band);
}

// Labels are found by casting the tab's subviews, so a further label added to a tab would be
// coloured along with the title and the count.
void SourceScoreDetailViewController::refreshTitle()
{
    for (auto& tab : m_views) {
        ui::Color c = tab->tag() == m_viewTag ? ui::Color::rgb(255, 150, 0) : ui::Color::rgb(102, 102, 102);
        for (auto& sub : tab->subviews())
            if (auto label = std::dynamic_pointer_cast<ui::Label>(sub)) {
                label->textColor = c;
                label->setNeedsDisplay();
            }
    }
}

void SourceScoreDetailViewController::viewSelect(int tag)
{
    // A second tap on the selected tab does not reload. As the tabs' tags run from 1 to 5, no tap
    // leads back to the unfiltered list of tag 0.
    if (tag == m_viewTag)
        return;
    // The old rows go and the page number returns to 1 before the new request, so comments of the
    // previous band do not stand under the newly coloured tab while it runs.
    IcurrentPage = 1;
    dataArray = core::Value::array();
    tableView()->reloadData();
    m_viewTag = tag;
    refreshTitle();
    if (!sourcePk.empty())
        loadNewData();
}

void SourceScoreDetailViewController::loadMoreData()
{
    // Nothing can be asked for without a lesson key, but the pull has already begun, so its
    // indicator still has to be ended.
    if (sourcePk.empty()) {
        endRefreshing();
        return;
    }
    CPBaseTableViewController::loadMoreData();
}

int SourceScoreDetailViewController::numberOfSectionsInTableView(ui::TableView&)
{
    // One section per comment, each with a single row, lets the 10-point section header serve as
    // the gap between comments.
    return dataArray.is_array() ? static_cast<int>(dataArray.size()) : 0;
}

int SourceScoreDetailViewController::tableViewNumberOfRowsInSection(ui::TableView&, int)
{
    return 1;
}

ui::TableViewCellPtr SourceScoreDetailViewController::tableViewCellForRowAtIndexPath(ui::TableView& tableView,
    const ui::IndexPath& indexPath)
{
    auto cell = SourceScoreDetailCell::cellWithTableView(tableView, indexPath);
    // The index is checked against the present data; a row beyond it comes back as a bare cell.
    if (auto row = std::dynamic_pointer_cast<SourceScoreDetailCell>(cell);
        row && dataArray.is_array() && size_t(indexPath.section) < dataArray.size())
        row->configCourseCellWithInfo(dataArray[size_t(indexPath.section)]);
    return cell;
}

double SourceScoreDetailViewController::rowHeightOf(const core::Value& comment)
{
    std::string text = commentText(comment);
    double h = text.empty() ? 0 : ew_heightWithFont(text, ui::Font::system(14), screenWidth() - 10);
    // The 40 covers the stars and the margins. A text 34 high gives a row of 74: the cell's label
    // starts at 29 and ends at 63, leaving 11 below. With no text, the row of 40 still holds the
    // stars, which end at 27.
    return h + 40;
}

double SourceScoreDetailViewController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath)
{
    // A section no longer in the data gets the height of an empty comment.
    if (!dataArray.is_array() || size_t(indexPath.section) >= dataArray.size())
        return 40;
    return rowHeightOf(dataArray[size_t(indexPath.section)]);
}

std::shared_ptr<ui::View> SourceScoreDetailViewController::tableViewViewForHeaderInSection(ui::TableView&, int)
{
    auto header = ui::make<ui::View>(ui::Rect { 0, 0, screenWidth(), 10 });
    header->setBackgroundColor(ui::Color::rgb(245, 245, 245));
    return header;
}

void SourceScoreDetailViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    tableView.deselectRowAtIndexPath(indexPath, true);
}

// ---- Rows ----------------------------------------------------------------------------------------

ui::TableViewCellPtr SourceScoreDetailCell::cellWithTableView(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    // The cell already on screen at this position is used again; otherwise a new one is made,
    // without taking one from the reuse queue.
    if (auto shown = tableView.cellForRowAtIndexPath(indexPath))
        return shown;
    auto cell = std::make_shared<SourceScoreDetailCell>(ui::TableViewCellStyle::Default, "SourceScoreDetailCell");
    cell->selectionStyle = ui::TableViewCellSelectionStyle::None;
    cell->setBackgroundColor(ui::Color::white());
    return cell;
}

void SourceScoreDetailCell::configCourseCellWithInfo(const core::Value& comment)
{
    if (!comment.is_object())
        return;
    const double W = phoneWidth();
    // The cell may have been filled before, so its old stars and label are taken out first;
    // otherwise the new ones would be drawn over them.
    if (m_starArea)
        m_starArea->removeFromSuperview();
    if (m_commentLabel)
        m_commentLabel->removeFromSuperview();
    m_starArea = ui::make<ui::View>(ui::Rect { 5, 7, 80, 20 });
    auto stars = ui::make<LHRatingView>(ui::Rect { 0, 0, 80, 20 });
    stars->configView(1, core::doubleValue(core::textAt(comment, "reviewscore")));
    // The rating view takes touches for input; switched off here, it just displays the score.
    stars->setUserInteractionEnabled(false);
    m_starArea->addSubview(stars);
    contentView()->addSubview(m_starArea);

    std::string text = commentText(comment);
    double h = text.empty() ? 0 : ew_heightWithFont(text, ui::Font::system(14), W - 10);
    m_commentLabel = ui::make<ui::Label>(ui::Rect { 5, 29, W - 10, h });
    m_commentLabel->font = ui::Font::system(14);
    m_commentLabel->textColor = ui::Color::rgb(102, 102, 102);
    m_commentLabel->numberOfLines = 0;
    m_commentLabel->setText(text);
    contentView()->addSubview(m_commentLabel);
}

ui::TableViewCellPtr EvaluationListCell::cellWithTableView(ui::TableView& tableView)
{
    // The identifier alone does not decide: a queued cell of another class under the same name is
    // passed over and a new one is built.
    if (auto cell = tableView.dequeueReusableCellWithIdentifier("CourseListCell"))
        if (std::dynamic_pointer_cast<EvaluationListCell>(cell))
            return cell;
    auto cell = std::make_shared<EvaluationListCell>(ui::TableViewCellStyle::Default, "CourseListCell");
    cell->selectionStyle = ui::TableViewCellSelectionStyle::None;
    cell->build();
    return cell;
}

// Makes the three views together, so finding one of them missing is reason enough to call this.
// The accessors and the fill method do so when the cell was not made by cellWithTableView. The
// frames here are provisional; filling the cell sets the final ones.
void EvaluationListCell::build()
{
    const double W = phoneWidth();
    m_comment = ui::make<ui::Label>(ui::Rect { 50, 10, W - 60, 15 });
    m_comment->font = ui::Font::system(13);
    m_comment->textColor = ui::Color::black();
    m_comment->numberOfLines = 2;
    m_score = ui::make<ui::Label>(ui::Rect { 10, 10, 20, 15 });
    m_score->font = ui::Font::system(13);
    m_score->textColor = ui::Color::rgb(255, 150, 0);
    m_bar = ui::make<ui::View>(ui::Rect { 0, 0, 2, 0 });
    m_bar->setBackgroundColor(ui::Color::rgb(255, 150, 0));
    contentView()->addSubview(m_comment);
    contentView()->addSubview(m_score);
    contentView()->addSubview(m_bar);
}

const std::shared_ptr<ui::Label>& EvaluationListCell::scoreLabel()
{
    if (!m_score)
        build();
    return m_score;
}

const std::shared_ptr<ui::Label>& EvaluationListCell::commentLabel()
{
    if (!m_comment)
        build();
    return m_comment;
}

const std::shared_ptr<ui::View>& EvaluationListCell::bar()
{
    if (!m_bar)
        build();
    return m_bar;
}

void EvaluationListCell::configCourseCellWithInfo(const SourceScoreInfo& info)
{
    if (!m_comment)
        build();
    const double W = phoneWidth();
    m_score->setText(info.reviewscore);
    m_comment->setText(info.reviewcontent);
    ui::Size size { 0, 0 };
    if (!info.reviewcontent.empty()) {
        // At most two lines of 13 point within the width less 60.
        auto fits = m_comment->sizeThatFits({ W - 60, 0 });
        // A single character gives the height of one line, from which the two-line limit follows:
        // with lines of 16, a text measuring 48 is held to 32.
        double oneLine = ew_heightWithFont("字", m_comment->font, W - 60);
        size = { std::min(fits.width, W - 60), std::min(ew_heightWithFont(info.reviewcontent, m_comment->font, W - 60), 2 * oneLine) };
    }
    m_comment->setFrame({ 50, 10, size.width, size.height });
    // The frames build on each other in this order. The score takes the comment's top and at most
    // 15 of its height, so a comment of 32 gives a score of 15. The bar then takes the score's top
    // and height and stands at 10 + 20 + 10 = 40, left of the comment at 50.
    m_score->setFrame({ 10, m_comment->frame().y(), 20, std::min(size.height, 15.0) });
    m_bar->setFrame({ m_score->maxX() + 10, m_score->frame().y(), 2, m_score->height() });
}

KESTRO_REGISTER_SCREEN(SourceScoreDetailViewController)

} // namespace kestro
