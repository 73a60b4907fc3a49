/*
 * Shows sections of rows from a data source and keeps cells only for the rows in view.
 * queryGeometry() asks for counts and heights and stores every position in m_sections;
 * updateVisibleCells() compares these with bounds() on layout and scrolling, returns cells that
 * left to m_pool and asks for new ones. Inserts, deletes and reloads are logged in m_updateLog,
 * then refreshAfterChange() reads everything again, once per outermost beginUpdates()/endUpdates()
 * pair. The data source must already hold the new data by then. Data is loaded on first need
 * through ensureLoaded().
 */
#include "Platform/UI/TableView.h"

#include "Platform/Core/Log.h"
#include "Platform/Gfx/Painter.h"
#include "Platform/UI/AttributedString.h"
#include "Platform/UI/Refresh.h"

#include <algorithm>

namespace ui {

namespace {

// Also the default footer height in the plain style.
constexpr double kPlainHeaderHeight = 22;
constexpr double kGroupedHeaderHeight = 35;
constexpr double kGroupedFooterHeight = 17;
constexpr double kIndexWidth = 15;

// The section index: the titles stacked in the middle of the strip, over the rows (it takes no
// touches; the table answers them).
class SectionIndexView : public View {
public:
    SectionIndexView() { setUserInteractionEnabled(false); }
    std::vector<std::string> titles;
    Color color;
    std::optional<Color> background;

