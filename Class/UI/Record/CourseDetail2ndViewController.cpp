/*
 * Builds the lesson screen from frames computed off the screen size, then fills two charts from
 * two separate server replies. viewDidLoad lays out the band, titles, pages and swipe hint from
 * top to bottom and sends the requests afterwards. The attendance reply goes to refreshRadarData;
 * the evaluation reply is kept in m_pieArray and m_lenssonAvg, which refreshPieData draws and an
 * upward swipe partly hands on to the comments screen. m_whitchBottomView is the state the
 * gestures share: handleSwipes changes it and reads it to decide which swipes count and what an
 * upward swipe opens.
 */
#include "Class/UI/Record/CourseDetail2ndViewController.h"

#include "Class/App/ScreenRegistry.h"

#include "Class/Service/CPHttpManager.h"
#include "Class/Service/StatusInfo.h"
#include "Class/UI/Record/CourseAttendanceStatisticController.h"
#include "Class/UI/Record/RecordSupport.h"
#include "Class/UI/Record/SourceScoreDetailViewController.h"
#include "Class/UI/CourseSignStatus.h"
#include "Class/Widget/PieChartView.h"
#include "Class/Widget/RadarChartView.h"

#include "Platform/Core/Dispatch.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/Gfx/Text.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/NavigationController.h"

#include <cmath>

