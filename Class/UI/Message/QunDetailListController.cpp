/*
 * Shows the members of a group in a grid and opens the profile of the one tapped. viewDidLoad
 * builds the head and the grid, makes the screen the grid's data source and delegate, and then
 * sends the request. The reply fills m_listData, reloads the grid and writes the count into the
 * head. The cell and selection methods look members up in that same array by row, so its order is
 * the order on screen. The opener has to set groupId before the view loads, because the request
 * reads it there.
 */
#include "UI/Message/QunDetailListController.h"

#include "App/ScreenRegistry.h"
#include "Service/CPHttpManager.h"
#include "Widget/CPTableViewNorCell.h"
#include "Widget/LetterAvatarHelper.h"
#include "UI/Message/MessageRoutes.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/UI/NavigationController.h"

namespace kestro {

QunDetailCollectionCell::QunDetailCollectionCell(ui::Rect frame)
    : ui::CollectionViewCell(frame)
{
    m_iconImageView = std::make_shared<ui::ImageView>(ui::Rect { 0, 5, 44, 44 });
    // Half of the 44 side, which together with the clipping makes the picture round.
    m_iconImageView->layer().cornerRadius = 22;
    m_iconImageView->setClipsToBounds(true);
    contentView()->addSubview(m_iconImageView);
    m_nameLabel = std::make_shared<ui::Label>(ui::Rect { 0, 54, 60, 20 });
    m_nameLabel->font = ui::Font::system(12);
    m_nameLabel->textColor = ui::Color::rgb(51, 51, 51);
    m_nameLabel->textAlignment = ui::TextAlignment::Center;
    contentView()->addSubview(m_nameLabel);
}

void QunDetailCollectionCell::layoutSubviews()
{
    ui::CollectionViewCell::layoutSubviews();
    // The constructor's positions are provisional; here they follow the cell's real width. On a
    // screen 320 wide a cell is 65 wide, so the picture starts at 10.5 and the name spans all 65.
    double width = bounds().width();
    m_iconImageView->setFrame({ (width - 44) / 2, 5, 44, 44 });
    m_nameLabel->setFrame({ 0, 54, width, 20 });
}

QunDetailListController::QunDetailListController()
{
    hidesBottomBarWhenPushed = true;
}

void QunDetailListController::viewDidLoad()
{
    CPBaseViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::white());
    double width = screenWidth();

    m_headV = std::make_shared<ui::View>(ui::Rect { 0, kBarHeight, width, kHeadHeight });
    m_headV->setBackgroundColor(ui::Color::white());
    m_countBtn = ui::Button::create();
    m_countBtn->setBackgroundImage(gfx::Image::named("fl"));
    m_countBtn->setTitleColor(ui::Color::white());
    m_countBtn->titleLabel()->font = ui::Font::system(13);
    // Without a size the button and its background stay out of sight until the reply brings a
    // count to show.
    m_countBtn->setFrame({ 0, 0, 0, 0 });
    m_headV->addSubview(m_countBtn);
    m_totalCountL = std::make_shared<ui::Label>(ui::Rect { width - 110, 0, 100, kHeadHeight });
    m_totalCountL->font = ui::Font::system(13);
    m_totalCountL->textColor = ui::Color::rgb(153, 153, 153);
    m_totalCountL->textAlignment = ui::TextAlignment::Right;
    m_headV->addSubview(m_totalCountL);
    view()->addSubview(m_headV);

    auto layout = std::make_shared<ui::CollectionViewFlowLayout>();
    // Four cells need three gaps of 10 and two side insets of 10, 50 in all; taking off 60 leaves
    // 10 to spare. At 320 each cell is 65 wide and the row needs 310, so a fifth cell cannot fit.
    layout->itemSize = { (width - 60) / 4, 80 };
    layout->minimumInteritemSpacing = 10;
    layout->minimumLineSpacing = 10;
    layout->sectionInset = { 5, 10, 5, 10 };
    // The grid starts where the head ends and takes the height left below the bar and the head.
    m_collectionView = std::make_shared<ui::CollectionView>(
        ui::Rect { 0, m_headV->maxY(), width, screenHeight() - kBarHeight - kHeadHeight }, layout);
    m_collectionView->setBackgroundColor(ui::Color::white());
    m_collectionView->registerClass<QunDetailCollectionCell>(QunDetailCollectionCell::kReuseIdentifier);
    auto self = core::sharedFrom(*this);
    m_collectionView->setDataSource(std::static_pointer_cast<ui::CollectionViewDataSource>(self));
    m_collectionView->setDelegate(std::static_pointer_cast<ui::CollectionViewDelegate>(self));
    view()->addSubview(m_collectionView);

