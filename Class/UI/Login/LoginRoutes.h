#pragma once
// The sign-in and account screens other parts of the app open, and what those screens tell the
// screen that opened them.

#include <memory>
#include <string>

namespace ui {
class ViewController;
}

namespace kestro {

// Told by the phone binding screen.
class BoundPhoneViewControllerDelegate {
public:
    virtual ~BoundPhoneViewControllerDelegate() = default;
    // The newly bound number.
    virtual void changeTextFieldTo(const std::string& phone) = 0;
};

namespace login_routes {

// The login screen.
std::shared_ptr<ui::ViewController> login();
// Changing the password.
std::shared_ptr<ui::ViewController> modifyPassword();
// Verifying the account's phone number.
std::shared_ptr<ui::ViewController> phoneVerification();
// Binding a new phone number; the delegate hears the number.
std::shared_ptr<ui::ViewController> boundPhone(std::weak_ptr<BoundPhoneViewControllerDelegate> delegate);
// Binding this phone and the user's face to the account.
std::shared_ptr<ui::ViewController> bindDeviceAndFace();
// Asking for a tryout.
std::shared_ptr<ui::ViewController> tryout();
// One of the fixed web pages, to be presented: 1 the service agreement, 2 the site's home page, 3 the
// product page, 4 `address` (the admission guide).
std::shared_ptr<ui::ViewController> webPage(int index, const std::string& address = "");

} // namespace login_routes

} // namespace kestro
