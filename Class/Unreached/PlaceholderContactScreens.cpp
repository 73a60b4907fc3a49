/*
 * Builds contact and message screens whose content is fixed in the code, apart from localised
 * titles and a named picture. The two static cell factories take a queued cell from the table or
 * build a new one, and the cell constructors fill in the content, so a reused cell needs no
 * update. The add-friend list reuses cells it registers in viewDidLoad, while the message list
 * builds its rows from tempArray, which viewDidLoad fills just before it reloads the table. Double
 * taps and button presses on the message screen end in log lines.
 */
#include "Unreached/PlaceholderContactScreens.h"

#include "App/ScreenRegistry.h"
#include "Category/UIImageExtension.h"
#include "UI/Message/CPNewFriendController.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/Log.h"
#include "Platform/Device/Environment.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/TableView.h"

namespace kestro {

namespace {

constexpr const char* kSampleName = "张同学";

// A missing picture is passed on as the null pointer it came as, because circleImage takes a
// reference and must not be given a null to dereference.
ui::ImagePtr roundAvatar()
{
    auto image = ui::Image::named("mrtx_n");
    return image ? circleImage(*image) : image;
}

// The caller adds the label to a parent. Only the frame, text and colour vary; the 14-point font
// is shared by the labels of FindUserInfoCell.
std::shared_ptr<ui::Label> sampleLabel(ui::Rect frame, const std::string& text, ui::Color colour)
{
    auto label = std::make_shared<ui::Label>(frame);
    label->setText(text);
    label->textColor = colour;
    label->font = ui::Font::system(14);
    return label;
}

} // namespace

// Copies the public image field into the view once, so the field has to be set before the view
// loads. Aspect fit keeps the picture's proportions inside a frame that spans the view.
void PhotoViewController::viewDidLoad()
{
    CPBaseViewController::viewDidLoad();
    m_imageView = std::make_shared<ui::ImageView>(ui::Rect { 0, 0, screenWidth(), view()->height() });
    m_imageView->setImage(image);
    m_imageView->setContentMode(ui::ContentMode::ScaleAspectFit);
    view()->addSubview(m_imageView);
}

// Places the three labels in a column to the right of the avatar, each position derived from the
// frame before it. The column starts at x = 15 + 60 + 10 = 85, and the labels start at y = 15, 30
// + 9 = 39 and 54 + 9 = 63.
FindUserInfoCell::FindUserInfoCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
    setBackgroundColor(ui::Color::white());
    selectionStyle = ui::TableViewCellSelectionStyle::None;
    phonoImageV = std::make_shared<ui::ImageView>(ui::Rect { 15, 15, 60, 60 });
    phonoImageV->setImage(roundAvatar());
    // The radius is half of the 60-point side, which makes the clipped view a circle. Changing the
    // avatar's size means changing this too.
    phonoImageV->layer().cornerRadius = 30;
    phonoImageV->setClipsToBounds(true);
    double x = phonoImageV->frame().maxX() + 10;
    nameL = sampleLabel({ x, 15, 80, 15 }, kSampleName, ui::Color::rgb(51, 51, 51));
    sexL = sampleLabel({ x, nameL->frame().maxY() + 9, 80, 15 }, "男", ui::Color::rgb(51, 51, 51));
    schoolNumL = sampleLabel({ x, sexL->frame().maxY() + 9, 200, 15 }, "13800000000", ui::Color::rgb(85, 85, 85));
    for (const auto& v : std::initializer_list<std::shared_ptr<ui::View>> { phonoImageV, nameL, sexL, schoolNumL })
        contentView()->addSubview(v);
}

// The cast gives null both when the queue is empty and when the queued cell is of another class,
// and either case leads to a new cell. That matters because QunDetailCell uses the same
// identifier, "cell".
std::shared_ptr<FindUserInfoCell> FindUserInfoCell::cellWithTableView(ui::TableView& table)
{
    auto cell = std::dynamic_pointer_cast<FindUserInfoCell>(table.dequeueReusableCellWithIdentifier("cell"));
    return cell ? cell : std::make_shared<FindUserInfoCell>(ui::TableViewCellStyle::Default, "cell");
}

QunDetailCell::QunDetailCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
    setBackgroundColor(ui::Color::white());
    selectionStyle = ui::TableViewCellSelectionStyle::None;
    // Four 44-point pictures between 40-point margins, with equal gaps.
    Kwhidth = (device::Environment::current().screenSize().width - 80 - 176) / 3;
    // The arrays hold the addresses of the members, so the loop can fill the separately named
    // fields by index. Both must stay in the same order for a name to sit under its own picture.
    std::shared_ptr<ui::ImageView>* photos[] = { &photo1, &photo2, &photo3, &photo4 };
    std::shared_ptr<ui::Label>* names[] = { &nameLabel1, &nameLabel2, &nameLabel3, &nameLabel4 };
    // With a screen 376 points wide the gap is (376 - 80 - 176) / 3 = 40, so the pictures start at
    // 40, 124, 208 and 292, and the last ends at 336, 40 points from the edge.
    double x = 40;
    for (int i = 0; i < 4; ++i) {
        auto photo = std::make_shared<ui::ImageView>(ui::Rect { x, 0, 44, 44 });
        photo->setImage(roundAvatar());
        auto name = std::make_shared<ui::Label>(ui::Rect { x, 44, 44, 20 });
        name->font = ui::Font::system(14);
        name->textColor = ui::Color::black();
        name->setText(kSampleName);
        contentView()->addSubview(photo);
        contentView()->addSubview(name);
        *photos[i] = photo;
        *names[i] = name;
        x += 44 + Kwhidth;
    }
}

