// Touches inside content that has been scrolled: a tap or a long press must land on what the finger
// is over, in a table, a collection, a plain scroll view and a column of web views alike, also on an
// item that the scroll has left half hidden under the edge.

#include "UI/UITest.h"

#include "Platform/UI/CollectionView.h"
#include "Platform/UI/CollectionViewLayout.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/TableView.h"
#include "Platform/UI/WebView.h"
#include "Platform/UI/Window.h"

#include <functional>

using namespace kestro::testing;

namespace {

constexpr int kScrolledItems = 40;
constexpr double kItemHeight = 44;
const ui::Rect kListFrame { 0, 100, 375, 440 };

std::string itemText(int i)
{
    return "item " + std::to_string(i);
}

class ScrolledRows : public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    std::vector<int> selected;
    int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return kScrolledItems; }
    ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tv, const ui::IndexPath& ip) override
    {
        auto cell = tv.dequeueReusableCellWithIdentifier("row");
        if (!cell)
            cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "row");
        cell->textLabel()->setText(itemText(ip.row));
        return cell;
    }
    double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return kItemHeight; }
    void tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override { selected.push_back(ip.row); }
};

class ScrolledTile : public ui::CollectionViewCell {
public:
    using CollectionViewCell::CollectionViewCell;
    std::shared_ptr<ui::Label> label = [this] {
        auto l = ui::make<ui::Label>();
        contentView()->addSubview(l);
        return l;
    }();
    void layoutSubviews() override
    {
        CollectionViewCell::layoutSubviews();
        label->setFrame(contentView()->bounds());
    }
};

class ScrolledTiles : public ui::CollectionViewDataSource, public ui::CollectionViewDelegate {
public:
    std::vector<int> selected;
    int collectionViewNumberOfItemsInSection(ui::CollectionView&, int) override { return kScrolledItems; }
    ui::CollectionViewCellPtr collectionViewCellForItemAtIndexPath(ui::CollectionView& cv, const ui::IndexPath& ip) override
    {
        auto cell = std::static_pointer_cast<ScrolledTile>(cv.dequeueReusableCellWithReuseIdentifier("tile", ip));
        cell->label->setText(itemText(ip.item()));
        return cell;
    }
    void collectionViewDidSelectItemAtIndexPath(ui::CollectionView&, const ui::IndexPath& ip) override { selected.push_back(ip.item()); }
};

// One kind of scrolled content: the container, which item lies under a point of the container's
// own coordinates, and which item the container itself took a tap for (-1: none of its own).
struct ScrolledContent {
    std::shared_ptr<ui::ScrollView> container;
    std::function<int(ui::Point)> itemAt;
    std::function<int()> selectedByTap;
    std::shared_ptr<void> keep;
};

// Items stacked in a plain scroll view, each found by its frame.
template<typename Item>
ScrolledContent stacked(std::function<std::shared_ptr<Item>(int)> make)
{
    auto scroll = std::make_shared<ui::ScrollView>(kListFrame);
    for (int i = 0; i < kScrolledItems; ++i) {
        auto item = make(i);
        item->setFrame({ 0, i * kItemHeight, kListFrame.width(), kItemHeight });
        scroll->addSubview(item);
    }
    scroll->setContentSize({ kListFrame.width(), kScrolledItems * kItemHeight });
    auto weak = std::weak_ptr<ui::ScrollView>(scroll);
    return { scroll,
        [weak](ui::Point p) {
            auto s = weak.lock();
            for (auto& v : s->subviews())
                if (v->frame().contains(p))
                    return static_cast<int>(v->frame().y() / kItemHeight);
            return -1;
        },
        [] { return -1; }, nullptr };
}

