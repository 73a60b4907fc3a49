/*
 * Declares the collection view, its cell and the two interfaces it calls. The data source supplies
 * counts and cells, the delegate answers layout questions and hears about taps, and the layout
 * turns both into frames. The view holds its data source and delegate weakly, so their owner must
 * keep them alive, while the layout is shared. Register a factory or class for each identifier
 * before cells are dequeued with it.
 */
#pragma once
// A collection view: items of sections placed by a layout (see CollectionViewLayout.h). As with
// tables, only items in view have cells, reused by identifier; a tap on an item tells the delegate.

#include "Platform/UI/CollectionViewLayout.h"
#include "Platform/UI/IndexPath.h"
#include "Platform/UI/ScrollView.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ui {

class CollectionView;

// One item's view. Put an item's own subviews into contentView(), which fills the cell and lies in
// front of both backgrounds.
class CollectionViewCell : public View {
public:
    explicit CollectionViewCell(Rect frame = {});
    const std::shared_ptr<View>& contentView() const { return m_contentView; }
    const std::string& reuseIdentifier() const { return m_reuseIdentifier; }
    void setReuseIdentifier(std::string id) { m_reuseIdentifier = std::move(id); }
    void setBackgroundView(std::shared_ptr<View> view);
    const std::shared_ptr<View>& backgroundView() const { return m_backgroundView; }
    void setSelectedBackgroundView(std::shared_ptr<View> view);
    bool isSelected() const { return m_selected; }
    // An override should call this one, which shows or hides the selected background.
    virtual void setSelected(bool selected);
    bool isHighlighted() const { return m_highlighted; }
    virtual void setHighlighted(bool highlighted) { m_highlighted = highlighted; }
    // Called when a cell leaves the pool for another item; override it to drop what the previous
    // item left behind.
    virtual void prepareForReuse() { }

    void layoutSubviews() override;
    std::string dumpKind() const override { return "item"; }
    bool isInteractive() const override { return true; }

private:
    std::shared_ptr<View> m_contentView;
    std::shared_ptr<View> m_backgroundView;
    std::shared_ptr<View> m_selectedBackgroundView;
    std::string m_reuseIdentifier;
    bool m_selected = false;
    bool m_highlighted = false;
};

using CollectionViewCellPtr = std::shared_ptr<CollectionViewCell>;

class CollectionViewDataSource {
public:
    virtual ~CollectionViewDataSource() = default;
    virtual int numberOfSectionsInCollectionView(CollectionView&) { return 1; }
    // The answer is kept until the next reload, so call reloadData() or one of the item methods
    // after the data changes.
    virtual int collectionViewNumberOfItemsInSection(CollectionView&, int section) = 0;
    // Called only when an item without a cell comes into view. A null result is replaced with a
    // blank cell.
    virtual CollectionViewCellPtr collectionViewCellForItemAtIndexPath(CollectionView&, const IndexPath&) = 0;
};

class CollectionViewDelegate : public ScrollViewDelegate {
public:
    // Asked for every tap while selection is allowed, including one that would deselect an item in
    // multiple selection.
    virtual bool collectionViewShouldSelectItemAtIndexPath(CollectionView&, const IndexPath&) { return true; }
    virtual void collectionViewDidSelectItemAtIndexPath(CollectionView&, const IndexPath&) { }
    virtual void collectionViewDidDeselectItemAtIndexPath(CollectionView&, const IndexPath&) { }
    // Called after the cell's selected state is set, but before it has its new frame or is added
    // to the view.
    virtual void collectionViewWillDisplayCell(CollectionView&, CollectionViewCell&, const IndexPath&) { }
    // Flow layout questions; nothing: the layout's own value.
    virtual std::optional<Size> collectionViewSizeForItemAtIndexPath(CollectionView&, const IndexPath&) { return std::nullopt; }
    virtual std::optional<EdgeInsets> collectionViewInsetForSectionAtIndex(CollectionView&, int) { return std::nullopt; }
    virtual std::optional<double> collectionViewMinimumLineSpacingForSectionAtIndex(CollectionView&, int) { return std::nullopt; }
    virtual std::optional<double> collectionViewMinimumInteritemSpacingForSectionAtIndex(CollectionView&, int) { return std::nullopt; }
};

