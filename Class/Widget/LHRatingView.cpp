#include "Class/Widget/LHRatingView.h"

#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/ImageView.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>

namespace kestro {

double LHRatingView::widenedScore(float score)
{
    char text[32];
    auto end = std::to_chars(text, text + sizeof text - 1, score).ptr;
    *end = 0;
    return std::strtod(text, nullptr);
}

LHRatingView::LHRatingView(ui::Rect frame)
    : ui::View(frame)
{
}

void LHRatingView::configView(int style, double score)
{
    m_style = style;
    m_ratingType = 1;
    m_widDistance = 5;
    m_heiDistance = 5;
    m_lowestScore = 1;

    m_grayStarView = ui::make<ui::View>(bounds());
    m_grayStarView->setClipsToBounds(true);
    addSubview(m_grayStarView);
    m_foreStarView = ui::make<ui::View>(bounds());
    m_foreStarView->setClipsToBounds(true);
    addSubview(m_foreStarView);

    double w = m_starWidth = (frame().width() - 4 * 5) / 5;
    if (style == 0 || style == 1) {
        const char* gray = style == 0 ? "starGray" : "xjhx";
        const char* fore = style == 0 ? "starFore" : "xjx";
        for (int i = 0; i < 5; ++i) {
            ui::Rect star { i * (w + 5), 5, w, frame().height() - 2 * 5 };
            auto g = ui::make<ui::ImageView>(ui::Image::named(gray));
            g->setFrame(star);
            g->setContentMode(ui::ContentMode::ScaleToFill);
            m_grayStarView->addSubview(g);
            auto f = ui::make<ui::ImageView>(ui::Image::named(fore));
            f->setFrame(star);
            f->setContentMode(ui::ContentMode::ScaleToFill);
            m_foreStarView->addSubview(f);
        }
    }

    // The recognisers live in this view's own list, so they never outlive it.
    addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>(
        [this](ui::GestureRecognizer& g) { tapGestureEvent(g.locationInView(this)); }));
    addGestureRecognizer(std::make_shared<ui::PanGestureRecognizer>(
        [this](ui::GestureRecognizer& g) { panGestureEvent(g.locationInView(this)); }));
    setScore(score);
}

void LHRatingView::setScore(double score)
{
    double x = m_ratingType != 0 ? step() * score / 2 : step() * std::trunc(score);
    changeStarForeViewWithPoint({ x, m_heiDistance });
}

void LHRatingView::setRatingType(unsigned type)
{
    m_ratingType = type;
    setScore(m_score);
}

void LHRatingView::tapGestureEvent(ui::Point location)
{
    double x = location.x;
    if (m_ratingType == 0)
        x = (std::floor(x / step()) + 1) * step();
    changeStarForeViewWithPoint({ x, location.y });
}

void LHRatingView::panGestureEvent(ui::Point location)
{
    double x = location.x;
    if (x < 0)
        return;
    if (m_ratingType == 0)
        x = (std::floor(x / step()) + 1) * step();
    changeStarForeViewWithPoint({ x, location.y });
}

double LHRatingView::scoreAt(double x) const
{
    // Single precision on purpose: the scores screens show and send were always computed so. The
    // score is widened through the float's shortest decimal text, so 7.56 is kept and sent as 7.56
    // and not as the 7.55999994277954 a plain widening gives.
    float ratio = frame().width() > 0 ? static_cast<float>(x / frame().width()) : 0.0f;
    float scaled = ratio * 10.0f;
    double score = widenedScore(scaled);
    return m_ratingType == 0 ? std::trunc(score) : score;
}

void LHRatingView::changeStarForeViewWithPoint(ui::Point point)
{
    double x = point.x;
    if (x < 0)
        return;
    if (x < m_lowestScore)
        x = m_lowestScore;
    else if (x > frame().width())
        x = frame().width();
    if (m_foreStarView) {
        auto f = m_foreStarView->frame();
        f.size.width = x;
        m_foreStarView->setFrame(f);
    }
    m_score = scoreAt(x);
    if (auto d = delegate.lock())
        d->ratingView(*this, m_score);
}

std::string LHRatingView::adjustableValue() const
{
    // Two decimals at most, without trailing zeros: 10, 7.5, 0.06.
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", m_score);
    std::string s = text;
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s.pop_back();
    return s;
}

std::string LHRatingView::dumpDetail() const { return " (score " + adjustableValue() + " of 10)"; }

std::optional<ui::Point> LHRatingView::pointForValue(const std::string& value, std::string& why) const
{
    char* end = nullptr;
    double score = std::strtod(value.c_str(), &end);
    if (value.empty() || end != value.c_str() + value.size() || !(score >= 0 && score <= 10)) {
        why = "the stars take a score from 0 to 10, not \"" + value + "\"";
        return std::nullopt;
    }
    double width = frame().width();
    double y = frame().height() / 2;
    if (m_ratingType == 0) {
        // Whole stars: a touch anywhere on a star gives the score up to its end.
        for (int star = 0; star < 5; ++star) {
            double x = (star + 0.5) * step();
            if (scoreAt(std::min((star + 1) * step(), width)) == score)
                return ui::Point { x, y };
        }
        why = "whole stars give 2, 4, 6, 8 or 10, not " + value;
        return std::nullopt;
    }
    // The edge follows the finger; a touch never gives less than the lowest edge does, and the full
    // score is a touch just inside the right end.
    return ui::Point { std::clamp(score / 10 * width, m_lowestScore, width * (1 - 1e-9)), y };
}

} // namespace kestro
