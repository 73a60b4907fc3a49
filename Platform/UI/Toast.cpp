#include "Platform/UI/Toast.h"

#include "Platform/Core/RunLoop.h"
#include "Platform/Gfx/Painter.h"
#include "Platform/UI/AttributedString.h"
#include "Platform/UI/ViewController.h"

#include <cmath>

namespace ui {

namespace {
const Font kToastFont = Font::system(14);
constexpr double kPadding = 10;
} // namespace

ToastLog& ToastLog::shared()
{
    static ToastLog log;
    return log;
}

std::optional<ToastRecord> ToastLog::last() const
{
    if (m_records.empty())
        return std::nullopt;
    return m_records.back();
}

std::vector<std::string> ToastLog::texts() const
{
    std::vector<std::string> out;
    for (auto& r : m_records)
        out.push_back(r.text);
    return out;
}

Toast::Toast(std::string text, double duration)
    : m_text(std::move(text))
    , m_duration(duration)
{
    setUserInteractionEnabled(false);
}

std::shared_ptr<Toast> Toast::show(const std::shared_ptr<View>& host, const std::string& text, double duration,
                                   ToastPosition position)
{
    if (!host || text.empty())
        return nullptr;
    auto* vc = host->owningController();
    ToastLog::shared().add({ text, vc ? vc->className() : host->className(), duration, core::Clock::current().now() });
    auto toast = std::make_shared<Toast>(text, duration);
    double maxW = std::max(40.0, host->width() * 0.8 - 2 * kPadding);
    Size s = gfx::boundingSize(text, kToastFont, maxW);
    double w = std::ceil(s.width) + 2 * kPadding, h = std::ceil(s.height) + 2 * kPadding;
    Rect b = host->bounds();
    double y = position == ToastPosition::Top ? b.y() + 80 : position == ToastPosition::Bottom ? b.maxY() - 80 - h : b.midY() - h / 2;
    toast->setFrame({ b.midX() - w / 2, y, w, h });
    host->addSubview(toast);
    std::weak_ptr<View> weak = toast;
    core::RunLoop::main().postAfter(duration, [weak] {
        if (auto t = weak.lock())
            t->removeFromSuperview();
    });
    return toast;
}

void Toast::draw(gfx::Painter& painter, const Rect& b) const
{
    painter.fillRoundedRect(b, 5, Color::rgb(0, 0, 0, 0.8));
    gfx::TextBox box;
    box.text = AttributedString(m_text, TextAttributes::of(kToastFont, Color::white()));
    box.width = b.width() - 2 * kPadding + 1;
    box.alignment = TextAlignment::Center;
    painter.drawText(box, { b.x() + kPadding, b.y() + kPadding });
}

} // namespace ui
