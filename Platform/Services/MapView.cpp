/*
 * Draws a simple map without tiles: a land colour, some roads, circles, the user's position and
 * pins, plus a callout for the selected pin. The centre and zoom level determine metres per point,
 * and pointForCoordinate uses that scale to place everything tied to a coordinate. Shapes are
 * computed anew at each draw, but the callout is a subview with a stored frame. Methods that
 * change the centre, zoom, size or selection therefore end in placeCallout. The setters apply
 * their change at once, with or without animation requested.
 */
#include "Platform/Services/MapView.h"

#include "Platform/Gfx/Painter.h"
#include "Platform/UI/Label.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace maps {

namespace {
constexpr double kMetersPerPointAtZoom0 = 156543.03392;
constexpr double kMetersPerDegreeLatitude = 111320.0;
const ui::Color kLand = ui::Color::rgb(241, 239, 233);
const ui::Color kPin = ui::Color::rgb(230, 60, 50); // the pin colour value 2 of the map service
const ui::Color kUser = ui::Color::rgb(30, 130, 240);
constexpr double kCalloutWidth = 220;
constexpr double kCalloutHeight = 46;
constexpr double kPinHeight = 30;

double cosLat(double latitude)
{
    return std::max(0.01, std::cos(latitude * std::numbers::pi / 180));
}
} // namespace

MapView::MapView(ui::Rect frame)
    : View(frame)
{
    setBackgroundColor(kLand);
    setClipsToBounds(true);
    m_callout = std::make_shared<ui::View>(ui::Rect { 0, 0, kCalloutWidth, kCalloutHeight });
    m_callout->setBackgroundColor(ui::Color::white());
    m_callout->layer().cornerRadius = 6;
    m_calloutTitle = std::make_shared<ui::Label>(ui::Rect { 8, 4, kCalloutWidth - 16, 20 });
    m_calloutTitle->font = ui::Font::boldSystem(14);
    m_calloutTitle->textAlignment = ui::TextAlignment::Center;
    m_calloutSubtitle = std::make_shared<ui::Label>(ui::Rect { 8, 24, kCalloutWidth - 16, 18 });
    m_calloutSubtitle->font = ui::Font::system(11);
    m_calloutSubtitle->textColor = ui::Color::rgb(102, 102, 102);
    m_calloutSubtitle->textAlignment = ui::TextAlignment::Center;
    m_callout->addSubview(m_calloutTitle);
    m_callout->addSubview(m_calloutSubtitle);
    // Hidden until a pin is selected; placeCallout is the one place that shows it again.
    m_callout->setHidden(true);
    addSubview(m_callout);
}

void MapView::addAnnotation(const std::shared_ptr<PointAnnotation>& annotation)
{
    // Null and repeated annotations are ignored, so draw can dereference each entry and one pin is
    // not painted or counted twice.
    if (!annotation || std::find(m_annotations.begin(), m_annotations.end(), annotation) != m_annotations.end())
        return;
    m_annotations.push_back(annotation);
}

void MapView::removeAnnotation(const std::shared_ptr<PointAnnotation>& annotation)
{
    std::erase(m_annotations, annotation);
    // The selection is cleared before placeCallout runs, so the callout of a removed pin
    // disappears with it. Removing another pin leaves the selection as it is.
    if (selectedAnnotation() == annotation)
        m_selected.reset();
    placeCallout();
}

void MapView::removeAnnotations()
{
    m_annotations.clear();
    m_selected.reset();
    placeCallout();
}

void MapView::selectAnnotation(const std::shared_ptr<PointAnnotation>& annotation, bool)
{
    // An annotation has to be added before it can be selected. An unknown or null one leaves the
    // current selection in place, so this is not a way to deselect.
    if (std::find(m_annotations.begin(), m_annotations.end(), annotation) == m_annotations.end())
        return;
    m_selected = annotation;
    placeCallout();
}

void MapView::annotationChanged()
{
    // The callout holds copies of the title, subtitle and position. After editing a selected
    // annotation, call this to bring them up to date; the pin itself is read afresh at the next
    // draw.
    placeCallout();
}

void MapView::addOverlay(const std::shared_ptr<CircleOverlay>& overlay)
{
    if (overlay && std::find(m_overlays.begin(), m_overlays.end(), overlay) == m_overlays.end())
        m_overlays.push_back(overlay);
}

void MapView::removeOverlay(const std::shared_ptr<CircleOverlay>& overlay)
{
    std::erase(m_overlays, overlay);
}

void MapView::removeOverlays()
{
    m_overlays.clear();
}

void MapView::setZoomLevel(double zoom, bool)
{
    m_zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    placeCallout();
}

void MapView::setCenterCoordinate(const Coordinate& center, bool)
{
    if (!device::isValidCoordinate(center))
        return;
    m_center = center;
    placeCallout();
}

