// The fixed web pages, the trial application form and the about page.

#include "ScreenTest.h"

#include "App/ThemeManager.h"

#include "Class/UI/Login/CPLoginViewController.h"

#include "Class/Service/AppConfig.h"
#include "Class/UI/Login/CPLoginViewController.h"
#include "Class/UI/Login/CPRegistrationController.h"
#include "Class/UI/Login/TryoutViewController.h"
#include "Class/UI/Mine/ViewControllers/AboutUsViewController.h"

#include "Platform/Core/Bundle.h"
#include "Platform/Core/Localization.h"
#include "Platform/Device/Environment.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/MailComposeViewController.h"
#include "Platform/UI/NavigationController.h"

using namespace kestro;
using kestro::testing::ScreenTest;

namespace {

// The tests share two helpers: one reaches the about page the way a user does, through the login
// screen, and the other fetches the web page shown on top. The trial form has no helper; tests
// open it by tapping the about page's right bar button.
class PagesTest : public ScreenTest {
protected:
    // The about page as the login screen's trial button opens it.
    std::shared_ptr<AboutUsViewController> openAbout()
    {
        auto login = showAsRoot<CPLoginViewController>();
        driver.tap(login->applicationBtn());
        driver.settle();
        auto about = std::dynamic_pointer_cast<AboutUsViewController>(driver.topController());
        // An EXPECT, because the ASSERT macros return without a value and so compile only in
        // functions returning void.
        EXPECT_TRUE(about);
        return about;
    }

    // Takes the last presented controller as the one on top. The result is null both when nothing
    // is presented and when the last one is of another type, so callers assert it before use.
    std::shared_ptr<CPRegistrationController> presentedPage()
    {
        auto shown = driver.presentedControllers();
        return shown.empty() ? nullptr : std::dynamic_pointer_cast<CPRegistrationController>(shown.back());
    }
};

TEST_F(PagesTest, FixedPagesByIndex)
{
    // Used without a trailing slash: the expected addresses add their own, as in site +
    // "/privacy.html".
    std::string site = sandbox->webSiteUrl();
    struct Case {
        int index;
        std::string unknown;
        std::string url;
        std::string title;
    };
    // Index 4 takes its address from the caller: an https one comes through unchanged, query
    // included, while file and javascript ones leave the address empty and the title in place.
    // Indexes 0 and 5 lie just outside the known range of 1 to 4 and must give neither address nor
    // title.
    const Case cases[] = {
        { 1, "", site + "/privacy.html", core::L("CP_SERVICE") },
        { 2, "", site + "/", core::L("CP_CPNET") },
        { 3, "", site + "/phone.html", "禾木校园" },
        { 4, "https://guide.example/path?q=1", "https://guide.example/path?q=1", "入学指南" },
        { 4, "file:///etc/passwd", "", "入学指南" },
        { 4, "javascript:alert(1)", "", "入学指南" },
        { 0, "", "", "" },
        { 5, "", "", "" },
    };
    auto root = std::make_shared<ui::ViewController>();
    window->setRootViewController(root);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        auto page = std::make_shared<CPRegistrationController>();
        // Index and address are both set before the page is presented, so that they are in place
        // when it is first shown.
        page->setBtnIndex(c.index);
        page->setUnKownUrl(c.unknown);
        root->presentViewController(page, true);
        driver.settle();
        EXPECT_EQ(page->loadedURL(), c.url);
        EXPECT_EQ(page->titleLabel()->text(), c.title);
        // The base screen colours the bar by the theme after the page's own light grey: the white
        // title stays readable.
        EXPECT_EQ(page->navBackgroundView()->backgroundColor(), ThemeManager::sharedInstance().navigationBarColor());
        // Closing by the page's own button is part of the check, and it also frees the root to
        // present the next case's page.
        driver.tap(page->leftBarButton());
        driver.settle();
        EXPECT_TRUE(driver.presentedControllers().empty());
    }
}