// Works as FindUserInfoCell's factory does, including the class check on the shared identifier.
std::shared_ptr<QunDetailCell> QunDetailCell::cellWithTableView(ui::TableView& table)
{
    auto cell = std::dynamic_pointer_cast<QunDetailCell>(table.dequeueReusableCellWithIdentifier("cell"));
    return cell ? cell : std::make_shared<QunDetailCell>(ui::TableViewCellStyle::Default, "cell");
}

void CPAddFriendController::viewDidLoad()
{
    CPBaseTableViewController::viewDidLoad();
    tableView()->setSeparatorStyle(ui::TableViewCellSeparatorStyle::SingleLine);
    // Registered under the same identifier that tableViewCellForRowAtIndexPath asks for; the two
    // have to match.
    tableView()->registerClass<CPNewFriendCell>(CPNewFriendCell::kReuseIdentifier);
}

void CPAddFriendController::layoutNavigationBar()
{
    titleLabel()->setText(core::L("CP_ADDFRIEND"));
    showBackButton();
    if (navBackgroundView())
        navBackgroundView()->setHidden(false);
}

// The index path is ignored and nothing is set on the cell, so the rows show whatever
// CPNewFriendCell shows by itself.
ui::TableViewCellPtr CPAddFriendController::tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath&)
{
    auto cell = table.dequeueReusableCellWithIdentifier(CPNewFriendCell::kReuseIdentifier);
    return cell ? cell : std::make_shared<CPNewFriendCell>();
}

double CPAddFriendController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&)
{
    return CPNewFriendCell::kRowHeight;
}

// Selecting a row only clears its highlight.
void CPAddFriendController::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip)
{
    table.deselectRowAtIndexPath(ip, true);
}

void CPMessageViewController::viewDidLoad()
{
    CPBaseTableViewController::viewDidLoad();
    titleLabel()->setText(core::L("CP_TITLE_MESSAGE"));
    // Bound through ui::weakly instead of a captured shared pointer, so that the view's recogniser
    // does not keep its own controller alive.
    auto twice = std::make_shared<ui::TapGestureRecognizer>(ui::weakly(*this, [](CPMessageViewController& s, ui::GestureRecognizer&) { s.doubleTap(); }));
    twice->numberOfTapsRequired = 2;
    // Lets touches still reach the table rows and buttons under the recogniser.
    twice->cancelsTouchesInView = false;
    view()->addGestureRecognizer(twice);
    // Without an image but not hidden, the left button remains as a tap area that leads to
    // clickLeftBarButton.
    leftBarButton()->setImage(nullptr);
    leftBarButton()->setHidden(false);
    leftBarButton()->accessibilityIdentifier = "leftBarArea";
    rightBarButton()->setHidden(true);
    // The x position leaves a 5-point margin at the right: 45 less the width of 40.
    auto tag = std::make_shared<ui::Button>(ui::Rect { screenWidth() - 45, 200, 40, 40 });
    tag->setTag(1);
    tag->setBackgroundColor(ui::Color::black());
    tag->layer().cornerRadius = 8;
    tag->setAlpha(0.2);
    tag->accessibilityIdentifier = "messageTagButton";
    tag->onTouchUpInside = ui::weakly(*this, [](CPMessageViewController& s) { s.showTag(); });
    view()->addSubview(tag);
    tempArray = { "第一", "第二", "第三", "第四" };
    // The row count is the size of tempArray, so the table has to be told after the array is
    // filled.
    tableView()->reloadData();
}

void CPMessageViewController::clickLeftBarButton()
{
    core::log::info("message", "LeftBar Button");
}

// Makes a new cell for each request instead of dequeuing one, so no text from another row has to
// be cleared. A row past the end of tempArray gets a cell without text.
ui::TableViewCellPtr CPMessageViewController::tableViewCellForRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip)
{
    auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Value1, "");
    if (static_cast<size_t>(ip.row) < tempArray.size())
        cell->textLabel()->setText(tempArray[static_cast<size_t>(ip.row)]);
    cell->separatorInset = ui::EdgeInsets {};
    return cell;
}

void CPMessageViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip)
{
    table.deselectRowAtIndexPath(ip, true);
}

void CPMessageViewController::doubleTap()
{
    core::log::info("message", "double Tap");
}

void CPMessageViewController::showTag()
{
    core::log::info("message", "Drag Button!");
}

} // namespace kestro

namespace kestro {
// Only the controllers are registered; the cells are created by their factories.
KESTRO_REGISTER_SCREEN(PhotoViewController)
KESTRO_REGISTER_SCREEN(CPAddFriendController)
KESTRO_REGISTER_SCREEN(CPMessageViewController)
}
