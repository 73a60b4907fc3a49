#include "Root/GuidePagesView.h"

#include "Platform/UI/GestureRecognizer.h"

#include <algorithm>

namespace kestro {

GuidePagesView::GuidePagesView(ui::Rect frame, const std::vector<std::string>& imageNames)
    : ui::View(frame)
    , m_imageNames(imageNames)
{
    setClipsToBounds(true);
    double width = frame.width();
    double height = frame.height();
    m_content = std::make_shared<ui::View>(ui::Rect { 0, 0, width * static_cast<double>(imageNames.size()), height });
    addSubview(m_content);
    for (size_t i = 0; i < imageNames.size(); ++i) {
        auto page = std::make_shared<ui::ImageView>(ui::Rect { static_cast<double>(i) * width, 0, width, height });
        page->setUserInteractionEnabled(true);
        m_content->addSubview(page);
        m_pages.push_back(page);
    }
    showPicture(0);
    if (!m_pages.empty()) {
        m_enterButton = ui::Button::create(ui::ButtonType::Custom);
        m_enterButton->setFrame({ 0.25 * width, 0.8 * height, 0.5 * width, 55 });
        m_enterButton->setBackgroundColor(ui::Color::clear());
        m_enterButton->accessibilityIdentifier = "guideEnter";
        m_enterButton->accessibilityLabel = "进入";
        m_enterButton->onTouchUpInside = [this] {
            if (onEnter)
                onEnter();
        };
        m_pages.back()->addSubview(m_enterButton);
    }
    auto swipe = [this](unsigned direction) {
        auto g = std::make_shared<ui::SwipeGestureRecognizer>([this, direction](ui::GestureRecognizer& r) {
            if (r.state() != ui::GestureState::Ended)
                return;
            if (direction == ui::SwipeLeft && m_current + 1 < m_pages.size())
                setCurrentPage(m_current + 1);
            else if (direction == ui::SwipeRight && m_current > 0)
                setCurrentPage(m_current - 1);
        });
        g->direction = direction;
        addGestureRecognizer(g);
    };
    swipe(ui::SwipeLeft);
    swipe(ui::SwipeRight);
}

void GuidePagesView::setCurrentPage(size_t page)
{
    if (m_pages.empty())
        return;
    m_current = std::min(page, m_pages.size() - 1);
    showPicture(m_current);
    auto f = m_content->frame();
    f.origin.x = -static_cast<double>(m_current) * width();
    m_content->setFrame(f);
}

void GuidePagesView::showPicture(size_t page)
{
    if (page < m_pages.size() && !m_pages[page]->image())
        m_pages[page]->setImage(ui::Image::named(m_imageNames[page]));
}

} // namespace kestro