// Must be owned by a shared_ptr, because laying out and reloading call shared_from_this().
class CollectionView : public ScrollView {
public:
    CollectionView(Rect frame, std::shared_ptr<CollectionViewLayout> layout);
    ~CollectionView() override;

    const std::shared_ptr<CollectionViewLayout>& collectionViewLayout() const { return m_layout; }
    void setCollectionViewLayout(std::shared_ptr<CollectionViewLayout> layout);

    void setDataSource(std::weak_ptr<CollectionViewDataSource> ds);
    std::shared_ptr<CollectionViewDataSource> dataSource() const { return m_dataSource.lock(); }
    void setDelegate(std::weak_ptr<CollectionViewDelegate> d);
    std::shared_ptr<CollectionViewDelegate> collectionDelegate() const { return m_collectionDelegate.lock(); }

    using CellFactory = std::function<CollectionViewCellPtr()>;
    void registerCellFactory(const std::string& identifier, CellFactory factory);
    template<typename T>
    void registerClass(const std::string& identifier)
    {
        // T needs a constructor that takes a Rect. The empty one is a placeholder; the real frame
        // is set when the cell is placed.
        registerCellFactory(identifier, [] { return std::make_shared<T>(Rect {}); });
    }
    // A pooled cell or a new one of the registered class (a plain cell with a logged error otherwise).
    CollectionViewCellPtr dequeueReusableCellWithReuseIdentifier(const std::string& identifier, const IndexPath& ip);

    void reloadData();
    void reloadItemsAtIndexPaths(const std::vector<IndexPath>& paths);
    void insertItemsAtIndexPaths(const std::vector<IndexPath>& paths);
    void deleteItemsAtIndexPaths(const std::vector<IndexPath>& paths);
    void performBatchUpdates(const std::function<void()>& updates, std::function<void(bool)> completion = {});
    int numberOfSections();
    int numberOfItemsInSection(int section);

    CollectionViewCellPtr cellForItemAtIndexPath(const IndexPath& ip);
    std::vector<CollectionViewCellPtr> visibleCells();
    std::vector<IndexPath> indexPathsForVisibleItems();
    std::optional<IndexPath> indexPathForCell(const CollectionViewCell& cell);
    // `point` in content coordinates.
    std::optional<IndexPath> indexPathForItemAtPoint(Point point);
    std::optional<CollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(const IndexPath& ip);

    bool allowsSelection = true;
    bool allowsMultipleSelection = false;
    void selectItemAtIndexPath(const IndexPath& ip, bool animated);
    void deselectItemAtIndexPath(const IndexPath& ip, bool animated);
    // Sorted by index path, not by the order of selection.
    std::vector<IndexPath> indexPathsForSelectedItems() const { return { m_selected.begin(), m_selected.end() }; }
    void scrollToItemAtIndexPath(const IndexPath& ip, bool animated);

    // A person taps an item (scrolled into view first); false when it does not exist.
    bool tapItem(const IndexPath& ip);

    void layoutSubviews() override;
    void touchesEnded(const Touch& touch) override;

protected:
    void contentOffsetDidChange() override;
    void boundsSizeChanged() override;

private:
    void relayout();
    void updateVisibleCells();
    void userSelect(const IndexPath& ip);

    // Not null once constructed: setting a null layout installs a flow layout instead.
    std::shared_ptr<CollectionViewLayout> m_layout;
    std::weak_ptr<CollectionViewDataSource> m_dataSource;
    // Kept beside the base class's delegate, which is the same object seen only as a
    // ScrollViewDelegate.
    std::weak_ptr<CollectionViewDelegate> m_collectionDelegate;
    std::map<std::string, CellFactory> m_factories;
    // Cells out of view, by reuse identifier. A cell is either here or in m_visible, not in both.
    std::map<std::string, std::vector<CollectionViewCellPtr>> m_pool;
    std::map<IndexPath, CollectionViewCellPtr> m_visible;
    // Items per section, valid only while m_loaded is true.
    std::vector<int> m_counts;
    // May hold items that have no cell at the moment.
    std::set<IndexPath> m_selected;
    bool m_loaded = false;
    bool m_updating = false;
    // Above 0 inside performBatchUpdates(), where the item methods leave the reload to it.
    int m_batchDepth = 0;
};

} // namespace ui
