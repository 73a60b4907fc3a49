/*
 * Builds a side menu: a table with a tall profile row above plain title rows, and a bar of icon
 * and caption buttons over its bottom edge. Cells and controller take their width from drawerWidth
 * rather than from their own bounds, so a change there moves everything together. configView
 * creates the views once on load, and the cells place their parts again at each layout.
 */
#include "Class/Unreached/CPLeftMenuViewController.h"

#include "Class/App/ScreenRegistry.h"
#include "Class/Unreached/CardViewController.h"
#include "Class/Unreached/MineViewController.h"
#include "Class/Unreached/SideDrawerController.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/Device/Environment.h"
#include "Platform/UI/NavigationController.h"

namespace kestro {

namespace {

std::shared_ptr<ui::Label> menuLabel(double size, std::string text)
{
    auto l = ui::make<ui::Label>();
    l->font = ui::Font::system(size);
    l->textColor = ui::Color::black();
    l->setText(std::move(text));
    return l;
}

std::shared_ptr<ui::ImageView> menuPhoto(const std::string& image)
{
    auto v = ui::make<ui::ImageView>();
    // The corner radius rounds the picture itself only when the view clips to its bounds.
    v->setClipsToBounds(true);
    v->layer().cornerRadius = 3;
    v->setImage(ui::Image::named(image));
    return v;
}

void applyMenuTableLook(ui::TableView& table)
{
    table.showsVerticalScrollIndicator = false;
    table.setSeparatorStyle(ui::TableViewCellSeparatorStyle::SingleLine);
    table.separatorColor = ui::Color::blue();
    table.setSeparatorInset({ 0, 30, 0, 30 });
    table.bounces = false;
}

} // namespace

// Five sixths of the current screen width, worked out anew on each call: 390 gives 325. It is
// static so that the cells can use it without a controller.
double CPLeftMenuViewController::drawerWidth()
{
    return device::Environment::current().screenSize().width / 6 * 5;
}

CPlMenuCell::CPlMenuCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
    photo = menuPhoto("mrtx_n");
    nameLabel = menuLabel(20, "李同学");
    hemuLabel = menuLabel(15, "禾木号:");
    hemuLabel->lineBreakMode = ui::LineBreakMode::TruncateTail;
    hemuPhoneLabel = menuLabel(13, "1234567890");
    badgeLabel = menuLabel(15, "徽章:");
    for (const auto& v : std::vector<std::shared_ptr<ui::View>> { photo, nameLabel, hemuLabel, hemuPhoneLabel, badgeLabel })
        addSubview(v);
    // layoutSubviews addresses these buttons by index as two rows of four, so the count and the
    // order here must match it.
    for (int i = 0; i < 8; ++i) {
        auto b = ui::Button::create(ui::ButtonType::Custom);
        b->setBackgroundColor(ui::Color::white());
        b->setTitle("考勤");
        b->titleLabel()->font = ui::Font::system(13);
        b->setTitleColor(ui::Color::black());
        buttons.push_back(b);
        contentView()->addSubview(b);
    }
    setBackgroundColor(ui::Color::gray());
}

void CPlMenuCell::layoutSubviews()
{
    ui::TableViewCell::layoutSubviews();
    // The frames build on one another, so their order matters. With D at 325 the photo ends at x
    // 90, the name starts at 100 and is 215 wide, and the number starts at 170 and is 145 wide.
    double D = CPLeftMenuViewController::drawerWidth();
    photo->setFrame({ 10, 10, 80, 80 });
    nameLabel->setFrame({ photo->maxX() + 10, photo->y(), D - photo->maxX() - 20, 35 });
    hemuLabel->setFrame({ photo->maxX() + 10, nameLabel->maxY() + 10, 60, 35 });
    hemuPhoneLabel->setFrame({ hemuLabel->maxX() + 10, hemuLabel->y(), D - hemuLabel->maxX() - 20, 35 });
    badgeLabel->setFrame({ photo->x() + 5, hemuLabel->maxY() + 30, 40, 35 });
    // A quarter of what remains after the label, three gaps of 10 and a right margin of 30. With D
    // at 325 the label starts at 15, so B is 200 * 0.25 = 50; the buttons start at 65, 125, 185
    // and 245, and the last ends at 295.
    double B = (D - badgeLabel->x() - 40 - 30 - 10 - 30) * 0.25;
    const auto& first = buttons[0];
    first->setFrame({ badgeLabel->maxX() + 10, badgeLabel->y() - 5, B, 35 });
    for (size_t i = 1; i < 4; ++i)
        buttons[i]->setFrame({ buttons[i - 1]->maxX() + 10, first->y(), B, 35 });
    // Starts the second row under the first button and must be placed before the loop, which sets
    // each button against its left neighbour.
    buttons[4]->setFrame({ first->x(), first->maxY() + 10, B, 35 });
    for (size_t i = 5; i < 8; ++i)
        buttons[i]->setFrame({ buttons[i - 1]->maxX() + 10, first->maxY() + 10, B, 35 });
}