ScrolledContent makeContent(const std::string& kind)
{
    if (kind == "table") {
        auto rows = std::make_shared<ScrolledRows>();
        auto table = std::make_shared<ui::TableView>(kListFrame);
        table->setDataSource(rows);
        table->setDelegate(rows);
        auto weak = std::weak_ptr<ui::TableView>(table);
        return { table,
            [weak](ui::Point p) {
                auto ip = weak.lock()->indexPathForRowAtPoint(p);
                return ip ? ip->row : -1;
            },
            [rows] { return rows->selected.empty() ? -1 : rows->selected.back(); }, rows };
    }
    if (kind == "collection") {
        auto tiles = std::make_shared<ScrolledTiles>();
        auto flow = std::make_shared<ui::CollectionViewFlowLayout>();
        flow->itemSize = { kListFrame.width(), kItemHeight };
        flow->minimumLineSpacing = 0;
        auto grid = std::make_shared<ui::CollectionView>(kListFrame, flow);
        grid->registerClass<ScrolledTile>("tile");
        grid->setDataSource(tiles);
        grid->setDelegate(tiles);
        auto weak = std::weak_ptr<ui::CollectionView>(grid);
        return { grid,
            [weak](ui::Point p) {
                auto ip = weak.lock()->indexPathForItemAtPoint(p);
                return ip ? ip->item() : -1;
            },
            [tiles] { return tiles->selected.empty() ? -1 : tiles->selected.back(); }, tiles };
    }
    if (kind == "scroll view")
        return stacked<ui::Label>([](int i) {
            auto label = ui::make<ui::Label>();
            label->setText(itemText(i));
            return label;
        });
    return stacked<ui::WebView>([](int i) {
        auto page = ui::make<ui::WebView>();
        page->loadHTMLString("<p>" + itemText(i) + "</p>");
        return page;
    });
}

class ScrolledTouchTest : public UITest { };

} // namespace

TEST_F(ScrolledTouchTest, TapsAndLongPressesLandOnTheItemUnderTheFingerAfterScrolling)
{
    for (std::string kind : { "table", "collection", "scroll view", "web view" }) {
        SCOPED_TRACE(kind);
        window->removeAllSubviews();
        auto content = makeContent(kind);
        auto list = content.container;
        std::vector<int> pressed, tapped;
        // The list owns its recognizers, so their handlers reach it by a plain pointer: a shared one
        // would keep the list and everything in it alive for good.
        ui::View* listView = list.get();
        auto press = std::make_shared<ui::LongPressGestureRecognizer>([&, listView](ui::GestureRecognizer& g) {
            if (g.state() == ui::GestureState::Began)
                pressed.push_back(content.itemAt(g.locationInView(listView)));
        });
        list->addGestureRecognizer(press);
        auto tap = std::make_shared<ui::TapGestureRecognizer>([&, listView](ui::GestureRecognizer& g) {
            tapped.push_back(content.itemAt(g.locationInView(listView)));
        });
        tap->cancelsTouchesInView = false;
        list->addGestureRecognizer(tap);
        window->addSubview(list);
        // A bar above the list, as a screen's navigation bar is.
        window->addSubview(ui::make<ui::View>(ui::Rect { 0, 0, 375, 100 }));
        driver.idle();
        window->layoutPass();

        // A person drags the list up until item 20 shows only its lower 10 points.
        double target = 20 * kItemHeight + kItemHeight - 10;
        driver.scroll(list, { 0, target });
        ASSERT_DOUBLE_EQ(list->contentOffset().y, target);

        ASSERT_TRUE(driver.longPress(ui::Query::text(itemText(25))));
        ASSERT_TRUE(driver.tap(itemText(25)));
        EXPECT_EQ(pressed, (std::vector<int> { 25 }));
        EXPECT_EQ(tapped, (std::vector<int> { 25 }));
        if (kind == "table" || kind == "collection") {
            EXPECT_EQ(content.selectedByTap(), 25) << "the list's own selection";
        }

        // The half-hidden item is pressed on the part that shows, not under the bar.
        ASSERT_TRUE(driver.longPress(ui::Query::text(itemText(20))));
        ASSERT_TRUE(driver.tap(itemText(20)));
        EXPECT_EQ(pressed, (std::vector<int> { 25, 20 }));
        EXPECT_EQ(tapped, (std::vector<int> { 25, 20 }));
    }
}
