/*
 * Computes where items go. The flow layout fills lines with items across the scrolling axis and
 * stacks the lines, section by section, along it. prepareLayout() does this once for all items and
 * stores the frames; the other methods only read them, so prepareIfNeeded() must run first.
 * Invalidating marks the result as stale and asks the view for a layout pass, which prepares it
 * again.
 */
#include "Platform/UI/CollectionViewLayout.h"

#include "Platform/UI/CollectionView.h"

namespace ui {

void CollectionViewLayout::invalidateLayout()
{
    m_prepared = false;
    if (m_collectionView)
        m_collectionView->setNeedsLayout();
}

void CollectionViewLayout::prepareIfNeeded()
{
    if (m_prepared)
        return;
    // Set before the call, so that an invalidation raised during prepareLayout(), such as a first
    // load of the counts, is not overwritten and leads to another preparation.
    m_prepared = true;
    prepareLayout();
}

void CollectionViewFlowLayout::prepareLayout()
{
    m_items.clear();
    m_contentSize = {};
    auto* cv = collectionView();
    if (!cv)
        return;
    auto del = cv->collectionDelegate();
    bool vertical = scrollDirection == CollectionViewScrollDirection::Vertical;
    Size bounds = cv->bounds().size;
    m_preparedFor = bounds;
    double along = 0; // position along the scrolling axis
    double across = 0; // widest extent across it (for horizontal content height)
    int sections = cv->numberOfSections();
    m_items.resize(sections);
    for (int s = 0; s < sections; ++s) {
        // The delegate is asked per section, and the layout's own value fills in where it has no
        // answer.
        EdgeInsets inset = del ? del->collectionViewInsetForSectionAtIndex(*cv, s).value_or(sectionInset) : sectionInset;
        double lineSpacing = del ? del->collectionViewMinimumLineSpacingForSectionAtIndex(*cv, s).value_or(minimumLineSpacing) : minimumLineSpacing;
        double itemSpacing = del ? del->collectionViewMinimumInteritemSpacingForSectionAtIndex(*cv, s).value_or(minimumInteritemSpacing) : minimumInteritemSpacing;
        // Headers and footers only reserve space here; no attributes are made for them. An empty
        // section still takes up this space and its insets.
        along += vertical ? headerReferenceSize.height : headerReferenceSize.width;
        along += vertical ? inset.top : inset.left;
        double lineStart = vertical ? inset.left : inset.top;
        double lineLength = vertical ? bounds.width - inset.left - inset.right : bounds.height - inset.top - inset.bottom;
        int n = cv->numberOfItemsInSection(s);
        // Lines of items; each line is spread over the line length except the last.
        std::vector<std::vector<std::pair<int, Size>>> lines(1);
        double used = 0;
        for (int i = 0; i < n; ++i) {
            Size sz = del ? del->collectionViewSizeForItemAtIndexPath(*cv, { s, i }).value_or(itemSize) : itemSize;
            double len = vertical ? sz.width : sz.height;
            // An empty line accepts any item, so one longer than the line gets a line to itself.
            // The small tolerance keeps rounding from pushing out an item that fits exactly.
            if (!lines.back().empty() && used + itemSpacing + len > lineLength + 1e-9) {
                lines.emplace_back();
                used = 0;
            }
            used += (lines.back().empty() ? 0 : itemSpacing) + len;
            lines.back().push_back({ i, sz });
        }
        double spread = itemSpacing;
        for (size_t l = 0; l < lines.size(); ++l) {
            auto& line = lines[l];
            if (line.empty())
                continue;
            double total = 0, thick = 0;
            for (auto& [i, sz] : line) {
                total += vertical ? sz.width : sz.height;
                thick = std::max(thick, vertical ? sz.height : sz.width);
            }
            bool last = l + 1 == lines.size();
            // Full lines share out the free space. At length 320 with items of 90 and spacing 10,
            // three fit, the gap becomes (320 - 270) / 2 = 25 and items start at 0, 115 and 230.
            // The last line reuses the gap of the line before, so its items stay in the same
            // columns; a lone line keeps itemSpacing.
            if (!last && line.size() > 1)
                spread = (lineLength - total) / (line.size() - 1);
            double gap = line.size() > 1 ? (last ? std::min(spread, std::max(itemSpacing, spread)) : spread) : 0;
            double pos = lineStart;
            for (auto& [i, sz] : line) {
                double len = vertical ? sz.width : sz.height;
                double t = vertical ? sz.height : sz.width;
                // Centres an item in its line: 40 high in a line of 60, it moves down by 10.
                Rect f = vertical ? Rect { pos, along + (thick - t) / 2, sz.width, sz.height }
                                  : Rect { along + (thick - t) / 2, pos, sz.width, sz.height };
                // Items are added in row order, so m_items[section][row] is the item's own entry.
                m_items[s].push_back({ { s, i }, f, 1, false, 0 });
                across = std::max(across, pos + len);
                pos += len + gap;
            }
            // Line spacing goes only between lines, not after a section's last one.
            along += thick + (last ? 0 : lineSpacing);
        }
        along += vertical ? inset.bottom : inset.right;
        along += vertical ? footerReferenceSize.height : footerReferenceSize.width;
    }
    m_contentSize = vertical ? Size { bounds.width, along } : Size { along, bounds.height };
}

Size CollectionViewFlowLayout::collectionViewContentSize()
{
    return m_contentSize;
}

std::vector<CollectionViewLayoutAttributes> CollectionViewFlowLayout::layoutAttributesForElementsInRect(const Rect& rect)
{
    std::vector<CollectionViewLayoutAttributes> out;
    for (auto& section : m_items)
        for (auto& a : section)
            if (a.frame.intersects(rect))
                out.push_back(a);
    return out;
}

std::optional<CollectionViewLayoutAttributes> CollectionViewFlowLayout::layoutAttributesForItemAtIndexPath(const IndexPath& ip)
{
    if (ip.section < 0 || ip.section >= static_cast<int>(m_items.size()) || ip.row < 0
        || ip.row >= static_cast<int>(m_items[ip.section].size()))
        return std::nullopt;
    return m_items[ip.section][ip.row];
}

// Scrolling moves only the origin of the bounds, so the prepared frames are kept; they are dropped
// when the size differs from the one they were made for.
bool CollectionViewFlowLayout::shouldInvalidateLayoutForBoundsChange(const Rect& newBounds)
{
    // Lines depend on the width (vertical) or height (sideways) only.
    return !(newBounds.size == m_preparedFor);
}

} // namespace ui
