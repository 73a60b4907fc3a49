/*
 * Sets up simple screens with a title or background, and a cell with a caption and a value. The
 * home screen's gestures and left button only write log lines. The right-hand menu also adjusts
 * the SideDrawerController that contains it, which works only if it already has its parent when
 * its view loads.
 */
#include "Class/Unreached/StubScreens.h"

#include "Class/App/ScreenRegistry.h"
#include "Class/Unreached/SideDrawerController.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/Log.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/Device/Environment.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/GestureRecognizer.h"

namespace kestro {

void CPHomeViewController::viewDidLoad()
{
    CPBaseViewController::viewDidLoad();
    titleLabel()->setText(core::L("CP_TITLE_HOME"));
    auto self = core::sharedFrom(*this);
    // Bound weakly, so the recogniser held by the view does not keep the controller alive.
    auto tap = std::make_shared<ui::TapGestureRecognizer>(ui::weakly(self, [](CPHomeViewController& s, ui::GestureRecognizer&) {
        s.doubleTap();
    }));
    tap->numberOfTapsRequired = 2;
    view()->addGestureRecognizer(tap);
    // An invisible tap area at the bar's left.
    leftBarButton()->setImage(nullptr);
    leftBarButton()->setHidden(false);
    leftBarButton()->accessibilityIdentifier = "leftBarArea";
    navigationItem().rightBarButtonItems.clear();
}

void CPHomeViewController::clickLeftBarButton()
{
    core::log::info("CPHomeViewController", "LeftBar Button");
}

void CPHomeViewController::doubleTap()
{
    core::log::info("CPHomeViewController", "double Tap");
}

void CPRightMenuViewController::viewDidLoad()
{
    CPBaseViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::green());
    // Replaces the whole mask instead of adding to it: afterwards only a pan on the centre below
    // its bar closes the drawer, not a tap or a pan on the bar. Outside a container, of() gives
    // null and the step is skipped.
    if (auto* drawer = SideDrawerController::of(*this))
        drawer->closeDrawerGestureModeMask = CloseDrawerGesturePanningCenterView;
    navBackgroundView()->setHidden(true);
}

void CPActivityListViewController::viewDidLoad()
{
    CPBaseViewController::viewDidLoad();
    titleLabel()->setText("活动");
}

void CPCommunityViewController::viewDidLoad()
{
    CPBaseViewController::viewDidLoad();
    titleLabel()->setText("社区");
}

// The labels are created without frames; layoutSubviews places them.
StudentIDCell::StudentIDCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
    titleLabel = ui::make<ui::Label>();
    titleLabel->font = ui::Font::system(20);
    titleLabel->textColor = ui::Color::black();
    titleLabel->setText("学号");
    contentLabel = ui::make<ui::Label>();
    contentLabel->font = ui::Font::system(18);
    contentLabel->textColor = ui::Color::black();
    contentLabel->textAlignment = ui::TextAlignment::Right;
    contentLabel->setText("20150101");
    addSubview(titleLabel);
    addSubview(contentLabel);
    setBackgroundColor(ui::Color::white());
    selectionStyle = ui::TableViewCellSelectionStyle::None;
}

// The value fills the space right of the caption. With a width of 320, the caption spans x = 32 to
// 112, and the value starts at 122 with width 320 - 112 - 20 = 188, ending 10 points from the
// edge.
void StudentIDCell::layoutSubviews()
{
    ui::TableViewCell::layoutSubviews();
    double W = device::Environment::current().screenSize().width;
    titleLabel->setFrame({ W / 10, 5, 80, 40 });
    contentLabel->setFrame({ titleLabel->maxX() + 10, 10, W - titleLabel->maxX() - 20, 30 });
}

KESTRO_REGISTER_SCREEN(CPHomeViewController)
KESTRO_REGISTER_SCREEN(CPRightMenuViewController)
KESTRO_REGISTER_SCREEN(CPActivityListViewController)
KESTRO_REGISTER_SCREEN(CPCommunityViewController)

} // namespace kestro
