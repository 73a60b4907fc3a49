#pragma once
// A container screen holding a centre screen and sliding a left or right drawer screen in beside it.
// Which gestures close an open drawer is a mask: a screen inside a drawer finds its container with
// of() and sets the mask it wants.

#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/ViewController.h"

#include <memory>

namespace kestro {

enum CloseDrawerGesture : unsigned {
    CloseDrawerGestureNone = 0,
    CloseDrawerGesturePanningNavigationBar = 1u << 1, // a pan starting on the centre's navigation bar
    CloseDrawerGesturePanningCenterView = 1u << 2,    // a pan starting on the centre's content below its bar
    CloseDrawerGesturePanningDrawerView = 1u << 3,    // a pan starting on the open drawer
    CloseDrawerGestureTapNavigationBar = 1u << 4,     // a tap on the centre's navigation bar
    CloseDrawerGestureTapCenterView = 1u << 5,        // a tap on the centre's content
};

enum class DrawerSide { None, Left, Right };

class SideDrawerController : public ui::ViewController {
public:
    static constexpr double kNavigationBarHeight = 64;

    SideDrawerController(std::shared_ptr<ui::ViewController> center, std::shared_ptr<ui::ViewController> left,
                         std::shared_ptr<ui::ViewController> right = nullptr);

    // The nearest container up the parent chain of `screen`, or nothing.
    static SideDrawerController* of(const ui::ViewController& screen);

    unsigned closeDrawerGestureModeMask = CloseDrawerGesturePanningCenterView | CloseDrawerGesturePanningNavigationBar
        | CloseDrawerGestureTapCenterView | CloseDrawerGestureTapNavigationBar;
    // Drawer widths: five sixths of the screen by default.
    double maximumLeftDrawerWidth;
    double maximumRightDrawerWidth;

    void openDrawer(DrawerSide side);
    void closeDrawer();
    DrawerSide openSide() const { return m_open; }

    const std::shared_ptr<ui::ViewController>& centerViewController() const { return m_center; }
    const std::shared_ptr<ui::ViewController>& leftDrawerViewController() const { return m_left; }
    const std::shared_ptr<ui::ViewController>& rightDrawerViewController() const { return m_right; }

    void viewDidLoad() override;
    std::vector<std::shared_ptr<ui::ViewController>> appearanceChildren() const override;
    std::shared_ptr<ui::ViewController> visibleDescendant() override;

private:
    // A gesture that starts at a window point: closes the open drawer when the mask allows it.
    void closeByGesture(ui::Point windowPoint, bool pan);
    void placeViews();

    std::shared_ptr<ui::ViewController> m_center;
    std::shared_ptr<ui::ViewController> m_left;
    std::shared_ptr<ui::ViewController> m_right;
    std::shared_ptr<ui::View> m_centerContainer;
    DrawerSide m_open = DrawerSide::None;
};

} // namespace kestro