    void draw(gfx::Painter& painter, const Rect& b) const override
    {
        if (background)
            painter.fillRect(b, *background);
        if (titles.empty())
            return;
        // Titles take 14 points each, or less when the strip is short: 26 titles in 260 points get
        // 10 each. In 480 points they take 364 and start 58 below the top.
        double step = std::min(14.0, b.height() / titles.size());
        double y = b.midY() - step * titles.size() / 2;
        for (auto& t : titles) {
            painter.drawText(t, { b.x(), y, b.width(), step }, Font::boldSystem(11), color, TextAlignment::Center);
            y += step;
        }
    }
};

class SectionTitleView : public View {
public:
    SectionTitleView(const std::string& text, TableViewStyle style)
    {
        if (style == TableViewStyle::Plain)
            setBackgroundColor(Color::rgb(247, 247, 247));
        label = make<Label>();
        label->setText(text);
        label->font = style == TableViewStyle::Plain ? Font::boldSystem(14) : Font::system(13);
        label->textColor = style == TableViewStyle::Plain ? Color::black() : Color::rgb(109, 109, 114);
        addSubview(label);
    }
    // Insets the text 15 points on both sides; the maximum stops the width from going negative in
    // a table narrower than 30.
    void layoutSubviews() override { label->setFrame({ 15, 0, std::max(0.0, width() - 30), height() }); }
    std::shared_ptr<Label> label;
};

} // namespace

// Gives the name stored in the update log. The return after the switch covers values outside the
// enumeration.
const char* rowAnimationName(TableViewRowAnimation a)
{
    switch (a) {
    case TableViewRowAnimation::Fade: return "fade";
    case TableViewRowAnimation::Right: return "right";
    case TableViewRowAnimation::Left: return "left";
    case TableViewRowAnimation::Top: return "top";
    case TableViewRowAnimation::Bottom: return "bottom";
    case TableViewRowAnimation::None: return "none";
    case TableViewRowAnimation::Middle: return "middle";
    case TableViewRowAnimation::Automatic: return "automatic";
    }
    return "none";
}

TableView::TableView(Rect frame, TableViewStyle style)
    : ScrollView(frame)
    , m_style(style)
{
    // These are defaults for sections whose height the delegate leaves automatic; queryGeometry()
    // reads them at each load.
    sectionHeaderHeight = style == TableViewStyle::Plain ? kPlainHeaderHeight : kGroupedHeaderHeight;
    sectionFooterHeight = style == TableViewStyle::Plain ? kPlainHeaderHeight : kGroupedFooterHeight;
    alwaysBounceVertical = true;
    setBackgroundColor(style == TableViewStyle::Plain ? Color::white() : Color::rgb(239, 239, 244));
}

TableView::~TableView() = default;

void TableView::setDataSource(std::weak_ptr<TableViewDataSource> dataSource)
{
    m_dataSource = std::move(dataSource);
    // Nothing is asked of the new source here. The next layout or query calls reloadData(), which
    // also clears the selection.
    m_loaded = false;
    setNeedsLayout();
}

void TableView::setDelegate(std::weak_ptr<TableViewDelegate> delegate)
{
    std::shared_ptr<TableViewDelegate> d = delegate.lock();
    // The same object serves as the scroll view's delegate, so the two must be set together. An
    // empty pointer clears both.
    ScrollView::setDelegate(std::weak_ptr<ScrollViewDelegate>(std::static_pointer_cast<ScrollViewDelegate>(d)));
    m_tableDelegate = std::move(delegate);
    m_loaded = false;
    setNeedsLayout();
}

void TableView::setSeparatorStyle(TableViewCellSeparatorStyle style)
{
    m_separatorStyle = style;
    // Only cells in view are changed here; others get the current style when updateVisibleCells()
    // shows them.
    for (auto& [ip, cell] : m_visible)
        cell->setSeparatorShown(style != TableViewCellSeparatorStyle::None, separatorColor);
}

bool TableView::showsPlaceholderSeparators() const
{
    // Setting any table footer view, even an empty one, turns the placeholder lines off.
    return m_style == TableViewStyle::Plain && m_separatorStyle != TableViewCellSeparatorStyle::None && !m_tableFooter;
}

void TableView::setTableHeaderView(std::shared_ptr<View> view)
{
    if (m_tableHeader)
        m_tableHeader->removeFromSuperview();
    m_tableHeader = std::move(view);
    if (m_tableHeader)
        addSubview(m_tableHeader);
    // The header's height pushes all rows down, so positions are worked out again. Before the
    // first load there is nothing to correct.
    if (m_loaded)
        refreshAfterChange();
}

void TableView::setTableFooterView(std::shared_ptr<View> view)
{
    if (m_tableFooter)
        m_tableFooter->removeFromSuperview();
    m_tableFooter = std::move(view);
    if (m_tableFooter)
        addSubview(m_tableFooter);
    // The footer's height is part of the content size, which therefore has to be set again.
    if (m_loaded)
        refreshAfterChange();
}

void TableView::setBackgroundView(std::shared_ptr<View> view)
{
    if (m_backgroundView)
        m_backgroundView->removeFromSuperview();
    m_backgroundView = std::move(view);
    if (m_backgroundView) {
        // Kept at index 0; updateVisibleCells() counts on this when it inserts cells at index 1.
        insertSubview(m_backgroundView, 0);
        m_backgroundView->setFrame(bounds());
    }
}

// Reuse --------------------------------------------------------------------------------------------

void TableView::registerCellFactory(const std::string& identifier, CellFactory factory)
{
    // A later registration replaces the earlier one, but cells already made stay in the pool and
    // are still handed out first.
    m_factories[identifier] = std::move(factory);
}

// Tries the pool, then the registered factory, and gives nullptr when neither has a cell, so the
// caller can make one.
TableViewCellPtr TableView::dequeueReusableCellWithIdentifier(const std::string& identifier)
{
    auto& pool = m_pool[identifier];
    if (!pool.empty()) {
        auto cell = pool.back();
        pool.pop_back();
        // The state of the former row is cleared before prepareForReuse(), so that an override
        // starts from a neutral cell.
        cell->hideDeleteConfirmation();
        cell->setSelected(false);
        cell->setHighlighted(false);
        cell->prepareForReuse();
        return cell;
    }
    if (auto it = m_factories.find(identifier); it != m_factories.end() && it->second) {
        auto cell = it->second();
        // A cell without an identifier would be dropped by recycle() instead of pooled.
        if (cell && cell->reuseIdentifier().empty())
            cell->setReuseIdentifier(identifier);
        return cell;
    }
    return nullptr;
}

TableViewCellPtr TableView::dequeueReusableCellWithIdentifier(const std::string& identifier, const IndexPath& indexPath)
{
    (void)indexPath;
    if (auto cell = dequeueReusableCellWithIdentifier(identifier))
        return cell;
    // This variant does not return nullptr for an unknown identifier. The plain cell made here
    // carries the identifier, so it can be pooled and reused under it.
    core::log::error("ui", "no cell class registered for the reuse identifier \"" + identifier + "\"");
    return std::make_shared<TableViewCell>(TableViewCellStyle::Default, identifier);
}

size_t TableView::reusePoolSize() const
{
    // Counts only cells waiting for reuse, not those on screen.
    size_t n = 0;
    for (auto& [id, cells] : m_pool)
        n += cells.size();
    return n;
}

// Data and geometry --------------------------------------------------------------------------------

void TableView::ensureLoaded()
{
    if (!m_loaded)
        reloadData();
}

// Walks the table from top to bottom with a running y. With no table header, a 22 point section
// header and two rows of 44, the rows start at 22 and 66 and the footer at 110. Every row's height
// is asked for, even far out of view, so the delegate's answer should be cheap.
void TableView::queryGeometry()
{
    auto ds = dataSource();
    auto del = tableDelegate();
    // Without a data source the table is empty, and the loop below, which uses ds unchecked, does
    // not run.
    int sections = ds ? std::max(0, ds->numberOfSectionsInTableView(*this)) : 0;
    m_indexTitles = ds ? ds->sectionIndexTitlesForTableView(*this) : std::vector<std::string> {};
    m_sections.assign(sections, {});
    double y = m_tableHeader ? m_tableHeader->height() : 0;
    for (int s = 0; s < sections; ++s) {
        auto& g = m_sections[s];
        int rows = std::max(0, ds->tableViewNumberOfRowsInSection(*this, s));
        double hh = del ? del->tableViewHeightForHeaderInSection(*this, s) : TableViewAutomaticDimension;
        // A negative height means automatic, while an explicit 0 is kept and hides the header. The
        // grouped style reserves the space in any case, the plain style only for a view or title.
        // The view returned here is just a test; makeSectionView() asks again for the one shown.
        if (hh < 0) {
            bool hasHeader = (del && del->tableViewViewForHeaderInSection(*this, s)) || ds->tableViewTitleForHeaderInSection(*this, s);
            hh = m_style == TableViewStyle::Grouped || hasHeader ? sectionHeaderHeight : 0;
        }
        g.headerY = y;
        g.headerH = hh;
        y += hh;
        g.rowY.resize(rows);
        g.rowH.resize(rows);
        for (int r = 0; r < rows; ++r) {
            double h = del ? del->tableViewHeightForRowAtIndexPath(*this, { s, r }) : TableViewAutomaticDimension;
            // Negative again means automatic. A height of 0 is allowed: the row counts, but never
            // gets a cell.
            if (h < 0)
                h = rowHeight;
            g.rowY[r] = y;
            g.rowH[r] = h;
            y += h;
        }
        double fh = del ? del->tableViewHeightForFooterInSection(*this, s) : TableViewAutomaticDimension;
        // Same rule as for the header, with the footer's view, title and default height.
        if (fh < 0) {
            bool hasFooter = (del && del->tableViewViewForFooterInSection(*this, s)) || ds->tableViewTitleForFooterInSection(*this, s);
            fh = m_style == TableViewStyle::Grouped || hasFooter ? sectionFooterHeight : 0;
        }
        g.footerY = y;
        g.footerH = fh;
        y += fh;
    }
    if (m_tableFooter)
        y += m_tableFooter->height();
    setContentSize({ width(), y });
    // Set last, so that an updateVisibleCells() call during a first load returns at once instead
    // of using half-built sections.
    m_loaded = true;
}

void TableView::layoutTableViews()
{
    if (m_tableHeader)
        m_tableHeader->setFrame({ 0, 0, width(), m_tableHeader->height() });
    if (m_tableFooter) {
        // Needs the positions from queryGeometry(). Without sections the footer sits directly
        // below the table header.
        double y = m_sections.empty() ? (m_tableHeader ? m_tableHeader->height() : 0) : m_sections.back().bottom();
        m_tableFooter->setFrame({ 0, y, width(), m_tableFooter->height() });
    }
    if (m_backgroundView)
        m_backgroundView->setFrame(bounds());
}

// Callers take the cell out of m_visible first, so the delegate no longer finds it as a shown row
// during the callback.
void TableView::recycle(const IndexPath& ip, const TableViewCellPtr& cell)
{
    cell->removeFromSuperview();
    if (auto del = tableDelegate())
        del->tableViewDidEndDisplayingCell(*this, *cell, ip);
    // A cell without an identifier could not be found again, so the table lets go of it.
    if (!cell->reuseIdentifier().empty())
        m_pool[cell->reuseIdentifier()].push_back(cell);
}

// The delegate's view wins over the data source's title. The result may be null, as in a grouped
// section without a title, and then the reserved space stays empty.
std::shared_ptr<View> TableView::makeSectionView(int section, bool header)
{
    auto del = tableDelegate();
    auto ds = dataSource();
    std::shared_ptr<View> v;
    if (del)
        v = header ? del->tableViewViewForHeaderInSection(*this, section) : del->tableViewViewForFooterInSection(*this, section);
    if (!v && ds) {
        auto title = header ? ds->tableViewTitleForHeaderInSection(*this, section) : ds->tableViewTitleForFooterInSection(*this, section);
        if (title)
            v = std::make_shared<SectionTitleView>(*title, m_style);
    }
    return v;
}

// Brings cells and section views in line with the visible part of the content: it lists what is
// wanted, recycles what left, then creates what is new. Rows that stay in view keep their cells
// and only get a new frame, so changed data needs a reload to show.
void TableView::updateVisibleCells()
{
    // Callbacks, insertions and cell layout below can lead back here; the flag keeps such a nested
    // call from changing the maps during the pass.
    if (m_updatingCells || !m_loaded)
        return;
    m_updatingCells = true;
    // A callback may release the last outside reference to the table.
    auto keep = shared_from_this();
    Rect visible = bounds();
    double top = visible.minY(), bottom = visible.maxY();

    // Which rows and section views are in view now.
    std::vector<IndexPath> wanted;
    std::vector<int> headers, footers;
    for (int s = 0; s < static_cast<int>(m_sections.size()); ++s) {
        auto& g = m_sections[s];
        // Sections that only touch an edge of the visible area count as out of view.
        if (g.bottom() <= top || g.top() >= bottom)
            continue;
        if (g.headerH > 0 && g.headerY < bottom && g.headerY + g.headerH > top)
            headers.push_back(s);
        if (g.footerH > 0 && g.footerY < bottom && g.footerY + g.footerH > top)
            footers.push_back(s);
        // First row whose bottom is below the top edge.
        auto it = std::upper_bound(g.rowY.begin(), g.rowY.end(), top);
        // This is the first row starting after the top edge, so the one before it may still reach
        // into view. With rows at 22, 66 and 110 and the top at 70, the search gives 2 and the
        // step back gives row 1, which covers 66 to 110.
        int r = static_cast<int>(it - g.rowY.begin());
        if (r > 0)
            --r;
        for (; r < static_cast<int>(g.rowY.size()) && g.rowY[r] < bottom; ++r)
            if (g.rowY[r] + g.rowH[r] > top && g.rowH[r] > 0)
                wanted.push_back({ s, r });
    }

    // Rows that left give their cells back first, so the new rows can reuse them.
    std::set<IndexPath> wantedSet(wanted.begin(), wanted.end());
    for (auto it = m_visible.begin(); it != m_visible.end();) {
        if (!wantedSet.count(it->first)) {
            // Copied because erase() destroys the entry, and recycle() still needs both values.
            auto ip = it->first;
            auto cell = it->second;
            it = m_visible.erase(it);
            recycle(ip, cell);
        } else {
            ++it;
        }
    }
    auto ds = dataSource();
    auto del = tableDelegate();
    bool separators = m_separatorStyle != TableViewCellSeparatorStyle::None;
    for (auto& ip : wanted) {
        auto& g = m_sections[ip.section];
        Rect frame { 0, g.rowY[ip.row], width(), g.rowH[ip.row] };
        auto found = m_visible.find(ip);
        if (found != m_visible.end()) {
            found->second->setFrame(frame);
            continue;
        }
        if (!ds)
            break;
        auto cell = ds->tableViewCellForRowAtIndexPath(*this, ip);
        if (!cell) {
            // An empty cell takes the row's place, so the pass can go on and the gap is not asked
            // for again at each scroll.
            core::log::error("ui", "the data source gave no cell for row " + ip.description());
            cell = std::make_shared<TableViewCell>();
        }
        // A cell still attached to another parent is detached before it joins this table.
        if (cell->superview() && cell->superview() != this)
            cell->removeFromSuperview();
        cell->setFrame(frame);
        cell->setIndexPathForDump(ip);
        cell->setSeparatorShown(separators, separatorColor);
        if (m_separatorInset)
            cell->separatorInset = *m_separatorInset;
        // The selection lives in m_selected, not in the cells, so it survives scrolling and is put
        // on whichever cell now shows the row.
        cell->setSelected(m_selected.count(ip) > 0);
        // Called after the table's own settings so the delegate can override them. The cell is not
        // in m_visible yet, so cellForRowAtIndexPath() does not find it during this call.
        if (del)
            del->tableViewWillDisplayCell(*this, *cell, ip);
        m_visible[ip] = cell;
        // Inserted low in the order, above the background view but below the section views, which
        // are added at the end.
        insertSubview(cell, m_backgroundView ? 1 : 0);
        cell->layoutIfNeeded();
    }

    // Section headers and footers.
    auto syncViews = [&](std::map<int, std::shared_ptr<View>>& shown, const std::vector<int>& want, bool header) {
        for (auto it = shown.begin(); it != shown.end();) {
            if (std::find(want.begin(), want.end(), it->first) == want.end()) {
                // Section views are not pooled; one that comes back into view is made anew.
                it->second->removeFromSuperview();
                it = shown.erase(it);
            } else {
                ++it;
            }
        }
        for (int s : want) {
            auto& g = m_sections[s];
            Rect frame = header ? Rect { 0, g.headerY, width(), g.headerH } : Rect { 0, g.footerY, width(), g.footerH };
            auto it = shown.find(s);
            if (it == shown.end()) {
                auto v = makeSectionView(s, header);
                // With no view to show, nothing is stored, so the delegate and data source are
                // asked again at the next pass.
                if (!v)
                    continue;
                it = shown.emplace(s, v).first;
                addSubview(v);
            }
            it->second->setFrame(frame);
        }
    };
    syncViews(m_headerViews, headers, true);
    syncViews(m_footerViews, footers, false);
    if (m_backgroundView)
        m_backgroundView->setFrame(bounds());
    m_updatingCells = false;
    // Done last because header views added above would otherwise cover the index strip.
    layoutSectionIndex();
}

// Starts afresh: all cells are recycled, the selection is cleared and the data is asked for again.
// Unlike refreshAfterChange(), it does not wait for endUpdates() and does not keep the selection.
void TableView::reloadData()
{
    auto keep = shared_from_this();
    hideDeleteConfirmations();
    // The cells are moved to a local map, so delegate callbacks in the loop see an empty table and
    // cannot disturb the iteration. The clear() is needed because a moved-from map has no
    // guaranteed content.
    auto shown = std::move(m_visible);
    m_visible.clear();
    for (auto& [ip, cell] : shown)
        recycle(ip, cell);
    for (auto& [s, v] : m_headerViews)
        v->removeFromSuperview();
    for (auto& [s, v] : m_footerViews)
        v->removeFromSuperview();
    m_headerViews.clear();
    m_footerViews.clear();
    m_selected.clear();
    // The order matters: positions first, then the header and footer views placed from them, then
    // the cells.
    queryGeometry();
    layoutTableViews();
    updateVisibleCells();
}

int TableView::numberOfSections()
{
    ensureLoaded();
    return static_cast<int>(m_sections.size());
}

int TableView::numberOfRowsInSection(int section)
{
    ensureLoaded();
    // An unknown section has no rows, which is also how isValid() rejects a section past the end.
    if (section < 0 || section >= static_cast<int>(m_sections.size()))
        return 0;
    return static_cast<int>(m_sections[section].rowY.size());
}

bool TableView::isValid(const IndexPath& ip)
{
    return ip.section >= 0 && ip.row >= 0 && ip.row < numberOfRowsInSection(ip.section);
}

std::vector<std::string> TableView::sectionIndexTitles()
{
    ensureLoaded();
    return m_indexTitles;
}

// What is shown ------------------------------------------------------------------------------------

TableViewCellPtr TableView::cellForRowAtIndexPath(const IndexPath& ip)
{
    ensureLoaded();
    auto it = m_visible.find(ip);
    // Gives nullptr for a row that exists but is out of view.
    return it == m_visible.end() ? nullptr : it->second;
}

std::vector<TableViewCellPtr> TableView::visibleCells()
{
    ensureLoaded();
    std::vector<TableViewCellPtr> out;
    for (auto& [ip, cell] : m_visible)
        out.push_back(cell);
    return out;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows()
{
    ensureLoaded();
    std::vector<IndexPath> out;
    for (auto& [ip, cell] : m_visible)
        out.push_back(ip);
    return out;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell)
{
    // Compares addresses, so a cell in the reuse pool or in another table gives nullopt.
    for (auto& [ip, c] : m_visible)
        if (c.get() == &cell)
            return ip;
    return std::nullopt;
}

// Takes a point in content coordinates. Headers, footers and the space outside the sections give
// nullopt.
std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point p)
{
    ensureLoaded();
    for (int s = 0; s < static_cast<int>(m_sections.size()); ++s) {
        auto& g = m_sections[s];
        if (p.y < g.top() || p.y >= g.bottom() || g.rowY.empty())
            continue;
        // The row is the last one starting at or above the point: with rows at 22 and 66, y = 70
        // gives row 1. At y = 10 no row has started yet, so the point is in the header.
        auto it = std::upper_bound(g.rowY.begin(), g.rowY.end(), p.y);
        if (it == g.rowY.begin())
            return std::nullopt;
        int r = static_cast<int>(it - g.rowY.begin()) - 1;
        if (p.y < g.rowY[r] + g.rowH[r] && p.x >= 0 && p.x < width())
            return IndexPath { s, r };
        return std::nullopt;
    }
    return std::nullopt;
}

// An empty rectangle stands for a row that does not exist; a row out of view still has its real
// position.
Rect TableView::rectForRowAtIndexPath(const IndexPath& ip)
{
    if (!isValid(ip))
        return {};
    auto& g = m_sections[ip.section];
    return { 0, g.rowY[ip.row], width(), g.rowH[ip.row] };
}

Rect TableView::rectForSection(int section)
{
    if (section < 0 || section >= numberOfSections())
        return {};
    auto& g = m_sections[section];
    return { 0, g.top(), width(), g.bottom() - g.top() };
}

Rect TableView::rectForHeaderInSection(int section)
{
    if (section < 0 || section >= numberOfSections())
        return {};
    return { 0, m_sections[section].headerY, width(), m_sections[section].headerH };
}

Rect TableView::rectForFooterInSection(int section)
{
    if (section < 0 || section >= numberOfSections())
        return {};
    return { 0, m_sections[section].footerY, width(), m_sections[section].footerH };
}

std::shared_ptr<View> TableView::headerViewForSection(int section)
{
    // Only section views currently shown are found.
    auto it = m_headerViews.find(section);
    return it == m_headerViews.end() ? nullptr : it->second;
}

std::shared_ptr<View> TableView::footerViewForSection(int section)
{
    auto it = m_footerViews.find(section);
    return it == m_footerViews.end() ? nullptr : it->second;
}

// Changes ------------------------------------------------------------------------------------------

void TableView::refreshAfterChange()
{
    // Inside an update block the old positions stay in force, since the data source may be between
    // two changes. One refresh at the end covers all of them.
    if (m_updateDepth > 0) {
        m_pendingRefresh = true;
        return;
    }
    m_pendingRefresh = false;
    // The rows may have moved: every shown cell goes back to the pool and the rows in view are asked
    // again, which reuses the same cells.
    auto keep = shared_from_this();
    hideDeleteConfirmations();
    auto shown = std::move(m_visible);
    m_visible.clear();
    for (auto& [ip, cell] : shown)
        recycle(ip, cell);
    for (auto& [s, v] : m_headerViews)
        v->removeFromSuperview();
    for (auto& [s, v] : m_footerViews)
        v->removeFromSuperview();
    m_headerViews.clear();
    m_footerViews.clear();
    // Has to come before the check of the selection, because isValid() tests against the new row
    // counts.
    queryGeometry();
    // Selections of rows that are gone are dropped.
    for (auto it = m_selected.begin(); it != m_selected.end();)
        it = isValid(*it) ? std::next(it) : m_selected.erase(it);
    layoutTableViews();
    updateVisibleCells();
}

void TableView::applyUpdate(TableViewUpdate update)
{
    // Logged at once, even inside an update block, so the log keeps the order of the calls.
    m_updateLog.push_back(std::move(update));
    refreshAfterChange();
}

void TableView::beginUpdates()
{
    ++m_updateDepth;
}

void TableView::endUpdates()
{
    // An endUpdates() without a beginUpdates() is ignored, so the depth does not go negative.
    if (m_updateDepth == 0)
        return;
    // Only the outermost call refreshes, and only when a change was made inside the block.
    if (--m_updateDepth == 0 && m_pendingRefresh)
        refreshAfterChange();
}

void TableView::insertRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation a)
{
    // The paths go to the log only; the rows shown come from asking the data source again.
    applyUpdate({ "insertRows", paths, {}, rowAnimationName(a) });
}

