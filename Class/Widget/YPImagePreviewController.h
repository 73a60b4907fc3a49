#pragma once
// A full-screen pager of pictures on black, titled "page/count", opened on a given page; its back
// button dismisses the navigation controller it was presented in.

#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/ViewController.h"

#include <vector>

namespace kestro {

class YPImagePreviewController : public ui::ViewController, public ui::ScrollViewDelegate {
public:
    std::vector<ui::ImagePtr> images;
    int index = 0;

    void viewDidLoad() override;
    void scrollViewDidEndDecelerating(ui::ScrollView& scrollView) override;
    // Dismisses the presented navigation controller, animated.
    void popViewControllerAnimated();
    // The height an image takes at the screen's width.
    static double setImageHeightWithImage(const ui::ImagePtr& image);

    const std::shared_ptr<ui::Label>& titleLabel() const { return m_titleLabel; }
    const std::shared_ptr<ui::ScrollView>& scrollView() const { return m_scrollView; }
    const std::vector<std::shared_ptr<ui::ImageView>>& imageViews() const { return m_imageViews; }

private:
    void createNav();
    void createUI();
    void addImagesToScrollView();
    void showPage(int page);

    std::shared_ptr<ui::Label> m_titleLabel;
    std::shared_ptr<ui::ScrollView> m_scrollView;
    std::vector<std::shared_ptr<ui::ImageView>> m_imageViews;
};

} // namespace kestro
