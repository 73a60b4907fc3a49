/*
 * Keeps a centre screen in a container view that lies over the drawer screens and slides aside to
 * uncover one of them. m_open is the single record of which side shows: openDrawer and closeDrawer
 * change it, and placeViews turns it into frames, hidden flags and touch handling. Tap and pan
 * recognisers on the root view feed closeByGesture, which checks the gesture against the mask
 * before closing. Drawers get appearance callbacks around each change.
 */
#include "Class/Unreached/SideDrawerController.h"

#include "Platform/Device/Environment.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/Animation.h"

namespace kestro {

// The left and right drawers may be null. The widths are taken from the screen once, here: 360
// points give 360 / 6 * 5 = 300. After changing them on a loaded container, the new value shows at
// the next placeViews.
SideDrawerController::SideDrawerController(std::shared_ptr<ui::ViewController> center,
                                           std::shared_ptr<ui::ViewController> left,
                                           std::shared_ptr<ui::ViewController> right)
    : m_center(std::move(center))
    , m_left(std::move(left))
    , m_right(std::move(right))
{
    double w = device::Environment::current().screenSize().width;
    maximumLeftDrawerWidth = w / 6 * 5;
    maximumRightDrawerWidth = w / 6 * 5;
}

// Starts at the parent, so a container passed in does not find itself. The result is a borrowed
// pointer, null when no ancestor is a drawer container.
SideDrawerController* SideDrawerController::of(const ui::ViewController& screen)
{
    for (auto* p = screen.parentViewController(); p; p = p->parentViewController())
        if (auto* drawer = dynamic_cast<SideDrawerController*>(p))
            return drawer;
    return nullptr;
}

void SideDrawerController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    auto root = view();
    root->setBackgroundColor(ui::Color::black());
    // Drawers are added before the centre container so that it covers them while closed.
    for (const auto& side : { m_left, m_right })
        if (side) {
            // Must come before the first use of the child's view: loading the view runs its
            // viewDidLoad, which may look for this container through of().
            addChildViewController(side);
            side->view()->setHidden(true);
            root->addSubview(side->view());
        }
    m_centerContainer = ui::make<ui::View>(root->bounds());
    root->addSubview(m_centerContainer);
    if (m_center) {
        addChildViewController(m_center);
        m_center->view()->setFrame(m_centerContainer->bounds());
        m_centerContainer->addSubview(m_center->view());
    }

    auto handler = [this](bool pan) {
        return ui::weakly(*this, [pan](SideDrawerController& self, ui::GestureRecognizer& g) {
            // A pan counts where it starts, a tap where it lands.
            auto when = pan ? ui::GestureState::Began : ui::GestureState::Ended;
            if (g.state() == when)
                self.closeByGesture(g.locationInWindow(), pan);
        });
    };
    auto tap = std::make_shared<ui::TapGestureRecognizer>(handler(false));
    // Taps still have to reach the controls of an open drawer, so the recognisers on the root do
    // not cancel touches.
    tap->cancelsTouchesInView = false;
    root->addGestureRecognizer(tap);
    auto pan = std::make_shared<ui::PanGestureRecognizer>(handler(true));
    pan->cancelsTouchesInView = false;
    root->addGestureRecognizer(pan);
    placeViews();
}

// Lists the screens that count as showing: the centre even while it is pushed aside, then the open
// drawer. A closed drawer is left out.
std::vector<std::shared_ptr<ui::ViewController>> SideDrawerController::appearanceChildren() const
{
    std::vector<std::shared_ptr<ui::ViewController>> out;
    if (m_center)
        out.push_back(m_center);
    if (m_open == DrawerSide::Left && m_left)
        out.push_back(m_left);
    if (m_open == DrawerSide::Right && m_right)
        out.push_back(m_right);
    return out;
}

// An open drawer takes precedence over the centre, and the search goes on inside the chosen
// screen.
std::shared_ptr<ui::ViewController> SideDrawerController::visibleDescendant()
{
    auto top = m_open == DrawerSide::Left ? m_left : m_open == DrawerSide::Right ? m_right : m_center;
    if (!top)
        return ui::ViewController::visibleDescendant();
    return top->visibleDescendant();
}

// Does nothing for None, for a side without a drawer or for the side already open.
void SideDrawerController::openDrawer(DrawerSide side)
{
    auto drawer = side == DrawerSide::Left ? m_left : side == DrawerSide::Right ? m_right : nullptr;
    if (!drawer || m_open == side)
        return;
    // Closing the other side first gives that drawer its own disappearance callbacks; setting
    // m_open directly would skip them.
    if (m_open != DrawerSide::None)
        closeDrawer();
    // Forces the view to load, since placeViews returns early without it.
    view();
    drawer->beginAppearanceTransition(true, true);
    m_open = side;
    ui::View::animate(0.3, [this] { placeViews(); });
    drawer->endAppearanceTransition();
}

// The drawer is looked up before m_open is reset, as its end callback is still due afterwards.
void SideDrawerController::closeDrawer()
{
    auto drawer = m_open == DrawerSide::Left ? m_left : m_open == DrawerSide::Right ? m_right : nullptr;
    if (!drawer)
        return;
    drawer->beginAppearanceTransition(false, true);
    m_open = DrawerSide::None;
    ui::View::animate(0.3, [this] { placeViews(); });
    drawer->endAppearanceTransition();
}

void SideDrawerController::placeViews()
{
    if (!isViewLoaded() || !m_centerContainer)
        return;
    auto b = view()->bounds();
    if (m_left) {
        m_left->view()->setFrame({ 0, 0, maximumLeftDrawerWidth, b.height() });
        m_left->view()->setHidden(m_open != DrawerSide::Left);
    }
    if (m_right) {
        m_right->view()->setFrame({ b.width() - maximumRightDrawerWidth, 0, maximumRightDrawerWidth, b.height() });
        m_right->view()->setHidden(m_open != DrawerSide::Right);
    }
    // Moves the centre by the drawer's width. At 360 points with 300-point drawers, x is 300 for
    // left and -300 for right, leaving a 60-point strip of the centre visible.
    double x = m_open == DrawerSide::Left ? maximumLeftDrawerWidth : m_open == DrawerSide::Right ? -maximumRightDrawerWidth : 0;
    m_centerContainer->setFrame({ x, 0, b.width(), b.height() });
    // While a drawer is open the centre takes no touches of its own: gestures there close the drawer.
    m_centerContainer->setUserInteractionEnabled(m_open == DrawerSide::None);
}

void SideDrawerController::closeByGesture(ui::Point windowPoint, bool pan)
{
    if (m_open == DrawerSide::None)
        return;
    // Brings the point into the coordinates of the root view, the same space as the container's
    // frame.
    ui::Point p = view()->convertPointFrom(windowPoint, nullptr);
    ui::Rect centre = m_centerContainer->frame();
    unsigned needed;
    if (centre.contains(p)) {
        // Measured from the top of the centre: y = 63 counts as the bar, y = 64 as content.
        bool onBar = p.y - centre.y() < kNavigationBarHeight;
        needed = pan ? (onBar ? CloseDrawerGesturePanningNavigationBar : CloseDrawerGesturePanningCenterView)
                     : (onBar ? CloseDrawerGestureTapNavigationBar : CloseDrawerGestureTapCenterView);
    } else {
        // A tap on the drawer maps to no mask bit, so it does not close the drawer whatever the
        // mask says.
        needed = pan ? CloseDrawerGesturePanningDrawerView : CloseDrawerGestureNone;
    }
    if (needed && (closeDrawerGestureModeMask & needed))
        closeDrawer();
}

} // namespace kestro
