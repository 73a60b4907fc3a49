#pragma once
// A banner carousel: one picture at a time with its caption in a dark band along the bottom and page
// dots; it moves on by itself every `autoScrollTimeInterval` seconds and wraps around, a swipe moves
// one page, and a tap reports the index shown. Until pictures arrive (and while there are none) it
// shows its placeholder image.

#include "Platform/Core/RunLoop.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/PageControl.h"
#include "Platform/UI/View.h"

#include <functional>
#include <string>
#include <vector>

namespace kestro {

class CycleScrollView : public ui::View {
public:
    enum class PageControlAlignment { Center, Right };
    static constexpr double kCaptionHeight = 30;

    CycleScrollView(ui::Rect frame, ui::ImagePtr placeholder);
    ~CycleScrollView() override;

    // One picture address and one caption per page; pages start again at the first.
    void setImageURLStringsGroup(std::vector<std::string> urls);
    void setTitlesGroup(std::vector<std::string> titles);
    const std::vector<std::string>& imageURLStringsGroup() const { return m_urls; }
    const std::vector<std::string>& titlesGroup() const { return m_titles; }

    double autoScrollTimeInterval = 2;
    PageControlAlignment pageControlAliment = PageControlAlignment::Center;
    // The dots sit this far from the right and bottom edges when aligned to the right.
    ui::Size pageControlRightOffset { 10, 10 };
    void setCurrentPageDotColor(ui::Color color);

    // The page on screen and moving between pages (wrapping at both ends).
    int currentIndex() const { return m_index; }
    int numberOfPages() const { return static_cast<int>(m_urls.size()); }
    void scrollToIndex(int index);
    void showNextPage() { scrollToIndex(m_index + 1); }

    // A tap on the picture, with the index shown.
    std::function<void(int)> clickItemOperationBlock;

    const std::shared_ptr<ui::ImageView>& imageView() const { return m_imageView; }
    const std::shared_ptr<ui::Label>& titleLabel() const { return m_titleLabel; }
    const std::shared_ptr<ui::PageControl>& pageControl() const { return m_pageControl; }

    void didMoveToWindow() override;
    void layoutSubviews() override;
    std::string dumpKind() const override { return "carousel"; }

private:
    void showPage();
    void restartTimer();
    void attachGestures();

    ui::ImagePtr m_placeholder;
    std::vector<std::string> m_urls;
    std::vector<std::string> m_titles;
    int m_index = 0;
    bool m_gesturesAttached = false;
    core::TimerRef m_timer;
    std::shared_ptr<ui::ImageView> m_imageView;
    std::shared_ptr<ui::View> m_captionBand;
    std::shared_ptr<ui::Label> m_titleLabel;
    std::shared_ptr<ui::PageControl> m_pageControl;
};

} // namespace kestro
