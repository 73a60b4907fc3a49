/*
 * Builds two plain screens in code, a personal page and the edit page that its right bar button
 * pushes. Shared helpers give the labels, pictures and lists of the file one look, and each
 * controller acts as data source and delegate of its own list. Most frames are computed from views
 * placed earlier, so the order of creation in viewDidLoad matters. The cells all use the reuse
 * identifier "cell" and are created only when the table has none to hand back.
 */
#include "Class/Unreached/MineViewController.h"

#include "Class/App/ScreenRegistry.h"
#include "Class/Widget/XLTableViewCell.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/Device/Environment.h"
#include "Platform/UI/NavigationController.h"

namespace kestro {

namespace {

std::shared_ptr<ui::Label> mineLabel(ui::Rect frame, double size, std::string text)
{
    auto l = ui::make<ui::Label>(frame);
    l->font = ui::Font::system(size);
    l->textColor = ui::Color::black();
    l->setText(std::move(text));
    return l;
}

// The rounded corners cut the picture only because clipping is on; without it the image would be
// drawn square over them.
std::shared_ptr<ui::ImageView> minePhoto(ui::Rect frame)
{
    auto v = ui::make<ui::ImageView>(frame);
    v->setClipsToBounds(true);
    v->layer().cornerRadius = 3;
    v->setImage(ui::Image::named("placeholder_head"));
    return v;
}

// Takes the controller as both source and delegate, so it must already be able to answer for rows
// when the list asks.
std::shared_ptr<ui::TableView> mineList(ui::Rect frame, const std::shared_ptr<ui::TableViewDataSource>& source,
                                        const std::shared_ptr<ui::TableViewDelegate>& delegate)
{
    auto t = ui::make<ui::TableView>(frame, ui::TableViewStyle::Plain);
    t->setDataSource(source);
    t->setDelegate(delegate);
    t->showsVerticalScrollIndicator = false;
    t->setSeparatorStyle(ui::TableViewCellSeparatorStyle::SingleLine);
    t->separatorColor = ui::Color::blue();
    t->setSeparatorInset({ 0, 30, 0, 30 });
    t->setBackgroundColor(ui::Color::gray());
    t->bounces = false;
    return t;
}

// An empty row standing for the profile rows of the real mine page, which the mock-up never fills.
std::shared_ptr<ui::TableViewCell> emptyMineRow()
{
    return std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "cell");
}

} // namespace

// Creates the subviews without frames; layoutSubviews places them, since the width is not known to
// the constructor.
MineCell4::MineCell4(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
    titleLabel = ui::make<ui::Label>();
    titleLabel->font = ui::Font::system(20);
    titleLabel->textColor = ui::Color::rgb(85, 85, 85);
    btn = ui::Button::create(ui::ButtonType::Custom);
    btn->setBackgroundImage(ui::Image::named("left_arows"));
    addSubview(titleLabel);
    addSubview(btn);
    setBackgroundColor(ui::Color::green());
}

// Returns the base type because a recycled cell is handed back as the table kept it, without a
// cast.
std::shared_ptr<ui::TableViewCell> MineCell4::cellWithTableView(ui::TableView& tableView)
{
    if (auto cell = tableView.dequeueReusableCellWithIdentifier("cell"))
        return cell;
    return std::make_shared<MineCell4>(ui::TableViewCellStyle::Default, "cell");
}

void MineCell4::layoutSubviews()
{
    ui::TableViewCell::layoutSubviews();
    double W = device::Environment::current().screenSize().width;
    // Fits a 50-high row: the title leaves 5 above and below its 40, the button 15 above and below
    // its 20. At W = 375 the title starts at 37.5 and the button spans 345 to 365.
    titleLabel->setFrame({ W / 10, 5, 80, 40 });
    btn->setFrame({ W - 30, 15, 20, 20 });
}