TEST_F(PagesTest, FixedPagesLoadFromTheSite)
{
    auto root = std::make_shared<ui::ViewController>();
    window->setRootViewController(root);
    for (int index : { 1, 2, 3 }) {
        SCOPED_TRACE(index);
        auto page = std::make_shared<CPRegistrationController>();
        page->setBtnIndex(index);
        root->presentViewController(page, false);
        driver.settle();
        auto web = page->webView();
        // Fatal on failure, since everything below dereferences the web view.
        ASSERT_TRUE(web);
        // Both conditions are needed: a view that has not begun to load is not loading either, and
        // only the text shows that content has arrived.
        ASSERT_TRUE(waitFor([&] { return !web->isLoading() && !web->text().empty(); }));
        EXPECT_FALSE(web->title().empty());
        EXPECT_FALSE(web->text().empty());
        EXPECT_TRUE(web->url().starts_with(sandbox->webSiteUrl())) << web->url();
        // The web view starts at 64 and is 667 - 64 = 603 high, so its bottom edge falls exactly
        // on 667.
        EXPECT_EQ(web->frame(), (ui::Rect { 0, 64, 375, 667 - 64 }));
        page->dismissViewController(false);
        driver.settle();
    }
    // Another scheme is never requested.
    auto page = std::make_shared<CPRegistrationController>();
    page->setBtnIndex(4);
    page->setUnKownUrl("file:///etc/hostname");
    root->presentViewController(page, false);
    driver.settle();
    // Looks at the web view itself and not at the page's loadedURL: the view exists, but it was
    // never given a request.
    EXPECT_FALSE(page->webView()->request().has_value());
    EXPECT_TRUE(page->webView()->text().empty());
}

TEST_F(PagesTest, AgreementOpensFromTheLoginScreen)
{
    auto login = showAsRoot<CPLoginViewController>();
    driver.tap(ui::Query::id("serviceBtn"));
    driver.settle();
    auto page = presentedPage();
    ASSERT_TRUE(page);
    // Index 1 is the same agreement page that the table of fixed pages expects at /privacy.html.
    EXPECT_EQ(page->btnIndex(), 1);
    EXPECT_EQ(page->loadedURL(), sandbox->webSiteUrl() + "/privacy.html");
}

TEST_F(PagesTest, TrialFormChecksItsFieldsInOrder)
{
    auto about = openAbout();
    driver.tap(about->rightBarButton());
    driver.settle();
    auto form = std::dynamic_pointer_cast<TryoutViewController>(driver.topController());
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->navBackgroundView()->isHidden());
    struct Case {
        const char* name;
        const char* contact;
        const char* group;
        std::string toast;
    };
    // The order shows in what is wrong in each row. The first lacks only the name. The third lacks
    // both contact and group, and the contact's message must win. The last two give a mail address
    // and a phone number, which both pass as a contact, so the check moves on to the missing
    // group. No row is complete, so none may be sent.
    const Case cases[] = {
        { "", "13800000009", "一中", core::L("CP_NAME_ZERO") },
        { "王老师", "abc", "一中", core::L("CP_PHONEOREMIL_STYLEERROR") },
        { "王老师", "", "", core::L("CP_PHONEOREMIL_STYLEERROR") },
        { "王老师", "wang@school.edu", "", core::L("CP_ORGANIZATION_NIL") },
        { "王老师", "13800000009", "", core::L("CP_ORGANIZATION_NIL") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "/" + c.contact + "/" + c.group);
        // One form serves all the rows, so what the row before typed has to go first.
        for (auto& field : { form->nameTextF(), form->phoneTextF(), form->schoolTextF() })
            field->setText("");
        using Entry = std::pair<std::shared_ptr<ui::TextField>, const char*>;
        for (const auto& [field, text] : { Entry { form->nameTextF(), c.name }, Entry { form->phoneTextF(), c.contact },
                                           Entry { form->schoolTextF(), c.group } })
            if (*text)
                driver.type(field, text);
        driver.endEditing();
        driver.tap(form->tryoutBtn());
        EXPECT_EQ(lastToast(), c.toast);
    }
    // Gives a request sent by mistake time to show up before the test checks that there was none.
    settle();
    EXPECT_TRUE(functions().empty());
}

