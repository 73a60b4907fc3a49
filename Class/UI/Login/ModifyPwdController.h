#pragma once
// The password change: the old password (compared with the one stored at login), a new one that
// follows the password rule, and its confirmation. On success the stored password and the session
// record's "initUser" follow the change and the screen goes back a second later.

#include "Class/App/CPBaseViewController.h"

#include "Platform/UI/TextField.h"

namespace kestro {

class ModifyPwdController : public CPBaseViewController, public ui::TextFieldDelegate {
public:
    void viewDidLoad() override;
    void layoutNavigationBar() override;

    // Checks the fields in order and sends the change; the first failed check only shows its text.
    void modifyBtnClick();

    const std::shared_ptr<ui::TextField>& oldPwdT();
    const std::shared_ptr<ui::TextField>& newPwdT();
    const std::shared_ptr<ui::TextField>& surePwdT();
    const std::shared_ptr<ui::Button>& modifyBtn();

    bool textFieldShouldReturn(ui::TextField& field) override;

private:
    // The message key of the first failed check, or nothing when the change may be sent.
    std::optional<std::string> firstFailedCheck() const;
    void finishRequest();

    bool m_requesting = false;
    std::shared_ptr<ui::View> m_oldPwdV, m_newPwdV, m_surePwdV;
    std::shared_ptr<ui::TextField> m_oldPwdT, m_newPwdT, m_surePwdT;
    std::shared_ptr<ui::Button> m_modifyBtn;
};

} // namespace kestro
