#pragma once
// A row of five stars showing a score from 0 to 10; the user sets a score by tapping or dragging
// across the stars. The coloured stars sit in a clipped view whose width follows the finger, so a
// score can fill a star in part.

#include "Platform/UI/Adjustable.h"
#include "Platform/UI/View.h"

#include <memory>

namespace kestro {

class LHRatingView;

class ratingViewDelegate {
public:
    virtual ~ratingViewDelegate() = default;
    // Every score change the view makes (touches, and setScore once an observer is set).
    virtual void ratingView(LHRatingView& view, double score) { (void)view; (void)score; }
};

class LHRatingView : public ui::View, public ui::Adjustable {
public:
    explicit LHRatingView(ui::Rect frame = {});

    // Builds the stars and the gestures for the style (0: "starGray" under "starFore"; 1: "xjhx"
    // under "xjx"; another value: no stars) and shows the score. Free mode. The frame must be final:
    // the star geometry is taken from it once.
    void configView(int style, double score);

    // Moves the edge to show the score (free mode: score / 2 star steps; whole-star mode: the
    // integer part of the score in star steps) and stores the score the edge gives.
    void setScore(double score);
    double score() const { return m_score; }
    // A single-precision score as the double its shortest decimal text names.
    static double widenedScore(float score);
    // 0: whole stars (touches snap to the end of the touched star); other values: free.
    void setRatingType(unsigned type);
    unsigned ratingType() const { return m_ratingType; }

    int style() const { return m_style; }
    double lowestScore() const { return m_lowestScore; }
    void setLowestScore(double v) { m_lowestScore = v; }
    double widDistance() const { return m_widDistance; }
    void setWidDistance(double v) { m_widDistance = v; }
    double heiDistance() const { return m_heiDistance; }
    void setHeiDistance(double v) { m_heiDistance = v; }
    const std::shared_ptr<ui::View>& grayStarView() const { return m_grayStarView; }
    const std::shared_ptr<ui::View>& foreStarView() const { return m_foreStarView; }

    std::weak_ptr<ratingViewDelegate> delegate;

    // The common step of touches and setScore: places the edge at x (only x is used), computes the
    // score and tells the observer.
    void changeStarForeViewWithPoint(ui::Point point);
    void tapGestureEvent(ui::Point location);
    void panGestureEvent(ui::Point location);

    // Listed in the screen's text with its score; stars shown for reading only take no touch.
    std::string dumpKind() const override { return "rating"; }
    std::string dumpDetail() const override;
    bool isInteractive() const override { return ui::View::isInteractive() && isUserInteractionEnabled(); }
    // The score as text ("7.5"); where a touch gives a score from 0 to 10.
    std::string adjustableValue() const override;
    std::optional<ui::Point> pointForValue(const std::string& value, std::string& why) const override;

private:
    // The score a touch at x gives (as changeStarForeViewWithPoint computes it).
    double scoreAt(double x) const;
    // One star and one gap; zero until configured.
    double step() const { return m_starWidth + m_widDistance; }

    int m_style = 0;
    unsigned m_ratingType = 0;
    double m_score = 0;
    double m_lowestScore = 0;
    double m_widDistance = 0;
    double m_heiDistance = 0;
    double m_starWidth = 0;
    std::shared_ptr<ui::View> m_grayStarView;
    std::shared_ptr<ui::View> m_foreStarView;
};

} // namespace kestro
