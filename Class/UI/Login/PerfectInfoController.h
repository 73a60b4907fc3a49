#pragma once
// The second screen of a freshman's first run ("完善信息"): the personal-data form. Once the server
// accepted it (the session record loses "new_join"), the admission menu is presented.

#include "Class/UI/Login/FreshmanFormController.h"

namespace kestro {

class PerfectInfoController : public FreshmanFormController {
public:
    void layoutNavigationBar() override;

protected:
    void formAccepted() override;
    std::string acceptedText() const override { return "资料完善成功"; }

private:
    void presentAdmissionMenu();
};

} // namespace kestro
