#pragma once
// The picture grid of the publishing screens: square thumbnails (side s = (screen width - 32) / 3)
// with a delete badge each, followed by the caller's add picture as the last item; tapping a
// thumbnail asks for the preview, tapping the add tile asks for the picker. The caller owns the
// list of picked pictures and keeps it in step through the callbacks.

#include "Platform/UI/Button.h"
#include "Platform/UI/CollectionView.h"
#include "Platform/UI/ImageView.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kestro {

class YPCollectionViewFlowLayout;

class YPwaterFlowLayoutDelegate {
public:
    virtual ~YPwaterFlowLayoutDelegate() = default;
    // The height of the item at the index path for the column width.
    virtual double YPwaterFlowLayout(YPCollectionViewFlowLayout& layout, double width, const ui::IndexPath& indexPath) = 0;
};

// Columns of equal width; each item goes into the currently shortest column (column 0 on a tie with
// it, otherwise the lowest column number), so items of one height fill the grid row by row.
class YPCollectionViewFlowLayout : public ui::CollectionViewLayout {
public:
    ui::EdgeInsets sectionInset { 8, 8, 8, 8 }; // left and right are the margins; top and bottom unused
    double rowMagrin = 8;                        // gap above each item
    double colMagrin = 8;                        // gap between columns
    double colCount = 3;
    std::weak_ptr<YPwaterFlowLayoutDelegate> degelate;
    // Column number as decimal text -> bottom of that column so far.
    std::map<std::string, double> maxYdic;

    ui::Size collectionViewContentSize() override;
    std::vector<ui::CollectionViewLayoutAttributes> layoutAttributesForElementsInRect(const ui::Rect& rect) override;
    std::optional<ui::CollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(const ui::IndexPath& ip) override;
    bool shouldInvalidateLayoutForBoundsChange(const ui::Rect&) override { return true; }
};

class YPCollectionViewCell : public ui::CollectionViewCell {
public:
    explicit YPCollectionViewCell(ui::Rect frame = {});
    std::shared_ptr<ui::ImageView> imageView() const { return m_imageView; }
    std::shared_ptr<ui::Button> btn() const { return m_btn; }
    // Shows the image as an s x s tile with the badge at its top-right corner, hidden when asked.
    void setCellWithImage(const ui::ImagePtr& image, bool hideBadge);
    static double imageHeightWithImage(const ui::ImagePtr& image);

private:
    std::shared_ptr<ui::ImageView> m_imageView;
    std::shared_ptr<ui::Button> m_btn;
};

class YPPhotosView : public ui::View {
public:
    explicit YPPhotosView(ui::Rect frame = {});
    ~YPPhotosView() override;

    // The thumbnail side for the current screen width.
    static double thumbnailSide();

    const std::vector<ui::ImagePtr>& photoArray() const { return m_photoArray; }
    // Replaces the items (the add picture last) and reloads the grid.
    void setYPPhotosView(std::vector<ui::ImagePtr> photos);
    const std::shared_ptr<ui::CollectionView>& collectionView() const { return m_collectionView; }
    const std::shared_ptr<YPCollectionViewFlowLayout>& layout() const { return m_layout; }

    // The add tile was tapped.
    std::function<void()> clickChooseView;
    // The item at the index was deleted from photoArray.
    std::function<void(int)> clickcloseImage;
    // A picture was tapped: its index and the pictures without the add picture.
    std::function<void(int, std::vector<ui::ImagePtr>)> clicklookImage;

    // The grid's answers (called by the collection view and the badges).
    void didSelectItem(int row);
    void deleteImageClick(const ui::Button& badge);

private:
    class Source;
    std::vector<ui::ImagePtr> m_photoArray;
    std::shared_ptr<Source> m_source;
    std::shared_ptr<YPCollectionViewFlowLayout> m_layout;
    std::shared_ptr<ui::CollectionView> m_collectionView;
};

} // namespace kestro