void TableView::deleteRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation a)
{
    // Otherwise the row that moves up into the deleted place would appear selected.
    for (auto& p : paths)
        m_selected.erase(p);
    applyUpdate({ "deleteRows", paths, {}, rowAnimationName(a) });
}

void TableView::reloadRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation a)
{
    std::vector<IndexPath> existing;
    // Paths that do not exist in the current layout are left out of the log. The refresh itself
    // covers the whole table.
    for (auto& p : paths)
        if (isValid(p))
            existing.push_back(p);
    applyUpdate({ "reloadRows", existing, {}, rowAnimationName(a) });
}

void TableView::insertSections(const std::vector<int>& sections, TableViewRowAnimation a)
{
    applyUpdate({ "insertSections", {}, sections, rowAnimationName(a) });
}

void TableView::deleteSections(const std::vector<int>& sections, TableViewRowAnimation a)
{
    applyUpdate({ "deleteSections", {}, sections, rowAnimationName(a) });
}

void TableView::reloadSections(const std::vector<int>& sections, TableViewRowAnimation a)
{
    std::vector<int> existing;
    // Section numbers out of range are dropped in the same way as rows above.
    for (int s : sections)
        if (s >= 0 && s < numberOfSections())
            existing.push_back(s);
    applyUpdate({ "reloadSections", {}, existing, rowAnimationName(a) });
}

