// Every screen's own bar is readable: the title and the bar buttons' titles stand out against the bar
// under every theme, and a theme change recolours the bar without building the screen again.

#include "ScreenTest.h"

#include "App/CPBaseViewController.h"
#include "App/ThemeManager.h"
#include "Class/UI/Application/CPApplicationViewController.h"
#include "Class/UI/Application/FremanManagerListController.h"
#include "Class/UI/Login/BoundPhoneViewController.h"
#include "Class/UI/Login/CPRegistrationController.h"
#include "Class/UI/Login/ModifyPwdController.h"
#include "Class/UI/Login/PerfectInfoController.h"
#include "Class/UI/Login/PhoneVerificationController.h"
#include "Class/UI/Message/ChatListViewController.h"
#include "Class/UI/Mine/ViewControllers/AboutUsViewController.h"
#include "Class/UI/Mine/ViewControllers/CPMineViewController.h"
#include "Class/UI/Study/CPCourseViewController.h"

#include <cmath>

namespace kestro::testing {
namespace {

// The contrast ratio of two opaque colours (1 to 21).
double contrast(ui::Color a, ui::Color b)
{
    // The relative luminance of WCAG: each channel is scaled from 0-255 to 0-1, made linear and
    // weighted. The weights add up to 1, so black gives 0 and white gives 1.
    auto luminance = [](ui::Color c) {
        auto channel = [](double v) {
            v /= 255;
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);
    };
    // The 0.05 keeps the divisor above zero: white on black gives 1.05 / 0.05 = 21. The lighter
    // colour is divided by the darker, so the order of the arguments does not matter.
    double x = luminance(a) + 0.05, y = luminance(b) + 0.05;
    return x > y ? x / y : y / x;
}

// Large bold text on a bar: 3:1 at least.
constexpr double kReadable = 3.0;

class BarContrastTest : public ScreenTest { };

TEST_F(BarContrastTest, TitlesAndBarButtonsStandOutAgainstTheBarInEveryTheme)
{
    signIn("20150101", "abc123");
    struct Screen {
        const char* name;
        // A function, not a finished screen, so that each theme is checked on a newly built one.
        std::function<std::shared_ptr<CPBaseViewController>()> make;
    };
    const std::vector<Screen> screens {
        { "about", [] { return std::make_shared<AboutUsViewController>(); } },
        { "agreement", [] {
             auto page = std::make_shared<CPRegistrationController>();
             // Set before the screen is shown, so the index is there when its view is built.
             page->setBtnIndex(1);
             return page;
         } },
        { "password change", [] { return std::make_shared<ModifyPwdController>(); } },
        { "phone binding", [] { return std::make_shared<BoundPhoneViewController>(); } },
        { "phone verification", [] { return std::make_shared<PhoneVerificationController>(); } },
        { "personal data", [] { return std::make_shared<PerfectInfoController>(); } },
        { "admission menu", [] { return std::make_shared<FremanManagerListController>(); } },
        { "study tab", [] { return std::make_shared<CPCourseViewController>(); } },
        { "messages tab", [] { return std::make_shared<ChatListViewController>(); } },
        { "apps tab", [] { return std::make_shared<CPApplicationViewController>(); } },
        { "mine tab", [] { return std::make_shared<CPMineViewController>(); } },
    };
    // Four themes by eleven screens; the trace below names the pair in which a check failed.
    for (const char* theme : { "default", "red", "blue", "black" }) {
        ThemeManager::sharedInstance().setTheme(theme);
        for (const auto& s : screens) {
            SCOPED_TRACE(std::string(s.name) + " / " + theme);
            auto screen = show(s.make());
            settle();
            auto bar = screen->navBackgroundView();
            // A screen without a visible bar of its own has nothing to measure.
            if (!bar || bar->isHidden())
                continue;
            ASSERT_TRUE(bar->backgroundColor().has_value());
            ui::Color background = *bar->backgroundColor();
            // The ratio holds for opaque colours only: through a translucent bar the content
            // behind would change the colour a person sees.
            ASSERT_GT(background.a, 250) << "the bar is see-through";
            if (!screen->titleLabel()->text().empty()) {
                EXPECT_GE(contrast(screen->titleLabel()->textColor, background), kReadable);
            }
            for (const auto& button : { screen->leftBarButton(), screen->rightBarButton() }) {
                // A button that shows only an image has an empty title and is passed over.
                if (!button->isHidden() && !button->currentTitle().empty()) {
                    EXPECT_GE(contrast(button->currentTitleColor(), background), kReadable) << button->currentTitle();
                }
            }
        }
    }
}

TEST_F(BarContrastTest, AThemeChangeRecoloursTheBarAndBuildsNothingTwice)
{
    auto screen = show(std::make_shared<AboutUsViewController>());
    // Counted before the theme changes: a bar built a second time would raise the number.
    size_t views = screen->view()->subviews().size();
    ThemeManager::sharedInstance().setTheme("red");
    driver.idle();
    // Compared with the manager's colour, not a fixed red, so this checks only that the screen
    // follows the theme.
    EXPECT_EQ(screen->navBackgroundView()->backgroundColor(), ThemeManager::sharedInstance().navigationBarColor());
    EXPECT_EQ(screen->view()->subviews().size(), views);
}

} // namespace
} // namespace kestro::testing
