#pragma once
// The screen a user signs in on: a background with the logo, the login button, the agreement row
// and the trial button. Everything else happens on pop-up cards (FrontView) that this screen opens
// one at a time: it keeps the values between cards, asks the session service, picks the next card,
// and shows what the replies say; the service stores the session and posts "login_success" for the
// app to take over.

#include "Class/UI/Login/FrontView.h"
#include "Class/UI/Login/FrontViewDelegate.h"
#include "Class/App/CPBaseViewController.h"

#include "Platform/UI/Button.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"

#include <array>
#include <memory>
#include <string>

namespace kestro {

class CPLoginViewController : public CPBaseViewController, public FrontViewDelegate {
public:
    CPLoginViewController() = default;

    // Toast "CP_REPEATLOGIN" the next time the screen appears (a login of the account elsewhere).
    bool isShow = false;

    void viewDidAppear(bool animated) override;
    // Builds the screen's content (after the base screen's bar).
    void viewDidLoad() override;

    // The screen's own controls.
    void loginBtnClick();
    void checkClick();
    void serviceBtnClick();
    void applicationBtnClick();
    bool isAgree() const { return m_isAgree; }
    // The style of the card built last (None before any).
    FrontStyle tag() const { return m_tag; }
    // The card of a style, as last built (nothing before).
    std::shared_ptr<FrontView> card(FrontStyle style) const;

    std::shared_ptr<ui::ImageView> backgroundView() const { return m_backgroundView; }
    std::shared_ptr<ui::View> scrollView() const { return m_scrollView; }
    std::shared_ptr<ui::View> serviceView() const { return m_serviceView; }
    std::shared_ptr<ui::Button> checkBtn() const { return m_checkBtn; }
    std::shared_ptr<ui::View> loginBtnV() const { return m_loginBtnV; }
    std::shared_ptr<ui::Button> loginBtn() const { return m_loginBtn; }
    std::shared_ptr<ui::Button> applicationBtn() const { return m_applicationBtn; }
    std::shared_ptr<ui::ImageView> logoView() const { return m_logoView; }

    // FrontViewDelegate.
    void goCPLogin() override;
    void goWelcomeView() override;
    void goToRegistV() override;
    void goPhoneView() override;
    void goCodeView1() override;
    void goCodeView2(const std::string& userCode) override;
    void goNewPwdView(const std::string& userCode) override;
    void goNameView() override;
    void goBirthView() override;
    void goInputNum() override;
    void goRegistBadView() override;
    void goCodeBadView() override;
    void goNameBadViewWithError(const std::string& error) override;
    void goBirthNilView() override;
    void goBirthBadView() override;
    void goNumNilView() override;
    void goNumBadView() override;
    void goResetPwdBadView() override;
    void goCodeBad2View() override;
    void goHome() override;
    void userLoginWithUserName(const std::string& userName, const std::string& psw) override;
    void userGetSMSCodeWithName(const std::string& phone, const std::string& psw, const std::string& smsType) override;
    void userSaveSMSCode(const std::string& code) override;
    void userSaveName(const std::string& name, const std::string& sex) override;
    void userSaveBirthday(const std::string& birthday, const std::string& role) override;
    void userResetPswWithPhone(const std::string& userCode, const std::string& newPsw) override;
    void userResetPswWithSMSCode(const std::string& code) override;
    void userForgetPswWithPhone(const std::string& userCode, const std::string& newPsw) override;
    void userForgetPswWithSMSCode(const std::string& code) override;

    // After an accepted login: the user detail and (once a day) today's sign records. Their replies
    // are stored even when the screen is gone by then.
    static void UserLogonSuccess(std::weak_ptr<CPLoginViewController> screen);

private:
    // Builds the card of a style and presents it (replacing the card shown).
    void test(FrontStyle style);
    void setFrame();
    void backgroundTapped();
    void closeWaiting(FrontStyle style);
    void showCardPrompt(FrontStyle style, const std::string& text);

    FrontStyle m_tag = FrontStyle::None;
    bool m_isAgree = true;
    std::string m_loginUserName, m_loginPsw;
    std::string m_registerPhone, m_registerPsw, m_resetPhone, m_resetPsw;
    std::string m_registerSMSCode, m_registerName, m_registerSex, m_registerBirthday, m_registerRole;
    std::string m_textStr, m_errorString;
    std::array<std::shared_ptr<FrontView>, 18> m_cards {};

    std::shared_ptr<ui::ImageView> m_backgroundView;
    std::shared_ptr<ui::View> m_scrollView;
    std::shared_ptr<ui::Button> m_applicationBtn;
    std::shared_ptr<ui::View> m_serviceView;
    std::shared_ptr<ui::Button> m_checkBtn;
    std::shared_ptr<ui::Label> m_agreeLabel;
    std::shared_ptr<ui::Button> m_serviceBtn;
    std::shared_ptr<ui::View> m_loginBtnV;
    std::shared_ptr<ui::Button> m_loginBtn;
    std::shared_ptr<ui::ImageView> m_logoView;
};

} // namespace kestro
