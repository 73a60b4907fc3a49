#pragma once
// The guide pages shown after an install or an update: full-screen pictures side by side, one page
// per swipe, and on the last page a clear button (the picture draws it) that leads on.

#include "Platform/UI/Button.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/View.h"

#include <functional>
#include <string>
#include <vector>

namespace kestro {

class GuidePagesView : public ui::View {
public:
    // One page of the view's size per image name.
    GuidePagesView(ui::Rect frame, const std::vector<std::string>& imageNames);

    size_t pageCount() const { return m_pages.size(); }
    size_t currentPage() const { return m_current; }
    // Moves to a page (clamped to the pages there are).
    void setCurrentPage(size_t page);
    const std::vector<std::shared_ptr<ui::ImageView>>& pages() const { return m_pages; }
    // The button on the last page.
    const std::shared_ptr<ui::Button>& enterButton() const { return m_enterButton; }
    std::function<void()> onEnter;

private:
    // A page's picture is loaded when the page is first shown: a full-screen picture costs a decode.
    void showPicture(size_t page);

    std::shared_ptr<ui::View> m_content;
    std::vector<std::string> m_imageNames;
    std::vector<std::shared_ptr<ui::ImageView>> m_pages;
    std::shared_ptr<ui::Button> m_enterButton;
    size_t m_current = 0;
};

} // namespace kestro
