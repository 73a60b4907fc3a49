/*
 * Builds the sign-in and account screens and returns them as plain ui::ViewController pointers, so
 * that callers need not include the concrete screen headers. Each call makes a new screen and
 * nothing is kept here; showing the screen is left to the caller.
 */
#include "Class/UI/Login/LoginRoutes.h"

#include "Class/UI/Login/BindDeviceAndIDViewController.h"
#include "Class/UI/Login/BoundPhoneViewController.h"
#include "Class/UI/Login/CPLoginViewController.h"
#include "Class/UI/Login/CPRegistrationController.h"
#include "Class/UI/Login/ModifyPwdController.h"
#include "Class/UI/Login/PhoneVerificationController.h"
#include "Class/UI/Login/TryoutViewController.h"

namespace kestro::login_routes {

std::shared_ptr<ui::ViewController> login()
{
    return std::make_shared<CPLoginViewController>();
}

std::shared_ptr<ui::ViewController> modifyPassword()
{
    return std::make_shared<ModifyPwdController>();
}

std::shared_ptr<ui::ViewController> phoneVerification()
{
    return std::make_shared<PhoneVerificationController>();
}

std::shared_ptr<ui::ViewController> boundPhone(std::weak_ptr<BoundPhoneViewControllerDelegate> delegate)
{
    auto screen = std::make_shared<BoundPhoneViewController>();
    // A weak pointer, so the screen does not keep its opener alive; the opener has to be owned
    // elsewhere for the number to reach it.
    screen->delegate = std::move(delegate);
    return screen;
}

std::shared_ptr<ui::ViewController> bindDeviceAndFace()
{
    return std::make_shared<BindDeviceAndIDViewController>();
}

std::shared_ptr<ui::ViewController> tryout()
{
    return std::make_shared<TryoutViewController>();
}

std::shared_ptr<ui::ViewController> webPage(int index, const std::string& address)
{
    auto page = std::make_shared<CPRegistrationController>();
    // Both values are set before the page is returned, so the caller gets it ready to present.
    page->setUnKownUrl(address);
    page->setBtnIndex(index);
    return page;
}

} // namespace kestro::login_routes
