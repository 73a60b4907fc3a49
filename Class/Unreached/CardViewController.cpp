/*
 * Draws a forum post list with one fixed post, and the head of a post detail page, from shared
 * sample texts and two small view factories. CardViewController hands its table a CardCell, which
 * creates its subviews in the constructor and places them in layoutSubviews. CardDetailController
 * splits the work likewise: viewDidLoad creates the head's contents without frames, and
 * viewWillLayoutSubviews sets them.
 */
#include "Class/Unreached/CardViewController.h"

#include "Class/App/ScreenRegistry.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/Device/Environment.h"
#include "Platform/Gfx/Text.h"
#include "Platform/UI/NavigationController.h"

namespace kestro {

// The handle, age and headline go into both CardCell and CardDetailController, so a change here
// shows in the list and in the detail head; the news text is used by the cell alone.
const char* const CardSample::handle = "路过的小明";
const char* const CardSample::age = "6秒前";
const char* const CardSample::headline = "老牌乐队假期海岛重聚，时隔十年再同台";
const char* const CardSample::news = "两位明星海边举行婚礼，老牌乐队成员悉数到场并宣布重聚。";

namespace {

std::shared_ptr<ui::Label> cardLabel(double size, ui::Color colour, std::string text)
{
    auto l = ui::make<ui::Label>();
    l->font = ui::Font::system(size);
    l->textColor = colour;
    l->setText(std::move(text));
    return l;
}

std::shared_ptr<ui::Button> cardImageButton(const std::string& image)
{
    auto b = ui::Button::create(ui::ButtonType::Custom);
    b->setBackgroundImage(ui::Image::named(image));
    return b;
}

} // namespace

CardCell::CardCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
    imgBtn = cardImageButton("placeholder_head");
    nameLabel = cardLabel(13, ui::Color::gray(), CardSample::handle);
    timeLabel = cardLabel(10, ui::Color::gray(), CardSample::age);
    titleLabel = cardLabel(15, ui::Color::black(), CardSample::headline);
    contentLabel = cardLabel(13, ui::Color::black(), CardSample::news);
    contentLabel->numberOfLines = 1;
    typeLabel = cardLabel(13, ui::Color::gray(), "美剧区");
    commentBtn = cardImageButton("logout");
    countLabel = cardLabel(15, ui::Color::blue(), "2");
    for (const auto& v : std::vector<std::shared_ptr<ui::View>> { imgBtn, nameLabel, timeLabel, titleLabel, contentLabel,
                                                                   typeLabel, commentBtn, countLabel })
        addSubview(v);
}

// Works from top to bottom, and later frames are computed from ones set before them, so the order
// of the lines matters. The picture spans 10 to 50, the title 70 to 105, the content 125 to 205
// and the type label 205 to 235. That fits the row height of 240 that CardViewController returns;
// taller contents here need a taller row there.
void CardCell::layoutSubviews()
{
    ui::TableViewCell::layoutSubviews();
    double W = device::Environment::current().screenSize().width;
    imgBtn->setFrame({ 10, 10, 40, 40 });
    nameLabel->setFrame({ imgBtn->maxX() + 10, imgBtn->y(), W - imgBtn->maxX() - 20, 20 });
    timeLabel->setFrame({ nameLabel->x(), nameLabel->maxY(), nameLabel->width(), 20 });
    titleLabel->setFrame({ imgBtn->x(), imgBtn->maxY() + 20, W - imgBtn->x() - 10, 35 });
    contentLabel->setFrame({ titleLabel->x(), titleLabel->maxY() + 20, titleLabel->width(), 80 });
    typeLabel->setFrame({ contentLabel->x(), contentLabel->maxY(), 100, 30 });
    countLabel->setFrame({ W - 20, contentLabel->maxY() + 5, 20, 20 });
    // Measured back from the count: on a screen 375 wide the count starts at 355 and the button at
    // 325, ending 10 before it.
    commentBtn->setFrame({ countLabel->x() - 30, contentLabel->maxY() + 5, 20, 20 });
}

void CardViewController::viewDidLoad()
{
    CPBaseViewController::viewDidLoad();
    double W = screenWidth();
    double H = screenHeight();
    m_listView = ui::make<ui::TableView>(ui::Rect { 0, 64, W, H - 64 }, ui::TableViewStyle::Plain);
    auto self = core::sharedFrom(*this);
    m_listView->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    m_listView->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    m_listView->showsVerticalScrollIndicator = false;
    m_listView->setSeparatorStyle(ui::TableViewCellSeparatorStyle::SingleLine);
    m_listView->separatorColor = ui::Color::blue();
    m_listView->setSeparatorInset({ 0, 30, 0, 30 });
    m_listView->bounces = false;
    view()->addSubview(m_listView);
}

void CardViewController::layoutNavigationBar()
{
    titleLabel()->setText(core::L("CP_TITLE_CARD"));
    showBackButton();
    navBackgroundView()->setHidden(false);
}

// The content is fixed in the CardCell constructor, so a reused cell goes back as it is; content
// that depends on the row would have to be set on both paths.
ui::TableViewCellPtr CardViewController::tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath&)
{
    if (auto cell = tableView.dequeueReusableCellWithIdentifier("cell"))
        return cell;
    return std::make_shared<CardCell>(ui::TableViewCellStyle::Default, "cell");
}

void CardDetailController::viewDidLoad()
{
    CPBaseViewController::viewDidLoad();
    headView = ui::make<ui::View>(ui::Rect { 0, 64, screenWidth(), 200 });
    imgBtn = cardImageButton("placeholder_head");
    nameLabel = cardLabel(13, ui::Color::gray(), CardSample::handle);
    vipBtn = cardImageButton("placeholder_head");
    timeLabel = cardLabel(10, ui::Color::gray(), CardSample::age);
    TitleLabel = cardLabel(15, ui::Color::black(), CardSample::headline);
    view()->addSubview(headView);
    for (const auto& v : std::vector<std::shared_ptr<ui::View>> { imgBtn, nameLabel, vipBtn, timeLabel, TitleLabel })
        headView->addSubview(v);
}

void CardDetailController::layoutNavigationBar()
{
    // A section name used as its own key: shown as it stands while the table has no entry for it.
    titleLabel()->setText(core::L("美剧区"));
    showBackButton();
    navBackgroundView()->setHidden(false);
}

void CardDetailController::viewWillLayoutSubviews()
{
    CPBaseViewController::viewWillLayoutSubviews();
    // Covers a layout pass that comes before viewDidLoad; the test on headView also stands for its
    // five children, created in the same method.
    if (!headView)
        return;
    double W = screenWidth();
    imgBtn->setFrame({ 10, 10, 40, 40 });
    // The font has to match the size 13 given to nameLabel in viewDidLoad, or the width would not
    // fit the drawn text. A measured 65 puts the name at 60 to 125 and vipBtn at 130.
    double handleWidth = gfx::sizeOfText(nameLabel->text(), ui::Font::system(13)).width;
    nameLabel->setFrame({ imgBtn->maxX() + 10, imgBtn->y() + 5, handleWidth, 20 });
    vipBtn->setFrame({ nameLabel->maxX() + 5, nameLabel->y(), 40, 20 });
    timeLabel->setFrame({ nameLabel->x(), nameLabel->maxY(), nameLabel->width(), 20 });
    TitleLabel->setFrame({ imgBtn->x(), imgBtn->maxY() + 20, W - imgBtn->x() - 10, 35 });
}

KESTRO_REGISTER_SCREEN(CardViewController)
KESTRO_REGISTER_SCREEN(CardDetailController)

} // namespace kestro
