#pragma once
// The freshman's personal data ("资料修改"), reached from the admission menu: loads what the server
// holds into the shared personal-data form, lets the freshman change it and sends it back. Once the
// server accepted it, the button reads "修改" and the screen closes 0.3 s after its toast.

#include "Class/UI/Login/FreshmanFormController.h"

namespace kestro {

class ChangeFreshmanDataController : public FreshmanFormController {
public:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void layoutNavigationBar() override;

    void requestGetUserRookiePersonInfo();

protected:
    void formAccepted() override;
    std::string acceptedText() const override { return "资料修改成功"; }
};

} // namespace kestro
