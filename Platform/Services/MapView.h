#pragma once
// The map service's view: a plain map area (no tiles) that shows circle overlays and point
// annotations as pins, with the selected pin's callout (title and subtitle). Its camera is a centre
// coordinate and a zoom level (Web Mercator levels: at level z a point covers
// 156543.03392 x cos(latitude) / 2^z metres); fitting a region picks the level that shows it whole.
// It can also show the user's location (the simulated phone's position) as a blue dot.

#include "Platform/Device/Location.h"
#include "Platform/UI/View.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {
class Label;
}

namespace maps {

using device::Coordinate;

// A pin on the map.
struct PointAnnotation {
    Coordinate coordinate;
    std::string title;
    std::string subtitle;
};

// A circle around a point, radius in metres.
struct CircleOverlay {
    Coordinate center;
    double radius = 0;
    ui::Color strokeColor = ui::Color::rgb(0, 0, 255);
    double lineWidth = 3;
    ui::Color fillColor = ui::Color::clear();
};

// A region of the map: its centre and half-extents in metres.
struct CoordinateRegion {
    Coordinate center;
    double halfWidthMeters = 0;
    double halfHeightMeters = 0;
};

class MapView : public ui::View {
public:
    explicit MapView(ui::Rect frame = {});

    // Annotations, in the order added.
    void addAnnotation(const std::shared_ptr<PointAnnotation>& annotation);
    void removeAnnotation(const std::shared_ptr<PointAnnotation>& annotation);
    void removeAnnotations();
    const std::vector<std::shared_ptr<PointAnnotation>>& annotations() const { return m_annotations; }
    // Shows the annotation's callout (it must be on the map).
    void selectAnnotation(const std::shared_ptr<PointAnnotation>& annotation, bool animated);
    std::shared_ptr<PointAnnotation> selectedAnnotation() const { return m_selected.lock(); }
    // Moves the callout to follow its annotation after the annotation's fields changed.
    void annotationChanged();

    void addOverlay(const std::shared_ptr<CircleOverlay>& overlay);
    void removeOverlay(const std::shared_ptr<CircleOverlay>& overlay);
    void removeOverlays();
    const std::vector<std::shared_ptr<CircleOverlay>>& overlays() const { return m_overlays; }

    // The camera.
    double zoomLevel() const { return m_zoom; }
    void setZoomLevel(double zoom, bool animated);
    Coordinate centerCoordinate() const { return m_center; }
    void setCenterCoordinate(const Coordinate& center, bool animated);
    // Centres on the region and picks the closest zoom level that shows it whole.
    void setRegion(const CoordinateRegion& region, bool animated);
    // The region shown now.
    CoordinateRegion region() const;
    static constexpr double kMinZoom = 3;
    static constexpr double kMaxZoom = 19;

    // Metres covered by one point at the centre, and where a coordinate lies in the view.
    double metersPerPoint() const;
    ui::Point pointForCoordinate(const Coordinate& c) const;

    bool showsUserLocation() const { return m_showsUser; }
    void setShowsUserLocation(bool shows);
    // The phone's position, when the map shows it and the phone knows one.
    std::optional<Coordinate> userLocation() const;

    void draw(gfx::Painter& painter, const ui::Rect& bounds) const override;
    std::string dumpKind() const override { return "map"; }
    std::string dumpDetail() const override;

protected:
    void boundsSizeChanged() override;

private:
    void placeCallout();

    std::vector<std::shared_ptr<PointAnnotation>> m_annotations;
    std::weak_ptr<PointAnnotation> m_selected;
    std::vector<std::shared_ptr<CircleOverlay>> m_overlays;
    Coordinate m_center { 39.909, 116.397 };
    double m_zoom = 12;
    bool m_showsUser = false;
    std::shared_ptr<ui::View> m_callout;
    std::shared_ptr<ui::Label> m_calloutTitle;
    std::shared_ptr<ui::Label> m_calloutSubtitle;
};

} // namespace maps