void TableView::scrollToRowAtIndexPath(const IndexPath& ip, TableViewScrollPosition position, bool animated)
{
    if (!isValid(ip)) {
        core::log::warning("ui", "scroll to a row that does not exist: " + ip.description());
        return;
    }
    Rect r = rectForRowAtIndexPath(ip);
    Point o = contentOffset();
    switch (position) {
    case TableViewScrollPosition::Top:
        o.y = r.minY();
        break;
    case TableViewScrollPosition::Middle:
        o.y = r.midY() - height() / 2;
        break;
    case TableViewScrollPosition::Bottom:
        o.y = r.maxY() - height();
        break;
    case TableViewScrollPosition::None:
        // Scrolls no further than needed: at offset 0 in a 400 point view, a row from 440 to 484
        // gives 84. The top edge is tested second and wins for a row taller than the view: one
        // from 100 to 700 gives 300 first, then 100.
        if (r.maxY() > o.y + height())
            o.y = r.maxY() - height();
        if (r.minY() < o.y)
            o.y = r.minY();
        break;
    }
    // The offset goes through clampedOffset(), so the final position can differ from the one
    // worked out above.
    setContentOffset(clampedOffset(o), animated);
}

// Selection ----------------------------------------------------------------------------------------

void TableView::selectRowAtIndexPath(const IndexPath& ip, bool animated, TableViewScrollPosition position)
{
    if (!isValid(ip))
        return;
    // With single selection the old rows are cleared first. Rows out of view have no cell to
    // change and pick up their state when shown.
    if (!allowsMultipleSelection) {
        for (auto& old : m_selected)
            if (auto c = cellForRowAtIndexPath(old))
                c->setSelected(false, animated);
        m_selected.clear();
    }
    // Selecting in code does not call the delegate; userSelect() does that for a person's tap.
    m_selected.insert(ip);
    if (auto c = cellForRowAtIndexPath(ip))
        c->setSelected(true, animated);
    if (position != TableViewScrollPosition::None)
        scrollToRowAtIndexPath(ip, position, animated);
}