void MapView::setRegion(const CoordinateRegion& r, bool animated)
{
    // The centre goes first because the zoom computed below depends on its latitude.
    setCenterCoordinate(r.center, animated);
    double w = std::max(1.0, width()), h = std::max(1.0, height());
    // The tighter direction decides. At the equator, half sizes of 500 m in a 200 by 200 view need
    // 1000 / 200 = 5 m per point, which gives level 14.93, before setZoomLevel clamps it. Rounding
    // down to hundredths zooms out slightly, so the edges stay visible. The lower limits of 1
    // point and 0.01 m avoid dividing by zero for an unsized view or an empty region.
    double need = std::max({ r.halfWidthMeters * 2 / w, r.halfHeightMeters * 2 / h, 0.01 });
    // The largest level whose metres per point still show the whole region.
    setZoomLevel(std::floor(std::log2(kMetersPerPointAtZoom0 * cosLat(m_center.latitude) / need) * 100) / 100, animated);
}

CoordinateRegion MapView::region() const
{
    return { m_center, width() / 2 * metersPerPoint(), height() / 2 * metersPerPoint() };
}

double MapView::metersPerPoint() const
{
    // Each zoom level halves the metres per point.
    return kMetersPerPointAtZoom0 * cosLat(m_center.latitude) / std::pow(2.0, m_zoom);
}

// Treats the surroundings of the centre as flat, using the centre's latitude for the whole view.
// At 1 m per point, 0.001 degrees north is 111.32 points above the middle; dy is subtracted
// because y grows downwards.
ui::Point MapView::pointForCoordinate(const Coordinate& c) const
{
    double mpp = metersPerPoint();
    double dx = (c.longitude - m_center.longitude) * kMetersPerDegreeLatitude * cosLat(m_center.latitude) / mpp;
    double dy = (c.latitude - m_center.latitude) * kMetersPerDegreeLatitude / mpp;
    return { width() / 2 + dx, height() / 2 - dy };
}

void MapView::setShowsUserLocation(bool shows)
{
    m_showsUser = shows;
}

std::optional<Coordinate> MapView::userLocation() const
{
    if (!m_showsUser)
        return std::nullopt;
    auto fix = device::LocationService::current().fix();
    if (!fix)
        return std::nullopt;
    return fix->coordinate;
}

void MapView::boundsSizeChanged()
{
    // Points are measured from the middle of the view, so a new size moves the selected pin and
    // its callout must follow.
    placeCallout();
}

void MapView::placeCallout()
{
    auto a = selectedAnnotation();
    if (!a) {
        m_callout->setHidden(true);
        return;
    }
    m_calloutTitle->setText(a->title);
    m_calloutSubtitle->setText(a->subtitle);
    ui::Point p = pointForCoordinate(a->coordinate);
    // Centred over the pin. For a pin at (160, 200) the frame starts at (50, 120) and ends at y =
    // 166, exactly where the pin's head begins.
    m_callout->setFrame({ p.x - kCalloutWidth / 2, p.y - kPinHeight - kCalloutHeight - 4, kCalloutWidth, kCalloutHeight });
    m_callout->setHidden(false);
}

// Paints from back to front: roads, circles, the user's dot, then pins, so pins cover whatever
// they overlap. The roads are decoration placed by view bounds and do not follow the centre or
// zoom.
void MapView::draw(gfx::Painter& painter, const ui::Rect& bounds) const
{
    // A few faint roads so the area reads as a map.
    const ui::Color road = ui::Color::rgb(255, 255, 255);
    for (double y = 60; y < bounds.height(); y += 140)
        painter.strokeLine({ 0, y }, { bounds.width(), y + 30 }, 6, road);
    for (double x = 80; x < bounds.width(); x += 160)
        painter.strokeLine({ x, 0 }, { x - 40, bounds.height() }, 5, road);
    double mpp = metersPerPoint();
    for (const auto& o : m_overlays) {
        ui::Point c = pointForCoordinate(o->center);
        // The radius is in metres, so the circle grows on screen as the zoom level rises.
        double r = o->radius / mpp;
        ui::Rect box { c.x - r, c.y - r, 2 * r, 2 * r };
        if (o->fillColor.a > 0)
            painter.fillEllipse(box, o->fillColor);
        painter.strokeEllipse(box, o->lineWidth, o->strokeColor);
    }
    if (auto user = userLocation()) {
        ui::Point p = pointForCoordinate(*user);
        // The larger white disc goes first and leaves a ring of 3 points around the blue one.
        painter.fillEllipse({ p.x - 9, p.y - 9, 18, 18 }, ui::Color::white());
        painter.fillEllipse({ p.x - 6, p.y - 6, 12, 12 }, kUser);
    }
    for (const auto& a : m_annotations) {
        ui::Point p = pointForCoordinate(a->coordinate);
        // The pin's foot marks the coordinate. The stem rises 20 points and ends inside the head,
        // which spans 18 to 34 points above the foot, so no gap shows.
        painter.strokeLine({ p.x, p.y }, { p.x, p.y - kPinHeight + 10 }, 2, ui::Color::rgb(90, 90, 90));
        painter.fillEllipse({ p.x - 8, p.y - kPinHeight - 4, 16, 16 }, kPin);
        painter.fillEllipse({ p.x - 3, p.y - kPinHeight + 1, 6, 6 }, ui::Color::white(1, 0.8));
    }
}

std::string MapView::dumpDetail() const
{
    char text[96];
    std::snprintf(text, sizeof text, " pins=%zu circles=%zu zoom=%.1f", m_annotations.size(), m_overlays.size(), m_zoom);
    return text;
}

} // namespace maps
