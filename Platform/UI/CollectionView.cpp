/*
 * Keeps a set of live cells in step with what the layout places inside the visible bounds. A
 * layout pass loads the counts from the data source, prepares the layout, sets the content size
 * and then adds, moves or removes cells; scrolling normally repeats only the last step. Cells that
 * leave view wait in a pool by reuse identifier. Changes to the data lead to a full reload, and
 * selection is held by index path, so it outlives the cells that show it.
 */
#include "Platform/UI/CollectionView.h"

#include "Platform/Core/Log.h"

namespace ui {

CollectionViewCell::CollectionViewCell(Rect frame)
    : View(frame)
{
    m_contentView = make<View>(bounds());
    m_contentView->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    addSubview(m_contentView);
}

void CollectionViewCell::setBackgroundView(std::shared_ptr<View> view)
{
    if (m_backgroundView)
        m_backgroundView->removeFromSuperview();
    m_backgroundView = std::move(view);
    // Subviews run from back to front: background, selected background, content. Inserting at 0
    // keeps that order even when the selected background was set first.
    if (m_backgroundView)
        insertSubview(m_backgroundView, 0);
    setNeedsLayout();
}

void CollectionViewCell::setSelectedBackgroundView(std::shared_ptr<View> view)
{
    if (m_selectedBackgroundView)
        m_selectedBackgroundView->removeFromSuperview();
    m_selectedBackgroundView = std::move(view);
    if (m_selectedBackgroundView) {
        // The view may arrive while the cell is already selected, so it takes over the current
        // state.
        m_selectedBackgroundView->setHidden(!m_selected);
        insertSubview(m_selectedBackgroundView, m_backgroundView ? 1 : 0);
    }
    setNeedsLayout();
}

void CollectionViewCell::setSelected(bool selected)
{
    m_selected = selected;
    if (m_selectedBackgroundView)
        m_selectedBackgroundView->setHidden(!selected);
}

// A subclass that overrides this should call it, as nothing else here sizes the two backgrounds.
void CollectionViewCell::layoutSubviews()
{
    m_contentView->setFrame(bounds());
    if (m_backgroundView)
        m_backgroundView->setFrame(bounds());
    if (m_selectedBackgroundView)
        m_selectedBackgroundView->setFrame(bounds());
}

CollectionView::CollectionView(Rect frame, std::shared_ptr<CollectionViewLayout> layout)
    : ScrollView(frame)
{
    setCollectionViewLayout(std::move(layout));
}

CollectionView::~CollectionView()
{
    // The layout is shared and may outlive this view, so its plain pointer back is cleared.
    if (m_layout)
        m_layout->setCollectionView(nullptr);
}

void CollectionView::setCollectionViewLayout(std::shared_ptr<CollectionViewLayout> layout)
{
    if (m_layout)
        m_layout->setCollectionView(nullptr);
    m_layout = layout ? std::move(layout) : std::make_shared<CollectionViewFlowLayout>();
    m_layout->setCollectionView(this);
    // m_loaded is false during construction, so relayout(), which ends in shared_from_this(), is
    // not reached before a shared_ptr owns the view.
    if (m_loaded)
        relayout();
}

void CollectionView::setDataSource(std::weak_ptr<CollectionViewDataSource> ds)
{
    m_dataSource = std::move(ds);
    m_loaded = false;
    setNeedsLayout();
}

void CollectionView::setDelegate(std::weak_ptr<CollectionViewDelegate> d)
{
    auto locked = d.lock();
    ScrollView::setDelegate(std::weak_ptr<ScrollViewDelegate>(std::static_pointer_cast<ScrollViewDelegate>(locked)));
    m_collectionDelegate = std::move(d);
    // Forces a recount, which also invalidates the layout: the flow layout takes sizes, insets and
    // spacing from the delegate.
    m_loaded = false;
    setNeedsLayout();
}

void CollectionView::registerCellFactory(const std::string& identifier, CellFactory factory)
{
    m_factories[identifier] = std::move(factory);
}

CollectionViewCellPtr CollectionView::dequeueReusableCellWithReuseIdentifier(const std::string& identifier, const IndexPath& ip)
{
    (void)ip;
    auto& pool = m_pool[identifier];
    if (!pool.empty()) {
        auto cell = pool.back();
        pool.pop_back();
        // The state is cleared before prepareForReuse(), so an override sees a cell that is
        // neither selected nor highlighted.
        cell->setSelected(false);
        cell->setHighlighted(false);
        cell->prepareForReuse();
        return cell;
    }
    CollectionViewCellPtr cell;
    if (auto it = m_factories.find(identifier); it != m_factories.end() && it->second)
        cell = it->second();
    if (!cell) {
        core::log::error("ui", "no collection cell class registered for the reuse identifier \"" + identifier + "\"");
        cell = std::make_shared<CollectionViewCell>();
    }
    // The identifier names the pool the cell goes to once it leaves view, so it must match the one
    // asked for here.
    cell->setReuseIdentifier(identifier);
    return cell;
}

// Loads lazily: the data source is asked once, and its answers are kept until m_loaded is cleared.
// Negative counts become 0, and no data source means no sections.
int CollectionView::numberOfSections()
{
    if (!m_loaded) {
        auto ds = dataSource();
        int n = ds ? std::max(0, ds->numberOfSectionsInCollectionView(*this)) : 0;
        m_counts.assign(n, 0);
        for (int s = 0; s < n; ++s)
            m_counts[s] = std::max(0, ds->collectionViewNumberOfItemsInSection(*this, s));
        m_loaded = true;
        m_layout->invalidateLayout();
    }
    return static_cast<int>(m_counts.size());
}

int CollectionView::numberOfItemsInSection(int section)
{
    int n = numberOfSections();
    // An unknown section has 0 items, so callers that compare a row with this count reject bad
    // sections too.
    return section >= 0 && section < n ? m_counts[section] : 0;
}

void CollectionView::relayout()
{
    // Comes first because loading the counts invalidates the layout; done after prepareIfNeeded(),
    // it would throw that work away.
    numberOfSections();
    m_layout->prepareIfNeeded();
    setContentSize(m_layout->collectionViewContentSize());
    updateVisibleCells();
}

void CollectionView::reloadData()
{
    // Holds the view while data source and delegate callbacks run, as one of them may drop the
    // last outside reference.
    auto keep = shared_from_this();
    for (auto& [ip, cell] : m_visible) {
        cell->removeFromSuperview();
        m_pool[cell->reuseIdentifier()].push_back(cell);
    }
    m_visible.clear();
    // Selection is lost on reload, since the same index path may now mean another item.
    m_selected.clear();
    m_loaded = false;
    m_layout->invalidateLayout();
    relayout();
}

void CollectionView::reloadItemsAtIndexPaths(const std::vector<IndexPath>&)
{
    // The paths are not used: outside a batch the whole view reloads, and inside one
    // performBatchUpdates() does it at the end. The data source must already hold the new data
    // when the reload runs.
    if (m_batchDepth == 0)
        reloadData();
}

void CollectionView::insertItemsAtIndexPaths(const std::vector<IndexPath>&)
{
    if (m_batchDepth == 0)
        reloadData();
}

void CollectionView::deleteItemsAtIndexPaths(const std::vector<IndexPath>&)
{
    if (m_batchDepth == 0)
        reloadData();
}

void CollectionView::performBatchUpdates(const std::function<void()>& updates, std::function<void(bool)> completion)
{
    ++m_batchDepth;
    if (updates)
        updates();
    --m_batchDepth;
    // One reload covers the calls made in the block. It runs before the completion, which is
    // called before this method returns.
    reloadData();
    if (completion)
        completion(true);
}

void CollectionView::updateVisibleCells()
{
    // A callback below can lead back here; the nested call returns at once, so two passes do not
    // interleave.
    if (m_updating)
        return;
    m_updating = true;
    auto keep = shared_from_this();
    Rect visible = bounds();
    std::map<IndexPath, CollectionViewLayoutAttributes> wanted;
    // A layout may return more than was asked for, so hidden items, items out of view and rows
    // past the count are dropped here.
    for (auto& a : m_layout->layoutAttributesForElementsInRect(visible))
        if (!a.hidden && a.frame.intersects(visible) && a.indexPath.row < numberOfItemsInSection(a.indexPath.section))
            wanted[a.indexPath] = a;
    // Cells out of view are pooled before new ones are requested, so the data source can reuse
    // them in this same pass.
    for (auto it = m_visible.begin(); it != m_visible.end();) {
        if (!wanted.count(it->first)) {
            it->second->removeFromSuperview();
            m_pool[it->second->reuseIdentifier()].push_back(it->second);
            it = m_visible.erase(it);
        } else {
            ++it;
        }
    }
    auto ds = dataSource();
    auto del = collectionDelegate();
    for (auto& [ip, a] : wanted) {
        auto found = m_visible.find(ip);
        CollectionViewCellPtr cell;
        if (found != m_visible.end()) {
            cell = found->second;
        } else {
            // Leaves only the loop, so that m_updating is still cleared below.
            if (!ds)
                break;
            cell = ds->collectionViewCellForItemAtIndexPath(*this, ip);
            if (!cell)
                cell = std::make_shared<CollectionViewCell>();
            // Restores the selection of an item that was scrolled away and has come back with
            // another cell.
            cell->setSelected(m_selected.count(ip) > 0);
            if (del)
                del->collectionViewWillDisplayCell(*this, *cell, ip);
            m_visible[ip] = cell;
            addSubview(cell);
        }
        cell->setFrame(a.frame);
        cell->setAlpha(a.alpha);
        cell->layoutIfNeeded();
    }
    m_updating = false;
}

CollectionViewCellPtr CollectionView::cellForItemAtIndexPath(const IndexPath& ip)
{
    auto it = m_visible.find(ip);
    return it == m_visible.end() ? nullptr : it->second;
}

std::vector<CollectionViewCellPtr> CollectionView::visibleCells()
{
    std::vector<CollectionViewCellPtr> out;
    for (auto& [ip, c] : m_visible)
        out.push_back(c);
    return out;
}

std::vector<IndexPath> CollectionView::indexPathsForVisibleItems()
{
    std::vector<IndexPath> out;
    for (auto& [ip, c] : m_visible)
        out.push_back(ip);
    return out;
}

std::optional<IndexPath> CollectionView::indexPathForCell(const CollectionViewCell& cell)
{
    for (auto& [ip, c] : m_visible)
        if (c.get() == &cell)
            return ip;
    return std::nullopt;
}

std::optional<IndexPath> CollectionView::indexPathForItemAtPoint(Point p)
{
    // Cells on screen are checked first; the layout is asked only when none contains the point.
    for (auto& [ip, c] : m_visible)
        if (c->frame().contains(p))
            return ip;
    relayout();
    // A small square around the point finds candidates, so (50, 80) asks for 49 to 51 by 79 to 81,
    // and contains() then decides.
    for (auto& a : m_layout->layoutAttributesForElementsInRect({ p.x - 1, p.y - 1, 2, 2 }))
        if (a.frame.contains(p))
            return a.indexPath;
    return std::nullopt;
}

std::optional<CollectionViewLayoutAttributes> CollectionView::layoutAttributesForItemAtIndexPath(const IndexPath& ip)
{
    if (auto c = cellForItemAtIndexPath(ip))
        return CollectionViewLayoutAttributes { ip, c->frame(), c->alpha(), false, 0 };
    m_layout->prepareIfNeeded();
    // Searches the whole content, or the view's own area where that is larger, so the cost grows
    // with the number of items.
    for (auto& a : m_layout->layoutAttributesForElementsInRect({ 0, 0, std::max(contentSize().width, width()), std::max(contentSize().height, height()) }))
        if (a.indexPath == ip)
            return a;
    return std::nullopt;
}

// Selects from code, without asking or telling the delegate; userSelect() does both. An item out
// of view is only recorded, and its cell picks up the state when it appears.
void CollectionView::selectItemAtIndexPath(const IndexPath& ip, bool)
{
    if (ip.row < 0 || ip.row >= numberOfItemsInSection(ip.section))
        return;
    if (!allowsMultipleSelection) {
        for (auto& old : m_selected)
            if (auto c = cellForItemAtIndexPath(old))
                c->setSelected(false);
        m_selected.clear();
    }
    m_selected.insert(ip);
    if (auto c = cellForItemAtIndexPath(ip))
        c->setSelected(true);
}

void CollectionView::deselectItemAtIndexPath(const IndexPath& ip, bool)
{
    m_selected.erase(ip);
    if (auto c = cellForItemAtIndexPath(ip))
        c->setSelected(false);
}

void CollectionView::scrollToItemAtIndexPath(const IndexPath& ip, bool animated)
{
    if (auto a = layoutAttributesForItemAtIndexPath(ip))
        scrollRectToVisible(a->frame, animated);
}

void CollectionView::userSelect(const IndexPath& ip)
{
    auto keep = shared_from_this();
    auto del = collectionDelegate();
    if (!allowsSelection || (del && !del->collectionViewShouldSelectItemAtIndexPath(*this, ip)))
        return;
    // With multiple selection a second tap deselects. With single selection it selects again and
    // the delegate is told again.
    if (allowsMultipleSelection && m_selected.count(ip)) {
        deselectItemAtIndexPath(ip, false);
        if (del)
            del->collectionViewDidDeselectItemAtIndexPath(*this, ip);
        return;
    }
    selectItemAtIndexPath(ip, false);
    if (del)
        del->collectionViewDidSelectItemAtIndexPath(*this, ip);
}

void CollectionView::touchesEnded(const Touch& touch)
{
    auto ip = indexPathForItemAtPoint(touch.locationIn(this));
    if (ip)
        userSelect(*ip);
}

bool CollectionView::tapItem(const IndexPath& ip)
{
    if (ip.row < 0 || ip.row >= numberOfItemsInSection(ip.section) || !isVisibleInTree())
        return false;
    if (!cellForItemAtIndexPath(ip))
        scrollToItemAtIndexPath(ip, false);
    // Works by index path and needs no cell. The result is true even if the delegate refuses the
    // selection.
    userSelect(ip);
    return true;
}

void CollectionView::layoutSubviews()
{
    relayout();
}

void CollectionView::contentOffsetDidChange()
{
    // Before the first load there is nothing to move; layoutSubviews() makes the first pass.
    if (!m_loaded)
        return;
    if (m_layout->shouldInvalidateLayoutForBoundsChange(bounds())) {
        m_layout->invalidateLayout();
        m_layout->prepareIfNeeded();
        setContentSize(m_layout->collectionViewContentSize());
    }
    updateVisibleCells();
}

void CollectionView::boundsSizeChanged()
{
    ScrollView::boundsSizeChanged();
}

} // namespace ui