TEST_F(PagesTest, TrialApplicationIsSentWithoutSessionAndTheFormClosesASecondLater)
{
    auto about = openAbout();
    driver.tap(about->rightBarButton());
    driver.settle();
    auto form = std::dynamic_pointer_cast<TryoutViewController>(driver.topController());
    ASSERT_TRUE(form);

    // Refused by the server: its text, and the form stays filled.
    driver.type(form->nameTextF(), std::string(101, 'a'));
    // The name of 101 letters passes the form's own checks, which lets the refusal come from the
    // server.
    driver.type(form->phoneTextF(), "wang@school.edu");
    driver.type(form->schoolTextF(), "第一中学");
    driver.endEditing();
    driver.tap(form->tryoutBtn());
    settle();
    EXPECT_EQ(lastToast(), "申请信息过长");
    // Longer than the second after which an accepted form closes, so a form still on top now was
    // not set to close by the refusal.
    driver.wait(2);
    EXPECT_EQ(driver.topController(), form);

    // Only the name is replaced. The contact and the group stay from the refused attempt, and the
    // request checked below must carry them.
    form->nameTextF()->setText("");
    driver.type(form->nameTextF(), "王老师");
    driver.endEditing();
    driver.tap(form->tryoutBtn());
    settle();
    // The latest request is the accepted one; the refused attempt was made before it.
    auto sent = sandbox->requests().back();
    EXPECT_EQ(sent.function, "Organization_Trial_App");
    EXPECT_EQ(core::textAt(sent.param, "trial_name"), "王老师");
    EXPECT_EQ(core::textAt(sent.param, "trial_cont"), "wang@school.edu");
    EXPECT_EQ(core::textAt(sent.param, "trial_group"), "第一中学");
    // The applicant has not signed in, so the request must not carry a session key.
    EXPECT_FALSE(sent.param.contains("userKey"));
    EXPECT_EQ(lastToast(), "申请已提交，我们会尽快与您联系");
    // The two waits bracket the delay: at 0.9 seconds the form is still there, at 0.9 + 0.2 = 1.1
    // it has closed.
    driver.wait(0.9);
    EXPECT_EQ(driver.topController(), form);
    driver.wait(0.2);
    driver.settle();
    EXPECT_EQ(driver.topController(), about);

    // A failed request keeps the form as it was.
    driver.tap(about->rightBarButton());
    driver.settle();
    auto again = std::dynamic_pointer_cast<TryoutViewController>(driver.topController());
    // Cut only once the form is open, so that sending is the step that fails.
    device::Environment::current().setNetworkReachable(false);
    driver.type(again->nameTextF(), "王老师");
    driver.type(again->phoneTextF(), "13800000009");
    driver.type(again->schoolTextF(), "一中");
    driver.endEditing();
    driver.tap(again->tryoutBtn());
    settle();
    EXPECT_EQ(lastToast(), core::L("CP_DATAEXCEPTION"));
    EXPECT_EQ(again->nameTextF()->text(), "王老师");
    driver.tap(ui::Query::id("leftTopXBtn"));
    driver.settle();
    EXPECT_EQ(driver.topController(), about);
}

TEST_F(PagesTest, AboutPageShowsTheBuildVersionAndTheContactRows)
{
    auto about = openAbout();
    EXPECT_EQ(about->titleLabel()->text(), core::L("CP_TITLE_ABOUTUS"));
    EXPECT_EQ(about->versionLabel()->text(), core::LF("CP_V", { core::Bundle::buildVersion() }));
    for (const auto& [key, content] : std::vector<std::pair<std::string, std::string>> {
             { "CP_EMIL", AboutUsViewController::supportMail() },
             { "CP_QUESTION_QUN", AboutUsViewController::supportGroupNumber() },
             { "CP_SERVICE_PHONE", AboutUsViewController::servicePhone() },
             { "CP_WEBSITE", AboutUsViewController::webSiteName() },
         }) {
        EXPECT_TRUE(driver.sees(core::L(key))) << key;
        EXPECT_TRUE(driver.sees(content)) << content;
    }
    EXPECT_EQ(AboutUsViewController::webSiteName(), sandbox->webSiteUrl().substr(7, sandbox->webSiteUrl().find('/', 7) - 7));
    auto right = about->rightBarButton();
    // The button's right edge lies 15 short of the screen's width, at 360.
    EXPECT_DOUBLE_EQ(right->maxX(), 375 - 15);
    EXPECT_EQ(right->currentTitle(), core::L("CP_GIVETRIAL"));

    // Rows 3 and 4 open the site's home page and the agreement.
    for (auto [row, index] : { std::pair { 3, 2 }, std::pair { 4, 1 } }) {
        driver.tap(ui::Query::id("row" + std::to_string(row)));
        driver.settle();
        auto page = presentedPage();
        ASSERT_TRUE(page);
        EXPECT_EQ(page->btnIndex(), index);
        driver.tap(page->leftBarButton());
        driver.settle();
    }
    driver.tap(about->leftBarButton());
    driver.settle();
    EXPECT_TRUE(std::dynamic_pointer_cast<CPLoginViewController>(driver.topController()));
}