namespace kestro {

namespace {
const ui::Color kCourseDetail2ndOrange = ui::Color::rgb(255, 150, 0);
const ui::Color kDetail2ndGrey = ui::Color::white(0.5, 1);
const ui::Color kPage = ui::Color::rgb(245, 245, 245);

// The frame is the measured text size rounded up to whole points, so a fraction of a point cannot
// cut the last glyph. Callers place the next label from maxX() or maxY() of this one, so the frame
// has to fit the text closely.
std::shared_ptr<ui::Label> sizedLabel(const std::string& text, const ui::Font& font, ui::Color color, double x, double y)
{
    auto size = gfx::boundingSize(text, font, 0);
    auto label = ui::make<ui::Label>(ui::Rect { x, y, std::ceil(size.width), std::ceil(size.height) });
    label->setText(text);
    label->font = font;
    label->textColor = color;
    return label;
}
}

void CourseDetail2ndViewController::viewDidLoad()
{
    CPBaseViewController::viewDidLoad();
    m_pieArray = core::Value::array();

    // The order of these calls matters: createMidView reads the bottom edge of m_topView, and
    // createBottomView that of m_midView. The arrow view is added last so that it lies over the
    // two pages. The two refresh calls write into labels and images that must exist by then.
    createTopView();
    createMidView();
    createBottomView();
    createArrowView();
    refreshMidView(0);
    refreshingSignStatus();

    const long long role = record::userRole();
    // For role 2 the appeal button shows when the record counts at least one absence. For the
    // other roles the dot and the status word, already filled by refreshingSignStatus, are hidden
    // again.
    if (role == 2) {
        rightBarButton()->setHidden(record::countOf(info.absent_num) == 0);
    } else {
        m_tagImg->setHidden(true);
        m_lateLabel->setHidden(true);
    }

    // The totals first, then the evaluation; neither shows the overlay.
    requestUserPersonTotalSignInfo(info.pk_kestro_lesson, record::userPk(), "", record::todayText());
    requestUserSourceScoreTotalInfo(info.pk_kestro_lesson);

    // The left swipe is attached to the radar page and the right swipe to the pie page, so each
    // page carries the gesture that leaves it. The upward swipe sits on the whole view and works
    // from both.
    auto left = std::make_shared<ui::SwipeGestureRecognizer>();
    left->direction = ui::SwipeLeft;
    left->addTarget(ui::weakly(*this, [](CourseDetail2ndViewController& s, ui::GestureRecognizer&) { s.handleSwipes(ui::SwipeLeft); }));
    m_bottomRadarView->addGestureRecognizer(left);
    auto right = std::make_shared<ui::SwipeGestureRecognizer>();
    right->direction = ui::SwipeRight;
    right->addTarget(ui::weakly(*this, [](CourseDetail2ndViewController& s, ui::GestureRecognizer&) { s.handleSwipes(ui::SwipeRight); }));
    m_bottomPieView->addGestureRecognizer(right);
    auto up = std::make_shared<ui::SwipeGestureRecognizer>();
    up->direction = ui::SwipeUp;
    up->addTarget(ui::weakly(*this, [](CourseDetail2ndViewController& s, ui::GestureRecognizer&) { s.handleSwipes(ui::SwipeUp); }));
    view()->addGestureRecognizer(up);
}

void CourseDetail2ndViewController::layoutNavigationBar()
{
    titleLabel()->setText(core::L("CP_COURSE_DETAIL"));
    showBackButton();
    rightBarButton()->setTitle(core::L("CP_APPEAL"));
}

// ---- Layout ------------------------------------------------------------------------------------

void CourseDetail2ndViewController::createTopView()
{
    const double W = screenWidth(), H = screenHeight();
    // The band takes a quarter of the screen height, and its contents are placed as fractions of
    // it. On a 480 point screen the band is 120 high, the lesson name starts at 40 and the status
    // dot at 24.
    const double bandH = H / 4;
    m_topView = ui::make<ui::View>(ui::Rect { 0, kBarHeight, W, bandH });
    m_topView->setBackgroundColor(ui::Color::white());
    auto line = ui::make<ui::View>(ui::Rect { 15, bandH - 0.5, W - 30, 0.5 });
    line->setBackgroundColor(ui::Color::rgb(210, 210, 210));
    m_topView->addSubview(line);

    auto name = sizedLabel(info.lesson_name, ui::Font::named("Helvetica-Bold", 15), ui::Color::rgb(51, 51, 51), 20, bandH / 3);
    name->accessibilityIdentifier = "detail.lesson";
    m_topView->addSubview(name);
    auto teacher = sizedLabel(info.teacher_name, ui::Font::system(12), kDetail2ndGrey, 20, name->maxY() + 5);
    m_topView->addSubview(teacher);
    // The count is three labels in a row because the signed-in number has its own colour. Each one
    // starts where the one before it ends, so a longer number pushes the slash and the maximum to
    // the right.
    auto cur = sizedLabel(info.cur_count, ui::Font::system(12), kCourseDetail2ndOrange, 20, teacher->maxY() + 5);
    auto slash = sizedLabel("/", ui::Font::system(12), kDetail2ndGrey, cur->maxX(), cur->frame().y());
    auto max = sizedLabel(info.max_count, ui::Font::system(12), kDetail2ndGrey, slash->maxX(), cur->frame().y());
    for (auto& l : { cur, slash, max })
        m_topView->addSubview(l);

    // A corner radius of half the side turns the 20 point square into a round dot. On a 320 wide
    // screen it spans 220 to 240, and the status word follows from 255 to 295.
    m_tagImg = ui::make<ui::View>(ui::Rect { W - 100, bandH / 5, 20, 20 });
    m_tagImg->layer().cornerRadius = 10;
    m_tagImg->setClipsToBounds(true);
    m_topView->addSubview(m_tagImg);
    m_lateLabel = ui::make<ui::Label>(ui::Rect { m_tagImg->maxX() + 15, bandH / 5, 40, 20 });
    m_lateLabel->font = ui::Font::system(12);
    m_lateLabel->accessibilityIdentifier = "detail.status";
    m_topView->addSubview(m_lateLabel);
    view()->addSubview(m_topView);
}

void CourseDetail2ndViewController::createMidView()
{
    const double W = screenWidth(), H = screenHeight();
    const double midH = H / 12;
    m_midView = ui::make<ui::View>(ui::Rect { 0, m_topView->maxY(), W, midH });
    const auto font = ui::Font::system(14);
    const std::string left = core::L("CP_TURNOUTFORWORK");
    auto size = gfx::boundingSize(left, font, 0);
    const double w = std::ceil(size.width), h = std::ceil(size.height);
    m_titleLeftLabel = ui::make<ui::Label>(ui::Rect { 15, midH / 2, w, h });
    m_titleLeftLabel->setText(left);
    auto slash = ui::make<ui::Label>(ui::Rect { m_titleLeftLabel->maxX(), midH / 2, w / 4, h });
    slash->setText("/");
    slash->textAlignment = ui::TextAlignment::Center;
    m_titleRightLabel = ui::make<ui::Label>(ui::Rect { slash->maxX(), midH / 2, w, h });
    m_titleRightLabel->setText(core::L("CP_TEACHING_EVALU"));
    // Both titles start out grey here; refreshMidView colours the one that belongs to the page on
    // show.
    for (auto& l : { m_titleLeftLabel, slash, m_titleRightLabel }) {
        l->font = font;
        l->textColor = kDetail2ndGrey;
        m_midView->addSubview(l);
    }

    m_leftPageTag = ui::make<ui::ImageView>();
    m_leftPageTag->setImage(gfx::Image::named("kt_d"));
    m_leftPageTag->sizeToFit();
    m_rightPageTag = ui::make<ui::ImageView>();
    m_rightPageTag->setImage(gfx::Image::named("kt_d_1"));
    m_rightPageTag->sizeToFit();
    // The two page marks are centred as one group with a gap of 10. With marks 8 wide on a 320
    // wide screen the pair is 26 wide, so the left mark starts at 147 and the right one at 165.
    const double pair = m_leftPageTag->width() + 10 + m_rightPageTag->width();
    const double top = midH / 2 + h / 2;
    m_leftPageTag->setFrame({ (W - pair) / 2, top, m_leftPageTag->width(), m_leftPageTag->height() });
    m_rightPageTag->setFrame({ m_leftPageTag->maxX() + 10, top, m_rightPageTag->width(), m_rightPageTag->height() });
    m_midView->addSubview(m_leftPageTag);
    m_midView->addSubview(m_rightPageTag);
    view()->addSubview(m_midView);
}

void CourseDetail2ndViewController::createBottomView()
{
    const double W = screenWidth(), H = screenHeight();
    const double top = m_midView->maxY();
    m_bottomRadarView = ui::make<ui::View>(ui::Rect { 0, top, W, H - top });
    m_bottomRadarView->setBackgroundColor(kPage);
    // The pie page has the same size as the radar page but starts at x = W, just past the right
    // edge. It is out of view without being hidden, ready for the first left swipe to slide it in.
    m_bottomPieView = ui::make<ui::View>(ui::Rect { W, top, W, H - top });
    m_bottomPieView->setBackgroundColor(kPage);
    view()->addSubview(m_bottomRadarView);
    view()->addSubview(m_bottomPieView);
    m_whitchBottomView = 0;
}

void CourseDetail2ndViewController::createArrowView()
{
    const double W = screenWidth(), H = screenHeight();
    auto image = ui::make<ui::ImageView>();
    image->setImage(gfx::Image::named("xshd"));
    image->sizeToFit();
    auto text = ui::make<ui::Label>();
    text->setText(core::L("CP_UPSLIDING_SCREEN"));
    text->font = ui::Font::system(10);
    text->textColor = ui::Color::rgb(153, 153, 153);
    text->textAlignment = ui::TextAlignment::Center;
    const double textH = std::ceil(gfx::boundingSize(text->text(), text->font, 0).height);
    const double imageH = image->height();
    // The strip is as tall as the image, a gap of 5, the text and 5 points left below it, and it
    // ends at the bottom of the screen. An image of 20 and a text of 12 give a strip of 42, with
    // the text from 25 to 37.
    m_arrowViewBg = ui::make<ui::View>(ui::Rect { 0, H - (textH + imageH + 10), W, textH + imageH + 10 });
    image->setFrame({ (W - image->width()) / 2, 0, image->width(), imageH });
    text->setFrame({ 0, image->maxY() + 5, W, textH });
    m_arrowViewBg->addSubview(image);
    m_arrowViewBg->addSubview(text);
    view()->addSubview(m_arrowViewBg);

    // A breathing light that says where to swipe.
    auto breath = ui::KeyAnimation::basic("opacity", 1, 0, 1);
    // Reversing and repeating without end makes the hint fade out and back in for as long as the
    // animation stays on the view.
    breath.autoreverses = true;
    breath.repeatCount = HUGE_VAL;
    breath.removedOnCompletion = false;
    breath.timing = "easeIn";
    m_arrowViewBg->addAnimation(breath, "aAlpha");
}

// ---- Status and pages ----------------------------------------------------------------------------

void CourseDetail2ndViewController::refreshingSignStatus()
{
    // One lookup on the sign record yields the colour of the dot, the localization key of the word
    // and the colour of the word, so the three cannot disagree.
    auto status = CourseSignStatus::ofRecord(record::rowOf(info));
    m_tagImg->setBackgroundColor(status.point);
    m_lateLabel->setText(core::L(status.key));
    m_lateLabel->textColor = status.word;
}

// Marks the given page in the title row: its title turns orange and its mark gets the "kt_d"
// image, while the other page gets grey and "kt_d_1". It neither moves the pages nor changes
// m_whitchBottomView; handleSwipes does both.
void CourseDetail2ndViewController::refreshMidView(int page)
{
    bool pie = page == 1;
    m_titleLeftLabel->textColor = pie ? kDetail2ndGrey : kCourseDetail2ndOrange;
    m_titleRightLabel->textColor = pie ? kCourseDetail2ndOrange : kDetail2ndGrey;
    m_titleLeftLabel->setNeedsDisplay();
    m_titleRightLabel->setNeedsDisplay();
    m_leftPageTag->setImage(gfx::Image::named(pie ? "kt_d_1" : "kt_d"));
    m_rightPageTag->setImage(gfx::Image::named(pie ? "kt_d" : "kt_d_1"));
}

// Left counts on page 0 and right on page 1, so repeating a swipe changes nothing. Tests or other
// callers may call this directly, without a gesture, and the same page checks apply.
void CourseDetail2ndViewController::handleSwipes(ui::SwipeDirection direction)
{
    const double W = screenWidth();
    // Moves a page sideways and keeps its top and size, so both pages stay aligned under the title
    // row.
    auto moveTo = [](const std::shared_ptr<ui::View>& page, double x) {
        auto f = page->frame();
        page->setFrame({ x, f.y(), f.width(), f.height() });
    };
    switch (direction) {
    case ui::SwipeLeft: {
        if (m_whitchBottomView != 0)
            return;
        // An earlier right swipe may have hidden the pie page, so it must be shown again before it
        // slides in.
        m_bottomPieView->setHidden(false);
        // The page number changes before the animation starts. A further swipe and the delayed
        // block below then already see the new page.
        m_whitchBottomView = 1;
        refreshMidView(1);
        auto radar = m_bottomRadarView, pie = m_bottomPieView;
        ui::View::animate(0.5, [&] {
            moveTo(radar, -W);
            moveTo(pie, 0);
        });
        // The page moved away is hidden once it is out of sight (the screen stays until then).
        auto self = core::sharedFrom(*this);
        core::dispatch::after(0.3, [self] {
            // The user may have swiped back before this runs. In that case the page number is 0
            // again and the radar page must stay visible, so the number is checked now and not
            // when the block is queued.
            if (self->m_whitchBottomView == 1)
                self->m_bottomRadarView->setHidden(true);
        });
        break;
    }
    case ui::SwipeRight: {
        if (m_whitchBottomView != 1)
            return;
        // The mirror of the left swipe: the radar page was hidden after it left and has to be
        // shown before it slides back.
        m_bottomRadarView->setHidden(false);
        m_whitchBottomView = 0;
        refreshMidView(0);
        auto radar = m_bottomRadarView, pie = m_bottomPieView;
        ui::View::animate(0.5, [&] {
            moveTo(radar, 0);
            moveTo(pie, W);
        });
        auto self = core::sharedFrom(*this);
        core::dispatch::after(0.3, [self] {
            // The same check as for the left swipe, here keeping the pie page visible if the user
            // has already returned to it.
            if (self->m_whitchBottomView == 0)
                self->m_bottomPieView->setHidden(true);
        });
        break;
    }
    case ui::SwipeUp: {
        // On the pie page the comments open for every role. They receive the evaluation groups as
        // they stand, which is an empty array while no evaluation reply has come.
        if (m_whitchBottomView != 0) {
            auto comments = std::make_shared<SourceScoreDetailViewController>();
            comments->sourcePk = info.pk_kestro_lesson;
            comments->sourceScoreArray = m_pieArray;
            pushBehind(comments);
            return;
        }
        const long long role = record::userRole();
        // On the radar page the role picks the statistics screen. Role 2 gets the one for this
        // lesson record, role 1 the one without groups, looked up by pk_kestro_syllabus and not by
        // the lesson key. For other roles nothing opens.
        if (role == 2) {
            auto stats = std::make_shared<CourseAttendanceStatisticController>();
            stats->info = info;
            stats->fromType = 1;
            pushBehind(stats);
        } else if (role == 1) {
            auto stats = std::make_shared<CourseAttendanceStatisticNoGroupController>();
            stats->hidesBottomBarWhenPushed = true;
            stats->classPk = info.pk_kestro_syllabus;
            pushBehind(stats);
        }
        break;
    }
    default:
        break;
    }
}

// Does nothing when this screen is not inside a navigation controller. The push itself is not
// animated, because the curl of the surrounding transition is the animation and a second one would
// run against it.
void CourseDetail2ndViewController::pushBehind(const std::shared_ptr<ui::ViewController>& screen)
{
    auto* nav = navigationController();
    if (!nav)
        return;
    // The next screen curls up from under this one.
    ui::transitionWithView(nav->view(), 0.5, ui::CurveEaseOut | ui::TransitionCurlUp,
        [nav, screen] { nav->pushViewController(screen, false); });
}

void CourseDetail2ndViewController::clickRightBarButton()
{
    auto* nav = navigationController();
    if (!nav)
        return;
    record::openAppeal(*nav, info, core::sharedFrom(*this));
}

void CourseDetail2ndViewController::upDate2DB(bool)
{
    // AppealService marked the sign record when the server accepted; the lesson this screen shows
    // keeps its flag until the screen is opened anew.
}

// ---- Charts --------------------------------------------------------------------------------------

void CourseDetail2ndViewController::requestUserPersonTotalSignInfo(const std::string& lesson, const std::string& user,
    const std::string& start, const std::string& end)
{
    // Without a lesson or a user key no request is sent. m_radar then stays null and the radar
    // page stays blank.
    if (lesson.empty() || user.empty())
        return;
    // The arguments are captured by value because the references belong to the caller and may be
    // gone when the call is made. An accepted reply is turned into the typed totals and drawn at
    // once.
    request<CourseDetail2ndViewController>(
        [lesson, user, start, end](auto done) { CPHttpManager::sendUserLeaveSickWithSourceCode(lesson, user, start, end, done); },
        { .ok = [](CourseDetail2ndViewController& s, const Reply& r) { s.refreshRadarData(r.model<PersonTotalSignInfo>()); } });
}

void CourseDetail2ndViewController::requestUserSourceScoreTotalInfo(const std::string& lesson)
{
    if (lesson.empty())
        return;
    request<CourseDetail2ndViewController>(
        [lesson](auto done) { CPHttpManager::sendUserSourceScoreTotalWithSourcePk(lesson, done); },
        { .ok =
                [](CourseDetail2ndViewController& s, const Reply& r) {
                    // The groups are kept as raw JSON because pieValues, pieNames and the comments
                    // screen read them in that form. A missing sort_list, or one that is not an
                    // array, becomes an empty array, and the pie is then drawn from five zero
                    // values. The average comes from the typed model of the same reply.
                    const core::Value* list = core::member(r.json(), "sort_list");
                    s.m_pieArray = list && list->is_array() ? *list : core::Value::array();
                    s.m_lenssonAvg = r.model<SortInfoList>().lesson_avg;
                    s.refreshPieData();
                } },
        { .toastRefusal = false });
}

void CourseDetail2ndViewController::refreshRadarData(const PersonTotalSignInfo& t)
{
    const double W = screenWidth(), H = screenHeight();
    // The chart is built anew for each reply, so the old one has to leave the page first or the
    // two would overlap.
    if (m_radar)
        m_radar->removeFromSuperview();
    m_radar = ui::make<RadarChartView>(ui::Rect { 0, 0, W, H - m_midView->maxY() });
    m_radar->setBackgroundColor(ui::Color::clear());
    // The order is tied to the status codes: entry k is labelled with the name of code k + 1, so
    // common takes code 1 and leave takes code 5. Reordering the counts alone would put names on
    // the wrong numbers.
    const long long counts[] = { t.common, t.late, t.leave_before, t.absent, t.leave };
    std::vector<double> values;
    std::vector<std::string> labels;
    for (int k = 0; k < 5; ++k) {
        values.push_back(double(counts[k]));
        labels.push_back(core::formatString("%@ %ld", { StatusInfo::getCourseSignStatusWithType(k + 1), counts[k] }));
    }
    m_radar->dataSeries = { values };
    m_radar->attributes = labels;
    m_radar->seriesTitles = { core::L("CP_TURNOUTFORWORK") };
    m_radar->minValue = 0;
    // The axis ends at the sum of the five counts, so each spoke reads as a share of the total.
    // With counts 10, 2, 1, 1 and 0 the maximum is 14, and each of the five steps is worth 2.8.
    m_radar->maxValue = double(t.common + t.late + t.leave_before + t.absent + t.leave);
    m_radar->steps = 5;
    m_radar->showStepText = true;
    // Screens 480 points high have less room below the title row and get the smaller radius.
    m_radar->r = H == 480 ? 90 : 110;
    m_radar->fillArea = true;
    m_radar->colorOpacity = 0.5;
    m_radar->seriesColors = { ui::Color::rgb(0, 0, 0, 0.2) };
    m_radar->backgroundFillColor = ui::Color::rgb(242, 140, 93);
    m_radar->showLegend = true;
    m_radar->reloadData();
    m_bottomRadarView->addSubview(m_radar);
}

// Returns five values however many groups the reply had: further groups are ignored, missing ones
// count 0, and negative numbers are raised to 0. Two groups with 3 and 1 give 3, 1, 0, 0, 0.
std::vector<double> CourseDetail2ndViewController::pieValues() const
{
    std::vector<double> out;
    for (size_t i = 0; i < 5; ++i) {
        const core::Value* group = m_pieArray.is_array() && i < m_pieArray.size() ? &m_pieArray[i] : nullptr;
        double v = group ? double(record::countOf(core::textAt(*group, "sort_num"))) : 0;
        out.push_back(v > 0 ? v : 0);
    }
    return out;
}

// Uses the same index and padding as pieValues, so name i always belongs to value i and to
// getPieColor(i).
std::vector<std::string> CourseDetail2ndViewController::pieNames() const
{
    std::vector<std::string> out;
    for (size_t i = 0; i < 5; ++i)
        out.push_back(m_pieArray.is_array() && i < m_pieArray.size() ? core::textAt(m_pieArray[i], "sort_name") : "");
    return out;
}

// Only 0 to 4 have a colour. refreshPieData dereferences the result without a check, so its loop
// must not run past the cases listed here.
std::optional<ui::Color> CourseDetail2ndViewController::getPieColor(int index)
{
    switch (index) {
    case 0: return ui::Color::rgb(242, 141, 92);
    case 1: return ui::Color::rgb(93, 195, 203);
    case 2: return ui::Color::rgb(149, 169, 186);
    case 3: return ui::Color::rgb(254, 130, 127);
    case 4: return ui::Color::rgb(121, 189, 161);
    default: return std::nullopt;
    }
}

void CourseDetail2ndViewController::refreshPieData()
{
    const double W = screenWidth(), H = screenHeight();
    const double pageH = H - m_midView->maxY();
    if (m_pie)
        m_pie->removeFromSuperview();
    m_pie = ui::make<PieChartView>(ui::Rect { 0, 0, W, pageH });
    m_pie->setBackgroundColor(ui::Color::clear());
    m_pie->valueArr = pieValues();
    m_pie->descArr = pieNames();
    for (int i = 0; i < 5; ++i)
        m_pie->colorArr.push_back(*getPieColor(i));
    m_pie->patternType = 0;
    m_pie->percentType = 0;
    m_pie->showDetail = true;
    // The pie, its three legend rows and the swipe hint share the page.
    m_pie->radius = std::max(30.0, std::min(W * 0.22, (pageH - 110) / 2.6));
    // The centre lies one radius plus 15 down, so the pie starts 15 points below the top of the
    // page at any radius.
    m_pie->pieCenter = { W / 2, m_pie->radius + 15 };
    m_pie->setAvgStr(m_lenssonAvg);
    // Values, colours, radius and average are set before this call draws them. The average label
    // is changed only afterwards, and only if the chart has one.
    m_pie->strokePath();
    // The average is compared as text, so exactly "0.00" is replaced by the no-data words, in a
    // font of its own size.
    if (m_lenssonAvg == "0.00" && m_pie->lessonAvgL()) {
        m_pie->lessonAvgL()->setText(core::L("CP_NODATA"));
        m_pie->lessonAvgL()->font = ui::Font::system(16);
    }
    m_bottomPieView->addSubview(m_pie);
}

KESTRO_REGISTER_SCREEN(CourseDetail2ndViewController)

} // namespace kestro
