#pragma once
// Sign-in screens against an in-process sandbox on 127.0.0.1: a fresh home and manual clock
// (Monday 2026-03-02 08:00, Asia/Shanghai), the app configured for the sandbox, the local store
// created, and a key window. Screens are driven through the ui Driver.

#include "Sandbox/Server.h"
#include "TestSupport.h"

#include "Platform/UI/Driver.h"
#include "Platform/UI/Window.h"

#include <memory>
#include <string>
#include <vector>

namespace kestro {
class CPLoginViewController;
}

namespace kestro::testing {

class LoginFixture : public KestroTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new key window for the simulated screen size (set it on the device first).
    void makeWindow();
    // The login screen as the window's root, in a navigation controller with a hidden bar.
    std::shared_ptr<CPLoginViewController> showLoginScreen();
    // Runs the loop until every request is answered and what was due has run.
    void settleRequests();
    // Names of the functions the sandbox received, in order.
    std::vector<std::string> functions() const;
    size_t countOf(const std::string& function) const;
    // The view with this accessibility identifier (a DriverError when not visible).
    std::shared_ptr<ui::View> byId(const std::string& id) const { return driver.get(ui::Query::id(id)); }
    void typeInto(const std::string& id, const std::string& text);
    void tapId(const std::string& id);
    std::string lastToast() const;

    std::unique_ptr<sandbox::Server> server;
    std::shared_ptr<ui::Window> window;
    ui::Driver driver;
};

} // namespace kestro::testing
