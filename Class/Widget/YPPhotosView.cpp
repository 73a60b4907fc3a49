/*
 * Shows a list of pictures as a grid of square tiles and turns touches on them into callbacks. The
 * view stores the list and reloads; its Source then reads that same list for the item count and
 * the cells, and gives the layout the tile height. The layout works out frames by adding up column
 * bottoms in maxYdic, which it resets at the start of a full pass. Tile taps reach the view
 * through Source and badge taps through a closure, and the view decides by position whether an
 * item is a picture or the add tile at the end.
 */
#include "Class/Widget/YPPhotosView.h"

#include "Class/Category/UIViewExtension.h"
#include "Platform/Device/Environment.h"

#include <algorithm>

namespace kestro {

namespace {
constexpr int kBadgeTagBase = 2016;
const char* const kCellIdentifier = "CELL";
} // namespace

// ---- layout ----

ui::Size YPCollectionViewFlowLayout::collectionViewContentSize()
{
    // Reads the column bottoms left by the latest layout pass, so the height is 0 before the first
    // one.
    double tallest = 0;
    for (auto& [col, bottom] : maxYdic)
        tallest = std::max(tallest, bottom);
    return { 0, tallest };
}

std::vector<ui::CollectionViewLayoutAttributes> YPCollectionViewFlowLayout::layoutAttributesForElementsInRect(const ui::Rect&)
{
    // Each pass starts again from the top; without the reset, a second pass would stack the items
    // below the first pass's. The rect is ignored and all items are returned.
    for (int c = 0; c < colCount; ++c)
        maxYdic[std::to_string(c)] = 0;
    std::vector<ui::CollectionViewLayoutAttributes> all;
    int n = collectionView() ? collectionView()->numberOfItemsInSection(0) : 0;
    for (int i = 0; i < n; ++i)
        if (auto a = layoutAttributesForItemAtIndexPath({ 0, i }))
            all.push_back(*a);
    return all;
}

// Placing an item also moves its column's bottom down, so this is no plain query: the result
// depends on the calls before it, which have to come in item order after a reset.
std::optional<ui::CollectionViewLayoutAttributes> YPCollectionViewFlowLayout::layoutAttributesForItemAtIndexPath(const ui::IndexPath& ip)
{
    // Shortest column; ties keep the earlier candidate, starting with column 0. The map lists its
    // columns in text order, which is ascending for up to ten columns.
    std::string candidate = "0";
    for (auto& [col, bottom] : maxYdic)
        if (bottom < maxYdic[candidate])
            candidate = col;
    double frameWidth = collectionView() ? collectionView()->frame().width() : 0;
    // With a frame 375 wide, margins of 8 and two gaps of 8, a column is (375 - 16 - 16) / 3 =
    // 114.33 wide.
    double w = (frameWidth - sectionInset.left - sectionInset.right - (colCount - 1) * colMagrin) / colCount;
    double h = 0;
    // The delegate is held weakly; once it is gone, items get height 0.
    if (auto d = degelate.lock())
        h = d->YPwaterFlowLayout(*this, w, ip);
    double x = sectionInset.left + (w + colMagrin) * std::stoi(candidate);
    // With tiles 114.33 high, the first row sits at y 8 and ends at 122.33, so the fourth item
    // returns to column 0 at y 130.33.
    double y = static_cast<double>(static_cast<float>(maxYdic[candidate])) + rowMagrin;
    maxYdic[candidate] = y + h;
    auto attributes = ui::CollectionViewLayoutAttributes::forCell(ip);
    attributes.frame = { x, y, w, h };
    return attributes;
}

// ---- cell ----

YPCollectionViewCell::YPCollectionViewCell(ui::Rect frame)
    : ui::CollectionViewCell(frame)
{
    double s = YPPhotosView::thumbnailSide();
    m_imageView = ui::make<ui::ImageView>(ui::Rect { 0, 0, s, s });
    m_imageView->setBackgroundColor(ui::Color::white());
    // The badge is a child of the image view, so the image view must accept touches for the badge
    // to receive them.
    m_imageView->setUserInteractionEnabled(true);
    contentView()->addSubview(m_imageView);
    m_btn = ui::make<ui::Button>(ui::Rect { s - 20, 0, 20, 20 }, ui::ButtonType::Custom);
    m_btn->setBackgroundImage(ui::Image::named("shanchutupian"));
    m_imageView->addSubview(m_btn);
}

void YPCollectionViewCell::setCellWithImage(const ui::ImagePtr& image, bool hideBadge)
{
    double s = YPPhotosView::thumbnailSide();
    m_imageView->setImage(image);
    m_imageView->setFrame({ 0, top(m_imageView), s, imageHeightWithImage(image) });
    m_btn->setFrame({ right(m_imageView) - 20, 0, 20, 20 });
    // Set in both directions, because a reused cell may have shown the add tile before and a
    // picture now.
    m_btn->setHidden(hideBadge);
    setHeight(contentView(), s);
}

// The picture is ignored: a tile is square whatever its proportions.
double YPCollectionViewCell::imageHeightWithImage(const ui::ImagePtr&) { return YPPhotosView::thumbnailSide(); }

// ---- photos view ----

class YPPhotosView::Source : public ui::CollectionViewDataSource,
                             public ui::CollectionViewDelegate,
                             public YPwaterFlowLayoutDelegate {
public:
    // The view owns this object through m_source, so the way back is a plain reference; a shared
    // pointer would keep both alive for good.
    explicit Source(YPPhotosView& owner) : m_owner(owner) { }

    int collectionViewNumberOfItemsInSection(ui::CollectionView&, int) override
    {
        return static_cast<int>(m_owner.m_photoArray.size());
    }

    ui::CollectionViewCellPtr collectionViewCellForItemAtIndexPath(ui::CollectionView& cv, const ui::IndexPath& ip) override
    {
        auto cell = std::dynamic_pointer_cast<YPCollectionViewCell>(cv.dequeueReusableCellWithReuseIdentifier(kCellIdentifier, ip));
        if (!cell)
            return cv.dequeueReusableCellWithReuseIdentifier(kCellIdentifier, ip);
        const auto& photos = m_owner.m_photoArray;
        // The last item is the add tile and can't be deleted: of four items, rows 0 to 2 show the
        // badge and row 3 hides it.
        bool hide = photos.size() == 1 || ip.row == static_cast<int>(photos.size()) - 1;
        cell->setCellWithImage(photos[size_t(ip.row)], hide);
        auto badge = cell->btn();
        // The tag carries the row to deleteImageClick, which subtracts the base again: row 2
        // becomes 2018.
        badge->setTag(ip.row + kBadgeTagBase);
        // A reused badge still has its earlier target; left in place, one tap would run the
        // deletion twice.
        badge->removeAllTargets();
        YPPhotosView* owner = &m_owner;
        // The closure is stored in the button itself, so it takes a raw pointer; a shared one
        // would make the button own itself.
        ui::Button* b = badge.get();
        badge->addTarget([owner, b] { owner->deleteImageClick(*b); }, ui::TouchUpInside);
        return cell;
    }

    void collectionViewDidSelectItemAtIndexPath(ui::CollectionView& cv, const ui::IndexPath& ip) override
    {
        cv.deselectItemAtIndexPath(ip, false);
        m_owner.didSelectItem(ip.row);
    }

    double YPwaterFlowLayout(YPCollectionViewFlowLayout&, double, const ui::IndexPath&) override
    {
        return YPPhotosView::thumbnailSide();
    }

private:
    YPPhotosView& m_owner;
};

// The 32 is the layout's two side margins and two column gaps of 8, so a change to those defaults
// or to the three columns has to be made here too.
double YPPhotosView::thumbnailSide() { return (device::Environment::current().screenSize().width - 32) / 3; }

YPPhotosView::YPPhotosView(ui::Rect frame)
    : ui::View(frame)
    , m_source(std::make_shared<Source>(*this))
    , m_layout(std::make_shared<YPCollectionViewFlowLayout>())
{
    // The layout keeps only a weak pointer, so m_source is what holds the delegate alive.
    m_layout->degelate = m_source;
    m_collectionView = ui::make<ui::CollectionView>(bounds(), m_layout);
    m_collectionView->setDelegate(std::weak_ptr<ui::CollectionViewDelegate>(m_source));
    m_collectionView->setDataSource(m_source);
    m_collectionView->setBackgroundColor(ui::Color::white());
    m_collectionView->setScrollEnabled(false);
    m_collectionView->showsVerticalScrollIndicator = false;
    m_collectionView->registerClass<YPCollectionViewCell>(kCellIdentifier);
    addSubview(m_collectionView);
}

YPPhotosView::~YPPhotosView() = default;

void YPPhotosView::setYPPhotosView(std::vector<ui::ImagePtr> photos)
{
    m_photoArray = std::move(photos);
    m_collectionView->reloadData();
}

void YPPhotosView::didSelectItem(int row)
{
    int n = static_cast<int>(m_photoArray.size());
    if (n == 1) {
        if (clickChooseView)
            clickChooseView();
        return;
    }
    // With four items, a tap on row 1 passes 1 and the first three pictures; row 3 asks for the
    // picker instead. Leaving out the add tile at the end keeps the index valid for the list
    // passed along.
    if (row < n - 1 && clicklookImage)
        clicklookImage(row, std::vector<ui::ImagePtr>(m_photoArray.begin(), m_photoArray.end() - 1));
    if (n > 1 && row == n - 1 && clickChooseView)
        clickChooseView();
}

void YPPhotosView::deleteImageClick(const ui::Button& badge)
{
    int index = badge.tag() - kBadgeTagBase;
    // Guards the erase below against a tag that doesn't match an item in the current list.
    if (index < 0 || index >= static_cast<int>(m_photoArray.size()))
        return;
    auto photos = m_photoArray;
    photos.erase(photos.begin() + index);
    m_photoArray = std::move(photos);
    m_collectionView->reloadData();
    // Called after the erase, so the index is the position the picture had before: deleting B from
    // A, B, C and the add tile passes 1, while photoArray already holds A, C and the add tile.
    if (clickcloseImage)
        clickcloseImage(index);
}

} // namespace kestro