void TableView::deselectRowAtIndexPath(const IndexPath& ip, bool animated)
{
    m_selected.erase(ip);
    if (auto c = cellForRowAtIndexPath(ip))
        c->setSelected(false, animated);
}

std::optional<IndexPath> TableView::indexPathForSelectedRow() const
{
    if (m_selected.empty())
        return std::nullopt;
    // With several rows selected, this is just the first one in m_selected.
    return *m_selected.begin();
}

std::vector<IndexPath> TableView::indexPathsForSelectedRows() const
{
    return { m_selected.begin(), m_selected.end() };
}

void TableView::setEditing(bool editing, bool animated)
{
    (void)animated;
    m_editing = editing;
    // Leaving editing also closes an open delete button.
    if (!editing)
        hideDeleteConfirmations();
}

// Selection by a person: the delegate may refuse, and is told of each change. With multiple
// selection a tap on a selected row deselects it.
void TableView::userSelect(const IndexPath& ip)
{
    auto keep = shared_from_this();
    auto del = tableDelegate();
    if (del && !del->tableViewShouldHighlightRowAtIndexPath(*this, ip))
        return;
    if (allowsMultipleSelection && m_selected.count(ip)) {
        deselectRowAtIndexPath(ip, false);
        if (del)
            del->tableViewDidDeselectRowAtIndexPath(*this, ip);
        return;
    }
    if (!allowsMultipleSelection) {
        // Iterates over a copy because deselectRowAtIndexPath() erases from m_selected.
        auto previous = m_selected;
        for (auto& old : previous) {
            // The tapped row stays selected if it already was, and the delegate still gets the
            // select call again.
            if (old == ip)
                continue;
            deselectRowAtIndexPath(old, false);
            if (del)
                del->tableViewDidDeselectRowAtIndexPath(*this, old);
        }
    }
    m_selected.insert(ip);
    if (auto c = cellForRowAtIndexPath(ip))
        c->setSelected(true, false);
    // Comes last, so the delegate sees the new selection when it asks the table.
    if (del)
        del->tableViewDidSelectRowAtIndexPath(*this, ip);
}