TEST_F(PagesTest, AboutPageAlertsOpenTheGroupCardAndTheDialler)
{
    auto about = openAbout();
    // Cancelling does nothing.
    driver.tap(ui::Query::id("row1"));
    auto alert = driver.alert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, core::L("CP_JOINQQ"));
    EXPECT_EQ(alert->message, AboutUsViewController::supportGroupNumber());
    driver.pressAlertButton(core::L("CP_CANCLE"));
    EXPECT_TRUE(driver.openedURLs().empty());
    // Empties the log so that the toast read next can only come from the next tap.
    ui::ToastLog::shared().clear();

    // No join key configured: the link counts as unavailable.
    driver.tap(ui::Query::id("row1"));
    driver.pressAlertButton(core::L("CP_CONFIRM"));
    EXPECT_EQ(lastToast(), core::L("CP_NOEXIT_QQQUN"));

    // Changes a copy of the current configuration and installs it whole, so every other setting
    // stays as it was.
    auto config = *AppConfig::current();
    config.supportGroupKey = std::string(64, 'a');
    AppConfig::setCurrent(config);
    driver.tap(ui::Query::id("row1"));
    driver.pressAlertButton(core::L("CP_CONFIRM"));
    EXPECT_TRUE(driver.openedURLs().empty()); // the messaging app is not installed
    // From here the link's scheme counts as installed, and the same tap and confirmation that
    // opened nothing before must open the link.
    device::Environment::current().setInstalledSchemes({ "mqqapi" });
    driver.tap(ui::Query::id("row1"));
    driver.pressAlertButton(core::L("CP_CONFIRM"));
    // Exactly one also proves that the cancelled, keyless and not installed attempts opened
    // nothing.
    ASSERT_EQ(driver.openedURLs().size(), 1u);
    EXPECT_EQ(driver.openedURLs()[0], "mqqapi://card/show_pslcard?src_type=internal&version=1&uin="
        + std::string(AboutUsViewController::supportGroupNumber()) + "&key=" + std::string(64, 'a')
        + "&card_type=group&source=external");

    // The rows are listed with what they show, and a row is tapped by its title.
    std::string text = driver.dump();
    EXPECT_NE(text.find("row \"" + core::L("CP_SERVICE_PHONE") + " " + AboutUsViewController::servicePhone() + "\""),
              std::string::npos) << text;
    // Row ids serve only for tapping in these tests; the dump must describe rows by their visible
    // text.
    EXPECT_EQ(text.find("id:row"), std::string::npos) << text;
    driver.tap(ui::Query::text(core::L("CP_SERVICE_PHONE")));
    EXPECT_EQ(driver.alert()->title, core::L("CP_CALL"));
    // Pressed by position here, not by title; the button at index 1 is the one that places the
    // call.
    driver.pressAlertButton(1);
    // The list of opened links adds up over the test: the group card stays at 0 and the dialled
    // number follows at 1.
    ASSERT_EQ(driver.openedURLs().size(), 2u);
    EXPECT_EQ(driver.openedURLs()[1], std::string("tel://") + AboutUsViewController::servicePhone());
}

TEST_F(PagesTest, AboutPageMailRowComposesOnlyWhenMailCanBeSent)
{
    auto about = openAbout();
    driver.tap(ui::Query::id("row0"));
    driver.settle();
    auto shown = driver.presentedControllers();
    ASSERT_EQ(shown.size(), 1u);
    auto composer = std::dynamic_pointer_cast<ui::MailComposeViewController>(shown[0]);
    ASSERT_TRUE(composer);
    EXPECT_EQ(composer->subject(), core::L("CP_IFEEDBACK"));
    EXPECT_EQ(composer->toRecipients(), std::vector<std::string> { AboutUsViewController::supportMail() });
    // Stands in for the user cancelling the mail; the composer must then go away and leave the
    // same about page on top.
    composer->finish(ui::MailComposeResult::Cancelled);
    driver.settle();
    EXPECT_TRUE(driver.presentedControllers().empty());
    EXPECT_EQ(driver.topController(), about);

    // The same row is tapped again with mail turned off: a toast must take the composer's place.
    device::Environment::current().setCanSendMail(false);
    driver.tap(ui::Query::id("row0"));
    driver.settle();
    EXPECT_TRUE(driver.presentedControllers().empty());
    EXPECT_EQ(lastToast(), core::L("CP_NOMAILACCOUNT"));
}

} // namespace