IMenuCell2::IMenuCell2(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
    photo = menuPhoto("placeholder_head");
    titleLabel = menuLabel(20, "我的发帖");
    // In the content view, so a tap on the row's title selects the row.
    contentView()->addSubview(photo);
    contentView()->addSubview(titleLabel);
    setBackgroundColor(ui::Color::gray());
}

void IMenuCell2::layoutSubviews()
{
    // With D at 325 the photo ends at 70 and the title runs from 100 to 305, leaving 20 at the
    // right.
    double D = CPLeftMenuViewController::drawerWidth();
    photo->setFrame({ 10, 10, 60, 60 });
    titleLabel->setFrame({ photo->maxX() + 30, photo->y(), D - photo->maxX() - 50, 60 });
}

void CPLeftMenuViewController::viewDidLoad()
{
    CPBaseViewController::viewDidLoad();
    configView();
}

void CPLeftMenuViewController::configView()
{
    double D = drawerWidth();
    double H = screenHeight();
    m_lMenuView = ui::make<ui::TableView>(ui::Rect { 0, 0, D, H }, ui::TableViewStyle::Plain);
    // The table wants shared pointers to its two interfaces, and this controller serves as both,
    // so one shared pointer to it is cast twice.
    auto self = core::sharedFrom(*this);
    m_lMenuView->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    m_lMenuView->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    applyMenuTableLook(*m_lMenuView);
    m_lMenuView->setBackgroundColor(ui::Color::gray());
    view()->addSubview(m_lMenuView);

    // Added after the table, so it lies over the table's last 80 points; on a screen 844 high it
    // starts at 764.
    m_botomV = ui::make<ui::View>(ui::Rect { 0, H - 80, D, 80 });
    view()->addSubview(m_botomV);

    auto captionButton = [](ui::Rect frame, const std::string& key) {
        auto b = ui::make<ui::Button>(frame);
        b->setTitle(core::L(key));
        b->titleLabel()->font = ui::Font::system(15);
        b->setTitleColor(ui::Color::black());
        return b;
    };
    // Each button is placed from the one before, left to right. With D at 325 the icon spans 32.5
    // to 62.5 and its caption 67.5 to 107.5; the second pair runs from about 216 to 291. Adding 5
    // to y centres a caption 20 high on an icon 30 high.
    m_setBtn = ui::make<ui::Button>(ui::Rect { D / 10, 30, 30, 30 });
    m_setBtn->setBackgroundImage(ui::Image::named("setting"));
    m_setBtn2 = captionButton({ m_setBtn->maxX() + 5, m_setBtn->y() + 5, 40, 20 }, "CP_SET_BTN");
    m_logoutBtn = ui::make<ui::Button>(ui::Rect { m_setBtn2->maxX() + D / 3, 30, 30, 30 });
    m_logoutBtn->setBackgroundImage(ui::Image::named("logout"));
    m_logoutBtn2 = captionButton({ m_logoutBtn->maxX() + 5, m_logoutBtn->y() + 5, 40, 20 }, "CP_LOGOUT_BTN");
    for (const auto& b : { m_setBtn, m_setBtn2, m_logoutBtn, m_logoutBtn2 })
        m_botomV->addSubview(b);
}

void CPLeftMenuViewController::viewWillAppear(bool animated)
{
    CPBaseViewController::viewWillAppear(animated);
    if (auto* drawer = SideDrawerController::of(*this))
        drawer->closeDrawerGestureModeMask = CloseDrawerGesturePanningCenterView;
    if (navBackgroundView())
        navBackgroundView()->setHidden(true);
}

double CPLeftMenuViewController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath)
{
    // The profile row's lower buttons end at 195, which 220 leaves room for; 80 fits a photo of 60
    // with 10 above and below.
    return indexPath.row == 0 ? 220 : 80;
}

ui::TableViewCellPtr CPLeftMenuViewController::tableViewCellForRowAtIndexPath(ui::TableView& tableView,
                                                                              const ui::IndexPath& indexPath)
{
    if (auto cell = tableView.dequeueReusableCellWithIdentifier("cell"))
        return cell;
    if (indexPath.row == 0)
        return std::make_shared<CPlMenuCell>(ui::TableViewCellStyle::Default, "cell");
    return std::make_shared<IMenuCell2>(ui::TableViewCellStyle::Default, "cell");
}

void CPLeftMenuViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    // Clears the highlight first, so the row is not still selected when the user comes back. The
    // row number plays no part in which screen opens.
    tableView.deselectRowAtIndexPath(indexPath, true);
    if (auto* nav = navigationController())
        nav->pushViewController(std::make_shared<CardViewController>(), true);
}

void CPLeftMenuViewController::test()
{
    if (auto* nav = navigationController())
        nav->pushViewController(std::make_shared<MineViewController>(), true);
}

KESTRO_REGISTER_SCREEN(CPLeftMenuViewController)

} // namespace kestro