// A person's actions -------------------------------------------------------------------------------

void TableView::touchesEnded(const Touch& touch)
{
    for (auto& [ip, cell] : m_visible) {
        if (cell->showingDeleteConfirmation()) {
            // The first touch elsewhere only closes the delete button.
            hideDeleteConfirmations();
            return;
        }
    }
    Point p = touch.locationIn(this);
    auto ip = indexPathForRowAtPoint(p);
    // The point may fall on a header or empty space; in editing mode rows react only if that is
    // allowed separately.
    if (!ip || !allowsSelection || (m_editing && !allowsSelectionDuringEditing))
        return;
    userSelect(*ip);
}

// Returns whether the row could be tapped, not whether it was selected: with selection turned off
// the result is still true.
bool TableView::tapRow(const IndexPath& ip)
{
    if (!isValid(ip) || !isVisibleInTree())
        return false;
    // Scrolled without animation, so that the row is brought into view before the tap goes on.
    if (!cellForRowAtIndexPath(ip))
        scrollToRowAtIndexPath(ip, TableViewScrollPosition::None, false);
    hideDeleteConfirmations();
    if (!allowsSelection || (m_editing && !allowsSelectionDuringEditing))
        return true;
    userSelect(ip);
    return true;
}

bool TableView::canDelete(const IndexPath& ip)
{
    auto ds = dataSource();
    // The data source must permit editing and the delegate's style must be Delete. Without a
    // delegate, Delete is assumed.
    if (!ds || !isValid(ip) || !ds->tableViewCanEditRowAtIndexPath(*this, ip))
        return false;
    auto del = tableDelegate();
    auto style = del ? del->tableViewEditingStyleForRowAtIndexPath(*this, ip) : TableViewCellEditingStyle::Delete;
    return style == TableViewCellEditingStyle::Delete;
}

