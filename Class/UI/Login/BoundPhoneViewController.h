#pragma once
// Binds a new mobile number to the account: the number, an SMS code of type "0003", the bind
// button. The code is verified, the number stored with "Member_ChangeInfo", the delegate told and
// the cached user detail updated; then the screen goes back.

#include "Class/App/CPBaseViewController.h"
#include "Class/UI/Login/LoginRoutes.h"

#include "Platform/UI/CountDownButton.h"
#include "Platform/UI/TextField.h"

namespace kestro {

class BoundPhoneViewController : public CPBaseViewController {
public:
    static constexpr size_t kPhoneLength = 11;
    static constexpr size_t kCodeLength = 6;

    std::weak_ptr<BoundPhoneViewControllerDelegate> delegate;

    void viewDidLoad() override;
    void layoutNavigationBar() override;

    const std::shared_ptr<ui::TextField>& phoneT();
    const std::shared_ptr<ui::TextField>& codeT();
    const std::shared_ptr<ui::CountDownButton>& codeBtn();
    const std::shared_ptr<ui::Button>& boundPhoneBtn();
    // Whether the bind button takes touches.
    bool isBoundPhoneBtnActive() const { return m_boundActive; }

    void boundPhoneBtnClick();
    // A text is shown as a toast; anything else is ignored.
    void showPromptBox(const core::Value& object);

    void requestSendSmsCodeWithPhoneNum(const std::string& phone, const std::string& smsType);
    void requestSmsVerify(const std::string& phone, const std::string& smsType, const std::string& smsCode);
    void requestUserChangeInfo(const std::string& phone);

private:
    void textFieldDidChange();
    void codeBtnClick();
    // Back to the screen that opened this one, unless the student went back already.
    void finishBinding();
    // What tells the delegate of the number once it is bound (also when this screen is gone by then).
    std::function<void(const Reply&)> tellingTheDelegate(const std::string& phone) const;

    std::shared_ptr<ui::View> m_phoneV, m_phoneLineV, m_codeV;
    std::shared_ptr<ui::TextField> m_phoneT, m_codeT;
    std::shared_ptr<ui::CountDownButton> m_codeBtn;
    std::shared_ptr<ui::Button> m_boundPhoneBtn;
    bool m_boundActive = false;
    bool m_binding = false;
    // Whether the code of the binding under way was accepted.
    bool m_verified = false;
};

} // namespace kestro