void MineViewController::viewDidLoad()
{
    CPBaseViewController::viewDidLoad();
    double W = screenWidth();
    double H = screenHeight();
    auto self = core::sharedFrom(*this);
    headView = ui::make<ui::View>(ui::Rect { 0, 64, W, 220 });
    headView->setBackgroundColor(ui::Color::gray());
    // The list takes whatever the head view leaves: the head ends at 64 + 220 = 284, so with H =
    // 667 the list is 383 high.
    listView = mineList({ 0, headView->maxY(), W, H - headView->maxY() }, self, self);
    // Positions from here on are relative to headView, so y = 40 lies at 104 on the screen, the
    // same place as the edit page's photo.
    photo = minePhoto({ W * 0.5 - 40, 40, 80, 80 });
    // Each label hangs on the one before it. The photo ends at 120, the name runs from 140 to 175
    // and the number line from 185 to 220, which exactly fills the head view; a taller label needs
    // a taller head.
    nameLabel = mineLabel({ photo->x() - 5, photo->maxY() + 20, 60, 35 }, 20, "李同学");
    sexLabel = mineLabel({ nameLabel->maxX() + 30, nameLabel->y(), 35, 35 }, 20, "男");
    hemuLabel = mineLabel({ photo->x() - 30, nameLabel->maxY() + 10, 60, 35 }, 15, "禾木号:");
    hemuLabel->lineBreakMode = ui::LineBreakMode::TruncateTail;
    // The width is what remains after a gap of 10 on each side: at W = 375 the label before it
    // ends at 177.5, so this one runs from 187.5 to 365.
    hemuPhoneLabel = mineLabel({ hemuLabel->maxX() + 10, hemuLabel->y(), W - hemuLabel->maxX() - 20, 35 }, 13, "1234567890");
    view()->addSubview(listView);
    view()->addSubview(headView);
    for (const auto& v : std::vector<std::shared_ptr<ui::View>> { photo, nameLabel, hemuLabel, sexLabel, hemuPhoneLabel })
        headView->addSubview(v);
}

void MineViewController::layoutNavigationBar()
{
    titleLabel()->setText(core::L("CP_TITLE_MINE"));
    leftBarButton()->setImage(ui::Image::named("left"));
    rightBarButton()->setImage(ui::Image::named("navi_back"));
    leftBarButton()->setHidden(false);
    rightBarButton()->setHidden(false);
    navBackgroundView()->setHidden(false);
}

void MineViewController::clickRightBarButton()
{
    // Outside a navigation controller there is nothing to push onto, and the tap does nothing.
    if (auto* nav = navigationController())
        nav->pushViewController(std::make_shared<editViewController>(), true);
}

// The four rows come to 60 + 100 + 50 + 50 = 260; the default branch serves rows 2 and 3, whose
// height MineCell4's layout is made for.
double MineViewController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath)
{
    switch (indexPath.row) {
    case 0:
        return 60;
    case 1:
        return 100;
    default:
        return 50;
    }
}

ui::TableViewCellPtr MineViewController::tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    if (auto cell = tableView.dequeueReusableCellWithIdentifier("cell"))
        return cell;
    // When no cell can be reused, rows 0 and 1 get a bare row and rows 2 and 3 a MineCell4.
    if (indexPath.row < 2)
        return emptyMineRow();
    return std::make_shared<MineCell4>(ui::TableViewCellStyle::Default, "cell");
}

void editViewController::viewDidLoad()
{
    CPBaseViewController::viewDidLoad();
    double W = screenWidth();
    double H = screenHeight();
    auto self = core::sharedFrom(*this);
    // Added straight to the screen's view, so 104 already includes the 64 that headView adds on
    // the personal page.
    photo = minePhoto({ W * 0.5 - 40, 104, 80, 80 });
    // Starts 10 below the photo, at 194; with H = 667 it is 473 high, so the six rows of 50 fit
    // without scrolling.
    listView = mineList({ 0, photo->maxY() + 10, W, H - photo->maxY() - 10 }, self, self);
    view()->addSubview(photo);
    view()->addSubview(listView);
}

void editViewController::layoutNavigationBar()
{
    titleLabel()->setText(core::L("CP_TITLE_EDIT"));
    leftBarButton()->setImage(ui::Image::named("left"));
    rightBarButton()->setImage(ui::Image::named("cb_green_on"));
    leftBarButton()->setHidden(false);
    rightBarButton()->setHidden(false);
    navBackgroundView()->setHidden(false);
}

// The rows are all alike, so the index path is not looked at.
ui::TableViewCellPtr editViewController::tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath&)
{
    if (auto cell = tableView.dequeueReusableCellWithIdentifier("cell"))
        return cell;
    return std::make_shared<EditCell>(ui::TableViewCellStyle::Default, "cell");
}

KESTRO_REGISTER_SCREEN(MineViewController)
KESTRO_REGISTER_SCREEN(editViewController)

} // namespace kestro