    // Comes last because the reply writes to the grid, the label and the button created above.
    requestData();
}

void QunDetailListController::layoutNavigationBar()
{
    titleLabel()->setText(groupName);
    showBackButton();
    navBackgroundView()->setHidden(false);
}

void QunDetailListController::requestData()
{
    // The local copy lets the request function hold its own string instead of a pointer to the
    // screen.
    std::string id = groupId;
    request<QunDetailListController>([id](auto done) { CPHttpManager::GetUesrGroupInfo(id, done); },
        { .ok = [](QunDetailListController& s, const Reply& reply) {
            // Entries that are not objects are dropped, so each stored row can be read by field
            // name and the count matches the cells: 30 entries with one null add 29 members. If
            // the array is missing, nothing is added, and the grid and count are still refreshed.
            const core::Value* members = core::member(reply.json(), "group_members");
            if (members && members->is_array())
                for (const auto& member : *members)
                    if (member.is_object())
                        s.m_listData.push_back(member);
            s.m_collectionView->reloadData();
            std::string count = core::LF("CP_TOTALPERSON", { static_cast<long long>(s.m_listData.size()) });
            s.m_totalCountL->setText(count);
            s.m_countBtn->setTitle(count);
            // Has to follow setTitle, as it measures the new text. The frame set next keeps that
            // width plus 16 and fixes the height at kHeadHeight: a measured width of 60 becomes 76
            // by 30.
            s.m_countBtn->sizeToFit();
            s.m_countBtn->setFrame({ 0, 0, s.m_countBtn->width() + 16, kHeadHeight });
        } },
        { .loading = true });
}

int QunDetailListController::collectionViewNumberOfItemsInSection(ui::CollectionView&, int)
{
    return static_cast<int>(m_listData.size());
}

ui::CollectionViewCellPtr QunDetailListController::collectionViewCellForItemAtIndexPath(ui::CollectionView& collectionView,
    const ui::IndexPath& indexPath)
{
    auto cell = std::dynamic_pointer_cast<QunDetailCollectionCell>(
        collectionView.dequeueReusableCellWithReuseIdentifier(QunDetailCollectionCell::kReuseIdentifier, indexPath));
    // If no cell of the expected class comes back, an empty one is returned, so the grid is never
    // handed a null.
    if (!cell)
        return std::make_shared<QunDetailCollectionCell>();
    // A row outside the list yields a cell that is not filled in, rather than a read past the
    // array.
    if (indexPath.row >= 0 && static_cast<size_t>(indexPath.row) < m_listData.size()) {
        const auto& member = m_listData[static_cast<size_t>(indexPath.row)];
        std::string name = core::textAt(member, "user_name");
        cell->nameLabel()->setText(name);
        cell->iconImageView()->setImageWithURL(core::textAt(member, "user_pic"), headPlaceholder(name, "mrtx_n"));
    }
    return cell;
}

void QunDetailListController::collectionViewDidSelectItemAtIndexPath(ui::CollectionView& collectionView, const ui::IndexPath& indexPath)
{
    // Done before the range check, so the selection is cleared even when no profile opens.
    collectionView.deselectItemAtIndexPath(indexPath, true);
    if (indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= m_listData.size())
        return;
    const auto& member = m_listData[static_cast<size_t>(indexPath.row)];
    // The profile screen loads its data if at least one of these two keys is not empty.
    auto detail = message_routes::friendDetail(core::textAt(member, "easid"), core::textAt(member, "userpk"));
    detail->hidesBottomBarWhenPushed = true;
    if (auto* nav = navigationController())
        nav->pushViewController(detail, true);
}

KESTRO_REGISTER_SCREEN(QunDetailListController)

} // namespace kestro
