#pragma once
// How a collection view places its items: a layout answers the content size and the attributes
// (frames) of the items in a rectangle. The flow layout puts items of one size (or a size per item
// from the delegate) in lines with spacing and section insets, scrolling vertically or sideways.
// A custom layout derives from CollectionViewLayout and overrides prepareLayout,
// layoutAttributesForElementsInRect, layoutAttributesForItemAtIndexPath, collectionViewContentSize
// and, when it depends on the size, shouldInvalidateLayoutForBoundsChange.

#include "Platform/UI/Geometry.h"
#include "Platform/UI/IndexPath.h"

#include <optional>
#include <vector>

namespace ui {

class CollectionView;

struct CollectionViewLayoutAttributes {
    IndexPath indexPath;
    Rect frame;
    double alpha = 1;
    bool hidden = false;
    int zIndex = 0;

    static CollectionViewLayoutAttributes forCell(IndexPath ip) { return { ip, {}, 1, false, 0 }; }
    Size size() const { return frame.size; }
    Point center() const { return frame.center(); }
};

class CollectionViewLayout {
public:
    virtual ~CollectionViewLayout() = default;

    // The collection view using this layout (set when the layout is given to it).
    CollectionView* collectionView() const { return m_collectionView; }

    // Called before the layout is asked anything after it was invalidated.
    virtual void prepareLayout() { }
    virtual Size collectionViewContentSize() = 0;
    virtual std::vector<CollectionViewLayoutAttributes> layoutAttributesForElementsInRect(const Rect& rect) = 0;
    virtual std::optional<CollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(const IndexPath& ip) = 0;
    virtual bool shouldInvalidateLayoutForBoundsChange(const Rect& newBounds) { (void)newBounds; return false; }
    void invalidateLayout();
    bool isPrepared() const { return m_prepared; }

    // Internal.
    void setCollectionView(CollectionView* cv) { m_collectionView = cv; m_prepared = false; }
    void prepareIfNeeded();

private:
    CollectionView* m_collectionView = nullptr;
    bool m_prepared = false;
};

enum class CollectionViewScrollDirection { Vertical, Horizontal };

class CollectionViewFlowLayout : public CollectionViewLayout {
public:
    Size itemSize { 50, 50 };
    double minimumLineSpacing = 10;
    double minimumInteritemSpacing = 10;
    EdgeInsets sectionInset;
    CollectionViewScrollDirection scrollDirection = CollectionViewScrollDirection::Vertical;
    Size headerReferenceSize;
    Size footerReferenceSize;

    void prepareLayout() override;
    Size collectionViewContentSize() override;
    std::vector<CollectionViewLayoutAttributes> layoutAttributesForElementsInRect(const Rect& rect) override;
    std::optional<CollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(const IndexPath& ip) override;
    bool shouldInvalidateLayoutForBoundsChange(const Rect& newBounds) override;

private:
    std::vector<std::vector<CollectionViewLayoutAttributes>> m_items;
    Size m_contentSize;
    Size m_preparedFor;
};

} // namespace ui
