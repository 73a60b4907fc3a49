/*
 * Starts a sandbox server for each test, points the app's configuration at it and offers helpers
 * that show, tap, type and wait. SetUp starts the server before copying its addresses and public
 * key into AppConfig, then makes the window that showLoginScreen fills. The input helpers act
 * through the driver; settleRequests then waits for the traffic, after which functions and countOf
 * read what the server received. TearDown waits for open requests while the server still runs, and
 * puts an empty configuration back last.
 */
#include "LoginFixture.h"

#include "Class/Service/AppConfig.h"
#include "Class/Service/LessonStore.h"
#include "Class/UI/Login/CPLoginViewController.h"

#include "Platform/Core/RunLoop.h"
#include "Platform/Net/HttpClient.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/MailComposeViewController.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/PopupPresenter.h"
#include "Platform/UI/TextInput.h"

namespace kestro::testing {

void LoginFixture::SetUp()
{
    KestroTest::SetUp();
    ui::Application::shared().reset();
    ui::PopupPresenter::shared().reset();
    ui::MailComposeViewController::resetRecords();
    server = std::make_unique<sandbox::Server>();
    ASSERT_TRUE(server->start()) << server->error();
    AppConfig config;
    config.campusBaseURL = server->campusBaseUrl();
    config.rollCallBaseURL = server->rollCallBaseUrl();
    config.serverPublicKey = server->publicKey();
    config.webSiteURL = server->webSiteUrl();
    AppConfig::setCurrent(config);
    LessonStore::createTable(LessonStore::kDatabaseFileName);
    makeWindow();
}

void LoginFixture::TearDown()
{
    net::HttpClient::shared().waitForIdle(60);
    ui::PopupPresenter::shared().reset();
    ui::Application::shared().reset();
    window.reset();
    KestroTest::TearDown();
    // GoogleTest calls TearDown even when SetUp ended early, so there may be no server to stop.
    if (server)
        server->stop();
    AppConfig::setCurrent(AppConfig {});
}

void LoginFixture::makeWindow()
{
    ui::Application::shared().reset();
    window = std::make_shared<ui::Window>();
    window->makeKeyAndVisible();
}

std::shared_ptr<CPLoginViewController> LoginFixture::showLoginScreen()
{
    auto login = std::make_shared<CPLoginViewController>();
    auto nav = std::make_shared<ui::NavigationController>(login);
    nav->setNavigationBarHidden(true);
    window->setRootViewController(nav);
    driver.settle();
    return login;
}

void LoginFixture::settleRequests()
{
    // Requests are built on a background queue before they reach the HTTP client, so "nothing in
    // flight" only counts once the sandbox has seen no new request for a few turns. The loop keeps
    // running meanwhile, so replies are delivered as they come.
    size_t last = SIZE_MAX;
    int quiet = 0;
    for (int i = 0; i < 500 && quiet < 5; ++i) {
        // The condition is never true, so the loop runs for the whole time limit and background
        // work gets a chance to reach the HTTP client.
        core::RunLoop::main().runUntil([] { return false; }, 0.02);
        core::RunLoop::main().runUntil([] { return net::HttpClient::shared().inFlight() == 0; }, 30);
        core::RunLoop::main().runUntilIdle();
        size_t seen = server->requests().size();
        // A new request or one in flight sets the count back to 0. The first turn cannot match
        // SIZE_MAX, so at least six turns run: with three requests seen throughout, quiet goes 0,
        // 1, 2, 3, 4, 5. After 500 turns the wait ends without an error.
        quiet = seen == last && net::HttpClient::shared().inFlight() == 0 ? quiet + 1 : 0;
        last = seen;
    }
    driver.idle();
}

std::vector<std::string> LoginFixture::functions() const
{
    std::vector<std::string> out;
    for (const auto& r : server->requests())
        out.push_back(r.function);
    return out;
}

size_t LoginFixture::countOf(const std::string& function) const
{
    size_t n = 0;
    for (const auto& f : functions())
        n += f == function;
    return n;
}

void LoginFixture::typeInto(const std::string& id, const std::string& text)
{
    auto field = std::dynamic_pointer_cast<ui::TextInput>(byId(id));
    if (!field)
        throw ui::DriverError("not a text field: " + id);
    driver.type(field, text);
}

void LoginFixture::tapId(const std::string& id)
{
    driver.tap(ui::Query::id(id));
}

std::string LoginFixture::lastToast() const
{
    return driver.lastToast().value_or("");
}

} // namespace kestro::testing
