// A person driving the app from a script finds every button in the dump by a name: its title, or
// failing that its identifier or picture. A button listed as `button ""` can only be tapped by its
// number, which changes with the screen's contents.

#include "ScreenTest.h"

#include "App/ScreenRegistry.h"
#include "Platform/Core/Localization.h"

#include <gmock/gmock.h>

using namespace kestro;
using namespace kestro::testing;

namespace {

class UntitledButtonsTest : public ScreenTest {
protected:
    void open(const std::string& name)
    {
        auto screen = ScreenRegistry::make(name);
        ASSERT_TRUE(screen) << name;
        nav->pushViewController(screen, false);
        settle();
        ASSERT_EQ(topScreenName(), name);
    }
};

TEST_F(UntitledButtonsTest, NoScreenListsAButtonWithoutAName)
{
    signIn("20150101", "abc123");
    showAsRoot(std::make_shared<ui::ViewController>());
    for (const auto& name : ScreenRegistry::names()) {
        SCOPED_TRACE(name);
        open(name);
        std::string dump = driver.dump();
        EXPECT_THAT(dump, ::testing::Not(::testing::HasSubstr("button \"\""))) << dump;
        nav->popToRootViewController(false);
        settle();
    }
}

TEST_F(UntitledButtonsTest, ButtonsNamedByIdDoWhatTheirNameSays)
{
    struct Case {
        const char* screen;
        const char* firstKey; // a button to tap first (by its title's key), or ""
        const char* id;
        const char* shows; // what the dump gains: a wheel or the screen that opens
    };
    const Case cases[] {
        { "PersonDetailController", "CP_EDIT", "sexButton", " picker " },
        { "PersonDetailController", "CP_EDIT", "birthdayButton", " datepicker " },
        { "PersonDetailController", "", "phoneButton", "Screen: BoundPhoneViewController" },
        { "InitUserInfoViewController", "", "sexButton", " picker " },
        { "InitUserInfoViewController", "", "birthdayButton", " datepicker " },
        { "InitUserInfoViewController", "", "phoneButton", "Screen: BoundPhoneViewController" },
        { "PerfectInfoController", "", "arrivalDateButton", " datepicker " },
        { "ChangeFreshmanDataController", "", "arrivalDateButton", " datepicker " },
        { "PerfectInfoController", "", "lookDetailButton", "Screen: CPRegistrationController" },
    };
    signIn("20150101", "abc123");
    showAsRoot(std::make_shared<ui::ViewController>());
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.screen) + " " + c.id);
        open(c.screen);
        if (*c.firstKey) {
            ASSERT_TRUE(driver.tap(core::L(c.firstKey)));
            settle();
        }
        EXPECT_THAT(driver.dump(), ::testing::Not(::testing::HasSubstr(c.shows)));
        ASSERT_TRUE(driver.tap(ui::Query::id(c.id))) << driver.dump();
        settle();
        EXPECT_THAT(driver.dump(), ::testing::HasSubstr(c.shows));
        while (!driver.presentedControllers().empty()) {
            driver.presentedControllers().back()->dismissViewController(false);
            settle();
        }
        nav->popToRootViewController(false);
        settle();
    }
}

} // namespace
