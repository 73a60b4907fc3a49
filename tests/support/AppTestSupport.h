#pragma once
// The ground of every screen test: KestroTest's fresh home and manual clock, a fresh application and
// messaging hub, the embedded sandbox on 127.0.0.1 with the app configured for it and the hub given
// the sandbox's accounts. launchApp() runs the real launch; relaunchApp() quits and launches again
// on the same home, the way a person restarts the phone's app.
//
//     class MyScreenTest : public kestro::testing::AppTest { };
//     TEST_F(MyScreenTest, Something) {
//         signedInAs("20150101", "abc123");   // credentials of a seeded student, version seen
//         launchApp();                         // tab root
//         driver.tap("...");
//     }

#include "TestSupport.h"

#include "Service/AppConfig.h"
#include "Platform/UI/Driver.h"
#include "Sandbox/Server.h"

#include <memory>
#include <string>

namespace kestro {
class AppDelegate;
}

namespace kestro::testing {

class AppTest : public KestroTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Launches the app (the delegate's launch sequence) and runs what is due.
    void launchApp();
    // Ends the running app and launches it again on the same home.
    void relaunchApp();
    // Runs the main loop until no request is out and nothing is due.
    void settle();

    // What a launch finds stored.
    // "appVersion" = this build's version: the next launch does not show the guide pages.
    void markVersionSeen();
    void storeCredentials(const std::string& userName, const std::string& password, const std::string& messagingAccount = "");
    // Credentials of a sandbox user (messaging account "im" + user number), version seen.
    void signedInAs(const std::string& userName, const std::string& password);

    std::shared_ptr<AppDelegate> appDelegate() const;
    // The class name of the window's root's top screen ("" when none).
    std::string topScreenName() const;

    std::unique_ptr<sandbox::Server> sandbox;
    AppConfig config;
    ui::Driver driver;
};

} // namespace kestro::testing