void TableView::hideDeleteConfirmations()
{
    for (auto& [ip, cell] : m_visible)
        cell->hideDeleteConfirmation();
}

bool TableView::swipeToDelete(const IndexPath& ip)
{
    if (!canDelete(ip))
        return false;
    if (!cellForRowAtIndexPath(ip))
        scrollToRowAtIndexPath(ip, TableViewScrollPosition::None, false);
    auto cell = cellForRowAtIndexPath(ip);
    // Scrolling does not guarantee a cell; a row of height 0 never gets one.
    if (!cell)
        return false;
    // Closing the others first leaves at most one delete button open.
    hideDeleteConfirmations();
    auto del = tableDelegate();
    std::string title = del ? del->tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(*this, ip) : "删除";
    // The table holds the cell and the cell is given this callback, so strong pointers here would
    // form a cycle.
    std::weak_ptr<View> weak = weak_from_this();
    std::weak_ptr<View> weakCell = cell;
    cell->showDeleteConfirmation(title, [weak, weakCell] {
        auto self = std::static_pointer_cast<TableView>(weak.lock());
        auto c = std::static_pointer_cast<TableViewCell>(weakCell.lock());
        if (!self || !c)
            return;
        // The row the cell shows now (rows may have moved since the swipe).
        auto at = self->indexPathForCell(*c);
        // The row is looked up before and the button closed before the commit, since the commit
        // may remove the row and recycle the cell.
        c->hideDeleteConfirmation();
        if (!at)
            return;
        // The table removes nothing itself; the data source has to change its data and report the
        // deletion.
        if (auto ds = self->dataSource())
            ds->tableViewCommitEditingStyle(*self, TableViewCellEditingStyle::Delete, *at);
    });
    return true;
}

