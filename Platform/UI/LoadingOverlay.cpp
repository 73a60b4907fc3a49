#include "Platform/UI/LoadingOverlay.h"

#include "Platform/Core/RunLoop.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/Gfx/Painter.h"
#include "Platform/UI/AttributedString.h"
#include "Platform/UI/ActivityIndicator.h"
#include "Platform/UI/Animation.h"

#include <cmath>

namespace ui {

namespace {
std::function<std::shared_ptr<View>()>& indicatorFactory()
{
    static std::function<std::shared_ptr<View>()> factory;
    return factory;
}

// A ring filled to `progress`.
class ProgressRing : public View {
public:
    explicit ProgressRing(const LoadingOverlay& owner, bool bar)
        : View(bar ? Rect { 0, 0, 120, 20 } : Rect { 0, 0, 37, 37 })
        , m_owner(&owner)
        , m_bar(bar)
    {
        setUserInteractionEnabled(false);
    }
    void draw(gfx::Painter& p, const Rect& b) const override
    {
        double v = std::clamp(m_owner->progress, 0.0, 1.0);
        if (m_bar) {
            p.strokeRoundedRect(b.insetBy(1, 1), b.height() / 2, 2, Color::white());
            p.fillRoundedRect({ b.x() + 3, b.y() + 3, (b.width() - 6) * v, b.height() - 6 }, (b.height() - 6) / 2, Color::white());
            return;
        }
        p.strokeEllipse(b.insetBy(1, 1), 2, Color::white().withAlpha(0.3));
        p.strokeArc(b.center(), b.width() / 2 - 2, -M_PI / 2, -M_PI / 2 + 2 * M_PI * v, 3, Color::white());
    }

private:
    const LoadingOverlay* m_owner;
    bool m_bar;
};
} // namespace

LoadingOverlay::LoadingOverlay(Rect frame)
    : View(frame)
{
    rebuildIndicator();
}

void LoadingOverlay::setIndeterminateIndicatorFactory(std::function<std::shared_ptr<View>()> factory)
{
    indicatorFactory() = std::move(factory);
}

void LoadingOverlay::setMode(LoadingOverlayMode mode)
{
    m_mode = mode;
    rebuildIndicator();
}

void LoadingOverlay::rebuildIndicator()
{
    if (m_indicator)
        m_indicator->removeFromSuperview();
    m_indicator.reset();
    switch (m_mode) {
    case LoadingOverlayMode::Indeterminate:
        if (auto& f = indicatorFactory())
            m_indicator = f();
        if (!m_indicator) {
            auto spinner = std::make_shared<ActivityIndicator>(ActivityIndicatorStyle::WhiteLarge);
            spinner->startAnimating();
            m_indicator = spinner;
        }
        break;
    case LoadingOverlayMode::Determinate:
    case LoadingOverlayMode::AnnularDeterminate:
        m_indicator = std::make_shared<ProgressRing>(*this, false);
        break;
    case LoadingOverlayMode::DeterminateHorizontalBar:
        m_indicator = std::make_shared<ProgressRing>(*this, true);
        break;
    case LoadingOverlayMode::CustomView:
        m_indicator = customView;
        break;
    case LoadingOverlayMode::Text:
        break;
    }
    if (m_indicator)
        addSubview(m_indicator);
    setNeedsLayout();
}

std::shared_ptr<LoadingOverlay> LoadingOverlay::showAddedTo(const std::shared_ptr<View>& host, bool animated)
{
    if (!host)
        return nullptr;
    auto overlay = std::make_shared<LoadingOverlay>(host->bounds());
    overlay->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    host->addSubview(overlay);
    overlay->show(animated);
    return overlay;
}

bool LoadingOverlay::hideFor(const std::shared_ptr<View>& host, bool animated)
{
    if (!host)
        return false;
    auto top = topFor(*host);
    if (!top)
        return false;
    top->hide(animated);
    return true;
}

int LoadingOverlay::countFor(const View& host)
{
    int n = 0;
    for (auto& v : host.subviews())
        if (dynamic_cast<LoadingOverlay*>(v.get()))
            ++n;
    return n;
}

std::shared_ptr<LoadingOverlay> LoadingOverlay::topFor(const View& host)
{
    for (auto it = host.subviews().rbegin(); it != host.subviews().rend(); ++it)
        if (auto o = std::dynamic_pointer_cast<LoadingOverlay>(*it))
            return o;
    return nullptr;
}

void LoadingOverlay::show(bool animated)
{
    if (m_mode == LoadingOverlayMode::Indeterminate && !m_indicator)
        rebuildIndicator();
    setHidden(false);
    setAlpha(1);
    if (animated)
        AnimationLog::shared().record({ "overlay:show", kAnimationDuration, 0, {}, className(), {} });
    layoutIfNeeded();
}

void LoadingOverlay::hide(bool animated)
{
    auto keep = core::sharedFrom(*this);
    if (animated)
        AnimationLog::shared().record({ "overlay:hide", kAnimationDuration, 0, {}, className(), {} });
    if (removeFromSuperViewOnHide)
        removeFromSuperview();
    else
        setHidden(true);
    if (onHidden) {
        auto fn = onHidden;
        runAfterAnimation(animated ? kAnimationDuration : 0, fn);
    }
}

void LoadingOverlay::hideAfterDelay(bool animated, double delay)
{
    std::weak_ptr<View> weak = weak_from_this();
    core::RunLoop::main().postAfter(delay, [weak, animated] {
        if (auto self = std::static_pointer_cast<LoadingOverlay>(weak.lock()))
            self->hide(animated);
    });
}

Size LoadingOverlay::contentSize() const
{
    double w = 0, h = 0;
    if (m_indicator) {
        w = m_indicator->width();
        h = m_indicator->height();
    }
    if (!labelText.empty()) {
        Size s = gfx::sizeOfText(labelText, labelFont);
        w = std::max(w, std::min(s.width, width() - 4 * margin));
        h += (h > 0 ? 4 : 0) + s.height;
    }
    if (!detailsLabelText.empty()) {
        Size s = gfx::boundingSize(detailsLabelText, detailsLabelFont, width() - 4 * margin);
        w = std::max(w, s.width);
        h += 4 + s.height;
    }
    return { w, h };
}

Rect LoadingOverlay::boxFrame() const
{
    Size c = contentSize();
    double w = std::max(c.width + 2 * margin, c.height + 2 * margin);
    double h = c.height + 2 * margin;
    if (m_mode == LoadingOverlayMode::Text)
        w = c.width + 2 * margin;
    return { bounds().midX() - w / 2 + offset.x, bounds().midY() - h / 2 + offset.y, w, h };
}

void LoadingOverlay::layoutSubviews()
{
    if (!m_indicator)
        return;
    Rect box = boxFrame();
    m_indicator->setFrame({ box.midX() - m_indicator->width() / 2, box.y() + margin, m_indicator->width(), m_indicator->height() });
}

void LoadingOverlay::draw(gfx::Painter& painter, const Rect& b) const
{
    if (dimBackground)
        painter.fillRect(b, Color::rgb(0, 0, 0, 0.4));
    Rect box = boxFrame();
    painter.fillRoundedRect(box, 10, boxColor);
    double y = box.y() + margin + (m_indicator ? m_indicator->height() + 4 : 0);
    auto line = [&](const std::string& text, const Font& f, bool wrap) {
        if (text.empty())
            return;
        gfx::TextBox tb;
        tb.text = AttributedString(text, TextAttributes::of(f, Color::white()));
        tb.width = wrap ? b.width() - 4 * margin : 0;
        tb.alignment = TextAlignment::Center;
        tb.maxLines = wrap ? 0 : 1;
        Size s = gfx::measure(tb);
        painter.drawText(tb, { wrap ? box.midX() - tb.width / 2 : box.midX() - s.width / 2, y });
        y += s.height + 4;
    };
    line(labelText, labelFont, false);
    line(detailsLabelText, detailsLabelFont, true);
}

} // namespace ui
