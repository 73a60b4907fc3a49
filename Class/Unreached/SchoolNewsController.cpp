/*
 * Lays out sample news cards and the page that opens from them. Labels get their size from their
 * text through textSizedLabel, and each following view is placed from the edges of the one before,
 * so the order of creation in both layouts matters. The list controller reuses cells without
 * touching their content, since the cell constructor sets it. Selecting a row pushes a detail page
 * that receives no data from the row.
 */
#include "Class/Unreached/SchoolNewsController.h"

#include "Class/App/ScreenRegistry.h"
#include "Platform/Core/Localization.h"
#include "Platform/Device/Environment.h"
#include "Platform/Gfx/Text.h"
#include "Platform/UI/NavigationController.h"

namespace kestro {

const char* const SchoolNewsSample::title = "关于大学清明节放假安排的通知";
const char* const SchoolNewsSample::sentence
    = "艺术学院通知：清明节放假期间请同学们注意安全，按时返校，艺术学院通知：清明节放假期间请同学们注意安全，按时返";
const char* const SchoolNewsSample::publisher = "王主任";

namespace {

// Read anew on each call, but the frames computed from it are not recomputed when the width
// changes.
double newsScreenWidth()
{
    return device::Environment::current().screenSize().width;
}

} // namespace

// The wrapping width leaves 15 points on each side when the origin is at x = 15: on a 320-point
// screen, text wraps at 290. The label has no parent yet; the caller adds it.
std::shared_ptr<ui::Label> textSizedLabel(ui::Point origin, double fontSize, const std::string& text, int lines)
{
    auto font = ui::Font::system(fontSize);
    // Sized to the whole text even where the label draws fewer lines: what follows goes below it.
    auto size = gfx::boundingSize(text, font, newsScreenWidth() - 30);
    auto l = ui::make<ui::Label>(ui::Rect { origin.x, origin.y, size.width, size.height });
    l->font = font;
    l->textColor = ui::Color::black();
    l->numberOfLines = lines;
    l->setText(text);
    return l;
}

// The card is a 185-point picture area above a 90-point panel. Together they make 275, the row
// height SchoolNewsController returns, so a change to one needs the other.
SchoolNewsListCell::SchoolNewsListCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
    double W = newsScreenWidth();
    selectionStyle = ui::TableViewCellSelectionStyle::None;
    headImageV = ui::make<ui::ImageView>(ui::Rect { 0, 0, W, 185 });
    headImageV->setBackgroundColor(ui::Color::gray());
    // Ends flush with the picture area: 145 + 40 = 185.
    shadowV = ui::make<ui::View>(ui::Rect { 0, 145, W, 40 });
    shadowV->setBackgroundColor(ui::Color::rgb(152, 152, 152));
    // Relative to the band, not the cell: a 20-point label at y = 10 is centred in the 40-point
    // height.
    titleL = ui::make<ui::Label>(ui::Rect { 15, 10, W - 15, 20 });
    titleL->font = ui::Font::system(14);
    titleL->textColor = ui::Color::white();
    titleL->setText(SchoolNewsSample::title);
    infoV = ui::make<ui::View>(ui::Rect { 0, headImageV->maxY(), W, 90 });
    infoV->setBackgroundColor(ui::Color::white());
    contentL = textSizedLabel({ 15, 9 }, 12, SchoolNewsSample::sentence, 2);
    // The panel's labels use the panel's own coordinates. This row starts 30 points below the full
    // text height of contentL, which may be more than the two lines drawn.
    publisher = textSizedLabel({ 15, contentL->maxY() + 30 }, 12, SchoolNewsSample::publisher);
    releaseP = textSizedLabel({ publisher->maxX() + 15, publisher->y() }, 12, "发布");
    // Created at x = 0 because its width is known only after the text has been measured. The next
    // step moves it to the right: with a 320-point screen and a width of 70, x = 320 - 70 - 15 =
    // 235.
    timeL = textSizedLabel({ 0, publisher->y() }, 12, "今天 10:20");
    timeL->setFrame({ W - timeL->width() - 15, publisher->y(), timeL->width(), timeL->height() });

    // The picture goes in before the band, so the band is drawn over it.
    addSubview(headImageV);
    addSubview(shadowV);
    shadowV->addSubview(titleL);
    addSubview(infoV);
    for (const auto& l : { contentL, publisher, releaseP, timeL })
        infoV->addSubview(l);
}

void SchoolNewsController::layoutNavigationBar()
{
    navBackgroundView()->setHidden(false);
    showBackButton();
    titleLabel()->setText(core::L("CP_SCHOOLNEWS"));
}

// A dequeued cell is returned as it is: the rows are identical, so nothing from an earlier use has
// to be reset.
ui::TableViewCellPtr SchoolNewsController::tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath&)
{
    if (auto cell = tableView.dequeueReusableCellWithIdentifier(SchoolNewsListCell::kReuseIdentifier))
        return cell;
    return std::make_shared<SchoolNewsListCell>(ui::TableViewCellStyle::Default, SchoolNewsListCell::kReuseIdentifier);
}

void SchoolNewsController::tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&)
{
    auto detail = std::make_shared<SchoolNewsDetailController>();
    // Set before the push, since the flag takes effect when the screen is pushed.
    detail->hidesBottomBarWhenPushed = true;
    // Outside a navigation controller nothing opens, and the new page is released on return.
    if (auto* nav = navigationController())
        nav->pushViewController(detail, true);
}

// Builds the page from top to bottom, each y taken from the view above. The views can be added
// together at the end because the positions come from their frames, not from a parent.
void SchoolNewsDetailController::viewDidLoad()
{
    CPBaseViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::rgb(245, 245, 245));
    double W = screenWidth();
    titleL = textSizedLabel({ 15, navBackgroundView()->maxY() + 15 }, 16,
                            "关于迎新的准备，请学院准备好，迎新将于12号开始,迎新将于12号开始,迎新将于12号开始", 2);
    timeL = textSizedLabel({ 15, titleL->maxY() + 15 }, 12, "2016年04月05日");
    publisher = textSizedLabel({ 15, timeL->maxY() + 9 }, 12, SchoolNewsSample::publisher);
    releaseP = textSizedLabel({ publisher->maxX() + 15, publisher->y() }, 12, "发布");
    newsImageV = ui::make<ui::ImageView>(ui::Rect { 0, releaseP->maxY() + 15, W, 185 });
    newsImageV->setBackgroundColor(ui::Color::gray());
    // The first std::string is needed: two plain character pointers cannot be joined with +.
    std::string body = std::string(SchoolNewsSample::sentence) + "，" + SchoolNewsSample::sentence + "，" + SchoolNewsSample::sentence;
    // Zero lines means no limit, so the body is drawn in full, unlike the two-line title.
    contentL = textSizedLabel({ 15, newsImageV->maxY() + 15 }, 14, body, 0);
    for (const auto& v : std::vector<std::shared_ptr<ui::View>> { titleL, timeL, publisher, releaseP, newsImageV, contentL })
        view()->addSubview(v);
}

void SchoolNewsDetailController::layoutNavigationBar()
{
    navBackgroundView()->setHidden(false);
    showBackButton();
    titleLabel()->setText(core::L("CP_NEWSDETAIL"));
}

KESTRO_REGISTER_SCREEN(SchoolNewsController)
KESTRO_REGISTER_SCREEN(SchoolNewsDetailController)

} // namespace kestro
