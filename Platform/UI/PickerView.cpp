#include "Platform/UI/PickerView.h"

#include "Platform/Gfx/Painter.h"
#include "Platform/UI/Label.h"

namespace ui {

PickerView::PickerView(Rect frame)
    : View(frame.isEmpty() ? Rect { frame.x(), frame.y(), 320, 216 } : frame)
{
    setBackgroundColor(Color::white());
}

void PickerView::setDataSource(std::weak_ptr<PickerViewDataSource> ds)
{
    m_dataSource = std::move(ds);
    m_loaded = false;
}

void PickerView::setDelegate(std::weak_ptr<PickerViewDelegate> d)
{
    m_delegate = std::move(d);
    m_loaded = false;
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
    m_loaded = true;
    m_rows.assign(n, 0);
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
    if (w < 0)
        w = n > 0 ? width() / n : width();
    double h = d ? d->pickerViewRowHeightForComponent(*this, c) : -1;
    if (h < 0)
        h = kDefaultRowHeight;
    return { w, h };
}

void PickerView::refreshShown(int c)
{
    auto& shown = m_shownTitles[c];
    shown.clear();
    if (m_rows[c] == 0)
        return;
    // The selected row in the middle and two rows each side, as the wheel shows them.
    for (int r = m_selected[c] - 2; r <= m_selected[c] + 2; ++r)
        shown.push_back(r >= 0 && r < m_rows[c] ? titleForRow(r, c) : std::string {});
}

bool PickerView::pickRow(int row, int c)
{
    ensureLoaded();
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
    for (int r = 0; r < numberOfRowsInComponent(c); ++r)
        if (titleForRow(r, c) == title)
            return pickRow(r, c);
    return false;
}

std::string PickerView::textContent() const
{
    std::string out;
    for (size_t c = 0; c < m_shownTitles.size(); ++c) {
        if (c > 0)
            out += " | ";
        if (m_shownTitles[c].size() == 5)
            out += m_shownTitles[c][2];
    }
    return out;
}

void PickerView::draw(gfx::Painter& painter, const Rect& b) const
{
    size_t n = m_shownTitles.size();
    if (n == 0)
        return;
    double rowH = kDefaultRowHeight;
    double mid = b.midY() - rowH / 2;
    double w = b.width() / n;
    if (showsSelectionIndicator) {
        painter.strokeLine({ b.x(), mid }, { b.maxX(), mid }, 0.5, Color::rgb(200, 199, 204));
        painter.strokeLine({ b.x(), mid + rowH }, { b.maxX(), mid + rowH }, 0.5, Color::rgb(200, 199, 204));
    }
    for (size_t c = 0; c < n; ++c) {
        const auto& titles = m_shownTitles[c];
        for (size_t i = 0; i < titles.size(); ++i) {
            int offset = static_cast<int>(i) - 2;
            Color color = offset == 0 ? Color::black() : Color::rgb(160, 160, 160);
            Rect r { b.x() + w * c, mid + offset * rowH, w, rowH };
            painter.drawText(titles[i], r.insetBy(4, 6), Font::system(offset == 0 ? 20 : 17), color, TextAlignment::Center);
        }
    }
}

} // namespace ui
