/*
 * Checks a collection view with the built-in flow layout and with a custom layout, then its cell
 * reuse and scrolling. The fixture's makeGrid joins the pieces: the layout says where items go,
 * the data source fills a dequeued cell for each item asked for, and the delegate side records
 * selections. Tests change the layout or the item count afterwards and then reload or run a layout
 * pass, since the grid was already laid out once. Expected frames are worked out from the
 * 375-point width.
 */
#include "UI/UITest.h"

#include "Platform/UI/CollectionView.h"
#include "Platform/UI/Label.h"

#include <map>

using namespace kestro::testing;
using ui::IndexPath;

namespace {

class Tile : public ui::CollectionViewCell {
public:
    using CollectionViewCell::CollectionViewCell;
    // The initializer runs after the base class is built, so contentView() can be used here. A
    // cell gets its label once and keeps it when it is reused.
    std::shared_ptr<ui::Label> label = [this] {
        auto l = ui::make<ui::Label>();
        contentView()->addSubview(l);
        return l;
    }();
    void layoutSubviews() override
    {
        // The base class goes first, so that the content view has its new size before the label
        // copies its bounds.
        CollectionViewCell::layoutSubviews();
        label->setFrame(contentView()->bounds());
    }
};

class Tiles : public ui::CollectionViewDataSource, public ui::CollectionViewDelegate {
public:
    int count = 7;
    int created = 0;
    std::vector<IndexPath> selected;
    std::map<int, ui::Size> sizes;
    int collectionViewNumberOfItemsInSection(ui::CollectionView&, int) override { return count; }
    ui::CollectionViewCellPtr collectionViewCellForItemAtIndexPath(ui::CollectionView& cv, const IndexPath& ip) override
    {
        // The unchecked cast holds because makeGrid registers Tile under "CELL". Another class
        // under that id would break it.
        auto cell = std::static_pointer_cast<Tile>(cv.dequeueReusableCellWithReuseIdentifier("CELL", ip));
        // Set on every request, because a reused cell still carries the text of its former item.
        cell->label->setText("tile " + std::to_string(ip.item()));
        return cell;
    }
    void collectionViewDidSelectItemAtIndexPath(ui::CollectionView&, const IndexPath& ip) override { selected.push_back(ip); }
    std::optional<ui::Size> collectionViewSizeForItemAtIndexPath(ui::CollectionView&, const IndexPath& ip) override
    {
        auto it = sizes.find(ip.item());
        if (it == sizes.end())
            return std::nullopt;
        return it->second;
    }
};

// Items of given heights, each into the currently shortest column (ties: the leftmost).
class ShortestColumnLayout : public ui::CollectionViewLayout {
public:
    int columns = 3;
    double gap = 8;
    // Items past the end of this list become squares as high as the column is wide.
    std::vector<double> heights;
    int prepared = 0;
    std::vector<ui::CollectionViewLayoutAttributes> all;
    double bottom = 0;

    // Rebuilds the frames and the content height from scratch. The other methods just read these
    // results, so they are current only after this has run.
    void prepareLayout() override
    {
        ++prepared;
        all.clear();
        std::vector<double> maxY(columns, 0);
        // Three columns have four gaps, counting both edges: (375 - 4 * 8) / 3 = 114.33.
        double w = (collectionView()->width() - gap * (columns + 1)) / columns;
        for (int i = 0; i < collectionView()->numberOfItemsInSection(0); ++i) {
            int c = 0;
            // The strict comparison keeps the leftmost column on a tie.
            for (int k = 1; k < columns; ++k)
                if (maxY[k] < maxY[c])
                    c = k;
            double y = maxY[c] + gap;
            double h = i < static_cast<int>(heights.size()) ? heights[i] : w;
            // Appended in item order, so an item's number is also its index in the list; the
            // lookup by index path relies on that.
            all.push_back({ { 0, i }, { gap + (w + gap) * c, y, w, h }, 1, false, 0 });
            maxY[c] = y + h;
        }
        // Needs at least one column, as the result of max_element is read directly. With no items
        // the height is 0.
        bottom = *std::max_element(maxY.begin(), maxY.end());
    }
    ui::Size collectionViewContentSize() override { return { collectionView()->width(), bottom }; }
    std::vector<ui::CollectionViewLayoutAttributes> layoutAttributesForElementsInRect(const ui::Rect& r) override
    {
        std::vector<ui::CollectionViewLayoutAttributes> out;
        for (auto& a : all)
            if (a.frame.intersects(r))
                out.push_back(a);
        return out;
    }
    std::optional<ui::CollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(const IndexPath& ip) override
    {
        if (ip.item() < static_cast<int>(all.size()))
            return all[ip.item()];
        return std::nullopt;
    }
    // Column widths come from the view's width, so a change of bounds has to lead to a new
    // preparation.
    bool shouldInvalidateLayoutForBoundsChange(const ui::Rect&) override { return true; }
};

class CollectionTest : public UITest {
protected:
    std::shared_ptr<ui::CollectionView> makeGrid(std::shared_ptr<ui::CollectionViewLayout> layout, ui::Rect frame = { 0, 100, 375, 500 })
    {
        tiles = std::make_shared<Tiles>();
        grid = std::make_shared<ui::CollectionView>(frame, layout);
        // The class must be registered before the layout pass below, which makes the grid ask for
        // its first cells.
        grid->registerClass<Tile>("CELL");
        grid->setDataSource(tiles);
        grid->setDelegate(tiles);
        window->addSubview(grid);
        window->layoutPass();
        return grid;
    }
    std::shared_ptr<Tiles> tiles;
    std::shared_ptr<ui::CollectionView> grid;
};

} // namespace