bool TableView::handleSidewaysPan(Point windowStart, Point translation)
{
    auto ip = indexPathForRowAtPoint(convertPointFrom(windowStart, nullptr));
    // The pan belongs to the row where it began, not where it is now.
    if (!ip || !canDelete(*ip))
        return false;
    // A pan of -25 opens the button and one of 25 closes it. A pan of 12 does neither, but still
    // returns true because the row can be deleted.
    if (translation.x < -20)
        swipeToDelete(*ip);
    else if (translation.x > 20)
        hideDeleteConfirmations();
    return true;
}

bool TableView::tapSectionIndexTitle(const std::string& title)
{
    auto titles = sectionIndexTitles();
    auto it = std::find(titles.begin(), titles.end(), title);
    auto ds = dataSource();
    if (it == titles.end() || !ds)
        return false;
    int section = ds->tableViewSectionForSectionIndexTitle(*this, title, static_cast<int>(it - titles.begin()));
    // The title exists, so the tap counts as handled even when it leads to no section.
    if (section < 0 || section >= numberOfSections())
        return true;
    Rect r = rectForSection(section);
    setContentOffset(clampedOffset({ contentOffset().x, r.minY() }), false);
    return true;
}

// Layout and drawing -------------------------------------------------------------------------------

void TableView::layoutSubviews()
{
    ensureLoaded();
    layoutTableViews();
    // Runs even if ensureLoaded() has just loaded, because the size may have changed since the
    // positions were last used.
    updateVisibleCells();
}

void TableView::contentOffsetDidChange()
{
    // Scrolling only changes which rows are in view, so counts and heights are not asked for
    // again.
    updateVisibleCells();
}

void TableView::layoutSectionIndex()
{
    if (m_indexTitles.empty()) {
        // The strip is hidden rather than removed, so it can be used again when titles return.
        if (m_indexView)
            m_indexView->setHidden(true);
        return;
    }
    if (!m_indexView) {
        m_indexView = std::make_shared<SectionIndexView>();
        addSubview(m_indexView);
    }
    // The cast holds because m_indexView is given a SectionIndexView just above.
    auto& index = static_cast<SectionIndexView&>(*m_indexView);
    index.titles = m_indexTitles;
    index.color = sectionIndexColor;
    index.background = sectionIndexBackgroundColor;
    Rect b = bounds();
    // Placed from the bounds, whose origin moves with scrolling, so the strip stays at the right
    // edge of the view.
    index.setFrame({ b.maxX() - kIndexWidth, b.minY(), kIndexWidth, b.height() });
    index.setHidden(false);
    bringSubviewToFront(m_indexView.get());
}

void TableView::draw(gfx::Painter& painter, const Rect& b) const
{
    if (showsPlaceholderSeparators()) {
        // The first line lies one row height below the content: with 110 points of content and
        // rows of 44, lines come at 154, 198 and so on. The 0.25 offset puts the half-point line
        // just inside the bottom of its row.
        double y = contentSize().height;
        // Empty rows below the last one, as far as the view reaches.
        for (y += rowHeight; y <= b.maxY(); y += rowHeight)
            if (y > b.minY())
                painter.strokeLine({ 15, y - 0.25 }, { b.maxX(), y - 0.25 }, 0.5, separatorColor);
    }
}

} // namespace ui
