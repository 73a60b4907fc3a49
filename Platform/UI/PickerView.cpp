/*
 * Turns row counts and titles from a data source and delegate into a wheel that a drag, a flick or
 * a direct call can turn. Counts, selections and visible titles are cached per component in
 * vectors of equal length, which ensureLoaded() fills on first use and reloadComponent()
 * refreshes. draw() and textContent() are const and take their titles from m_shownTitles alone, so
 * a change of selection must be followed by refreshShown(). selectRow() moves the wheel silently,
 * while pickRow() also tells the delegate.
 */
#include "Platform/UI/PickerView.h"

#include "Platform/Gfx/Painter.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/WheelDrawing.h"

#include <cmath>

namespace ui {

namespace {
// How far a swipe carries the finger, in points (as the driver swipes).
constexpr double kSwipeDistance = 100;
}

PickerView::PickerView(Rect frame)
    : View(frame.isEmpty() ? Rect { frame.x(), frame.y(), 320, 216 } : frame)
{
    setBackgroundColor(Color::white());
    // Both recognisers sit on the wheel itself, so they come before any swipe or pan of the screen
    // around it, as a finger on a wheel turns the wheel rather than the page.
    auto drag = std::make_shared<PanGestureRecognizer>([this](GestureRecognizer& g) { dragged(g); });
    addGestureRecognizer(drag);
    auto flick = std::make_shared<SwipeGestureRecognizer>([this](GestureRecognizer& g) {
        auto& swipe = static_cast<SwipeGestureRecognizer&>(g);
        if (g.state() != GestureState::Ended)
            return;
        int c = componentAt(g.locationInView(this));
        if (c < 0)
            return;
        // A swipe is worth a fixed distance whatever its real length: with rows 44 high, 100 / 44
        // rounds to 2 rows. Swiping up moves to later rows.
        int rows = static_cast<int>(std::lround(kSwipeDistance / rowSizeForComponent(c).height));
        turn(c, swipe.lastDirection == SwipeUp ? rows : -rows);
    });
    flick->direction = SwipeUp | SwipeDown;
    addGestureRecognizer(flick);
}

void PickerView::setDataSource(std::weak_ptr<PickerViewDataSource> ds)
{
    m_dataSource = std::move(ds);
    // The rows are not asked for here; clearing the flag makes the next layout or query load them
    // anew.
    m_loaded = false;
    setNeedsLayout();
}

void PickerView::setDelegate(std::weak_ptr<PickerViewDelegate> d)
{
    m_delegate = std::move(d);
    m_loaded = false;
    setNeedsLayout();
}

void PickerView::layoutSubviews()
{
    ensureLoaded();
}

void PickerView::ensureLoaded()
{
    if (!m_loaded)
        reloadAllComponents();
}

void PickerView::reloadAllComponents()
{
    auto ds = dataSource();
    int n = ds ? std::max(0, ds->numberOfComponentsInPickerView(*this)) : 0;
    // Set before the loop because reloadComponent() calls ensureLoaded(), which would otherwise
    // come back here without end.
    m_loaded = true;
    m_rows.assign(n, 0);
    // Resized rather than reassigned: components that still exist keep their selected row, and
    // reloadComponent() then clamps it to the new row count.
    m_selected.resize(n, 0);
    m_shownTitles.assign(n, {});
    m_rowViews.resize(n);
    for (int c = 0; c < n; ++c)
        reloadComponent(c);
}

void PickerView::reloadComponent(int c)
{
    ensureLoaded();
    if (c < 0 || c >= static_cast<int>(m_rows.size()))
        return;
    auto ds = dataSource();
    m_rows[c] = ds ? std::max(0, ds->pickerViewNumberOfRowsInComponent(*this, c)) : 0;
    m_selected[c] = m_rows[c] == 0 ? 0 : std::clamp(m_selected[c], 0, m_rows[c] - 1);
    m_rowViews[c].clear();
    refreshShown(c);
}

int PickerView::numberOfComponents()
{
    ensureLoaded();
    return static_cast<int>(m_rows.size());
}

int PickerView::numberOfRowsInComponent(int c)
{
    ensureLoaded();
    return c >= 0 && c < static_cast<int>(m_rows.size()) ? m_rows[c] : 0;
}

void PickerView::selectRow(int row, int c, bool animated)
{
    (void)animated;
    ensureLoaded();
    if (c < 0 || c >= static_cast<int>(m_rows.size()) || m_rows[c] == 0)
        return;
    m_selected[c] = std::clamp(row, 0, m_rows[c] - 1);
    refreshShown(c);
}

int PickerView::selectedRowInComponent(int c)
{
    ensureLoaded();
    if (c < 0 || c >= static_cast<int>(m_rows.size()) || m_rows[c] == 0)
        return -1;
    return m_selected[c];
}

std::shared_ptr<View> PickerView::viewForRow(int row, int c)
{
    ensureLoaded();
    auto d = delegate();
    if (!d || c < 0 || c >= static_cast<int>(m_rows.size()) || row < 0 || row >= m_rows[c])
        return nullptr;
    auto& cache = m_rowViews[c];
    auto it = cache.find(row);
    // The delegate gets the view it last supplied for this same row, or null the first time; a
    // returned view replaces the cached one, and null leaves the cache as it was.
    auto v = d->pickerViewViewForRow(*this, row, c, it == cache.end() ? nullptr : it->second);
    if (v)
        cache[row] = v;
    return v;
}

std::string PickerView::titleForRow(int row, int c)
{
    ensureLoaded();
    auto d = delegate();
    if (!d || c < 0 || c >= static_cast<int>(m_rows.size()) || row < 0 || row >= m_rows[c])
        return {};
    // A title from the delegate wins; only without one is the row's view asked for and its text
    // read.
    if (auto t = d->pickerViewTitleForRow(*this, row, c))
        return *t;
    if (auto v = viewForRow(row, c)) {
        if (auto l = std::dynamic_pointer_cast<Label>(v))
            return l->textContent();
        // A composed row view: the text of its labels.
        std::string text;
        for (auto& sub : v->subviews())
            if (!sub->textContent().empty())
                text += (text.empty() ? "" : " ") + sub->textContent();
        return text;
    }
    return {};
}

Size PickerView::rowSizeForComponent(int c)
{
    ensureLoaded();
    int n = static_cast<int>(m_rows.size());
    auto d = delegate();
    double w = d ? d->pickerViewWidthForComponent(*this, c) : -1;
    // A negative answer means the delegate has no preference: the width is then shared equally and
    // the height falls back to the default.
    if (w < 0)
        w = n > 0 ? width() / n : width();
    double h = d ? d->pickerViewRowHeightForComponent(*this, c) : -1;
    if (h < 0)
        h = kDefaultRowHeight;
    return { w, h };
}

void PickerView::refreshShown(int c)
{
    // The list gets 2 * kShownEachSide + 1 entries with the selected row in the middle; places
    // past either end are empty strings, so the offsets stay fixed. A component without rows has
    // no entries at all.
    auto& shown = m_shownTitles[c];
    shown.clear();
    if (m_rows[c] == 0)
        return;
    // The selected row in the middle and the rows each side that the wheel shows.
    for (int r = m_selected[c] - kShownEachSide; r <= m_selected[c] + kShownEachSide; ++r)
        shown.push_back(r >= 0 && r < m_rows[c] ? titleForRow(r, c) : std::string {});
}

bool PickerView::pickRow(int row, int c)
{
    ensureLoaded();
    // Unlike in selectRow(), an out-of-range row is refused rather than clamped, and a picker that
    // is not visible cannot be picked from.
    if (c < 0 || c >= static_cast<int>(m_rows.size()) || row < 0 || row >= m_rows[c] || !isVisibleInTree())
        return false;
    m_selected[c] = row;
    refreshShown(c);
    if (auto d = delegate())
        d->pickerViewDidSelectRow(*this, row, c);
    return true;
}

bool PickerView::pickTitle(const std::string& title, int c)
{
    // The first of several equal titles wins; a bad component has no rows, so the loop does not
    // run.
    for (int r = 0; r < numberOfRowsInComponent(c); ++r)
        if (titleForRow(r, c) == title)
            return pickRow(r, c);
    return false;
}

int PickerView::componentAt(Point local)
{
    ensureLoaded();
    double x = 0;
    for (int c = 0; c < static_cast<int>(m_rows.size()); ++c) {
        double w = rowSizeForComponent(c).width;
        if (local.x >= x && local.x < x + w)
            return c;
        x += w;
    }
    // When the components together are narrower than the view, a point in the space left over
    // counts as the last one; a point beyond both gives -1.
    return local.x >= 0 && local.x < width() && !m_rows.empty() ? static_cast<int>(m_rows.size()) - 1 : -1;
}

bool PickerView::turn(int c, int rows)
{
    int from = selectedRowInComponent(c);
    if (from < 0)
        return false;
    int to = std::clamp(from + rows, 0, m_rows[c] - 1);
    return to != from && pickRow(to, c);
}

void PickerView::dragged(GestureRecognizer& g)
{
    auto& pan = static_cast<PanGestureRecognizer&>(g);
    switch (g.state()) {
    case GestureState::Began:
        m_dragComponent = componentAt(g.locationInView(this));
        m_dragFrom = m_dragComponent < 0 ? 0 : selectedRowInComponent(m_dragComponent);
        return;
    case GestureState::Changed:
    case GestureState::Ended: {
        int c = m_dragComponent;
        if (c < 0 || c >= static_cast<int>(m_rows.size()) || m_rows[c] == 0)
            return;
        // Dragging up brings later rows to the middle.
        double moved = -pan.translationInView(this).y / rowSizeForComponent(c).height;
        // With rows 44 high, a drag of 100 points upwards from row 3 gives 2.27, which rounds to 2
        // and selects row 5, if there are that many.
        int to = std::clamp(m_dragFrom + static_cast<int>(std::lround(moved)), 0, m_rows[c] - 1);
        if (g.state() == GestureState::Changed) {
            selectRow(to, c, false); // follows the finger; the delegate hears where it stops
            return;
        }
        m_dragComponent = -1;
        // Going back to the starting row first means that if pickRow() refuses, because the picker
        // is no longer visible, the wheel is left where the drag began.
        selectRow(m_dragFrom, c, false);
        if (to != m_dragFrom)
            pickRow(to, c);
        return;
    }
    case GestureState::Cancelled:
    case GestureState::Failed:
        // An interrupted drag restores the starting row; the delegate was not told of the rows
        // passed on the way, so it has nothing to undo.
        if (m_dragComponent >= 0)
            selectRow(m_dragFrom, m_dragComponent, false);
        m_dragComponent = -1;
        return;
    case GestureState::Possible:
        return;
    }
}

std::string PickerView::textContent() const
{
    std::string out;
    for (size_t c = 0; c < m_shownTitles.size(); ++c) {
        if (c > 0)
            out += " | ";
        if (m_shownTitles[c].size() == 2 * kShownEachSide + 1)
            out += m_shownTitles[c][kShownEachSide];
    }
    return out;
}

void PickerView::draw(gfx::Painter& painter, const Rect& b) const
{
    size_t n = m_shownTitles.size();
    if (n == 0)
        return;
    std::vector<WheelColumn> columns;
    for (size_t c = 0; c < n; ++c) {
        const auto& titles = m_shownTitles[c];
        // The lambda refers to the list inside m_shownTitles, which outlives the drawWheel() call
        // below. Offset 0 is the selected row, so offset -1 reads the entry just before the
        // middle.
        columns.push_back({ b.width() / n, [&titles](int offset) {
                               int i = offset + kShownEachSide;
                               return i >= 0 && i < static_cast<int>(titles.size()) ? titles[size_t(i)] : std::string();
                           } });
    }
    drawWheel(painter, b, kDefaultRowHeight, columns, showsSelectionIndicator);
}

} // namespace ui