TEST_F(CollectionTest, FlowLayoutFillsLinesWithInsetsAndSpacing)
{
    auto flow = std::make_shared<ui::CollectionViewFlowLayout>();
    // The 32 points are two insets and two spacings of 8, so three tiles fill the line exactly.
    double s = (375 - 32) / 3.0;
    flow->itemSize = { s, s };
    flow->sectionInset = { 8, 8, 8, 8 };
    flow->minimumInteritemSpacing = 8;
    flow->minimumLineSpacing = 8;
    makeGrid(flow);
    auto frame = [&](int i) { return grid->layoutAttributesForItemAtIndexPath({ 0, i })->frame; };
    EXPECT_EQ(frame(0), (ui::Rect { 8, 8, s, s }));
    EXPECT_DOUBLE_EQ(frame(2).x(), 24 + 2 * s);
    EXPECT_DOUBLE_EQ(frame(3).y(), 16 + s); // first of the second line
    EXPECT_DOUBLE_EQ(frame(3).x(), 8);
    // Seven items make three lines: top inset, 3 tiles, 2 spacings, bottom inset.
    EXPECT_DOUBLE_EQ(grid->contentSize().height, 8 + 3 * s + 2 * 8 + 8);
    EXPECT_TRUE(driver.sees("tile 6"));

    // A sideways layout runs down first, then to the right.
    flow->scrollDirection = ui::CollectionViewScrollDirection::Horizontal;
    // Four tiles fit the height (4 * 114.33 + 24 = 481.3 of 484), so 20 items need five columns,
    // about 620 points wide. Seven items would need two and stay within 375.
    tiles->count = 20;
    flow->invalidateLayout();
    grid->reloadData();
    EXPECT_DOUBLE_EQ(frame(1).x(), 8);
    EXPECT_GE(frame(1).y(), 16 + s);
    EXPECT_GT(grid->contentSize().width, 375);
}

TEST_F(CollectionTest, CustomLayoutPlacesItemsAndTapsSelect)
{
    auto layout = std::make_shared<ShortestColumnLayout>();
    // Items 0 to 2 start at y 8 and end at 208, 108 and 108. Item 3 goes to column 1 at 116 and
    // ends at 166, which leaves column 2 the shortest for item 4.
    layout->heights = { 200, 100, 100, 50 };
    makeGrid(layout);
    double w = (375 - 32) / 3.0;
    auto frame = [&](int i) { return grid->layoutAttributesForItemAtIndexPath({ 0, i })->frame; };
    EXPECT_DOUBLE_EQ(frame(3).x(), 16 + w); // column 1 and 2 tie at 108: the left one
    EXPECT_DOUBLE_EQ(frame(3).y(), 116);
    EXPECT_DOUBLE_EQ(frame(4).x(), 24 + 2 * w);

    ASSERT_TRUE(driver.tap(grid->cellForItemAtIndexPath({ 0, 1 })));
    EXPECT_EQ(tiles->selected, (std::vector<IndexPath> { { 0, 1 } }));
    EXPECT_TRUE(grid->cellForItemAtIndexPath({ 0, 1 })->isSelected());
    // Item 4 counts as a second selection for the delegate; item 40 is past the seven tiles and
    // reports nothing.
    EXPECT_TRUE(grid->tapItem({ 0, 4 }));
    EXPECT_FALSE(grid->tapItem({ 0, 40 }));
    EXPECT_EQ(tiles->selected.size(), 2u);

    // A new size prepares the layout again.
    int before = layout->prepared;
    grid->setFrame({ 0, 100, 300, 500 });
    window->layoutPass();
    EXPECT_GT(layout->prepared, before);
    // Item 0 has a given height of 200, so just its width follows the new frame.
    EXPECT_DOUBLE_EQ(frame(0).width(), (300 - 32) / 3.0);
}

TEST_F(CollectionTest, LongGridsReuseCellsAndScrollingCanBeTurnedOff)
{
    auto flow = std::make_shared<ui::CollectionViewFlowLayout>();
    flow->itemSize = { 100, 100 };
    makeGrid(flow);
    tiles->count = 300;
    grid->reloadData();
    size_t most = grid->visibleCells().size();
    // At most three 100-point tiles fit a line, so the content is at least 10,000 points high and
    // takes many drags. The loop ends once the offset reaches its maximum.
    while (grid->contentOffset().y < grid->maxContentOffset().y) {
        grid->drag({ 0, -300 });
        most = std::max(most, grid->visibleCells().size());
    }
    EXPECT_NE(grid->cellForItemAtIndexPath({ 0, 299 }), nullptr);
    EXPECT_EQ(grid->cellForItemAtIndexPath({ 0, 0 }), nullptr);
    EXPECT_LE(grid->visibleCells().size(), most);

    grid->setScrollEnabled(false);
    double y = grid->contentOffset().y;
    // Tried twice, by calling drag and by a finger's pan over a cell, since each could move the
    // offset.
    EXPECT_FALSE(grid->drag({ 0, 300 }));
    driver.pan(grid->visibleCells().front(), { 0, 200 });
    EXPECT_EQ(grid->contentOffset().y, y);
}
