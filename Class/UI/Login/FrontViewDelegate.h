#pragma once
// What the sign-in cards tell the screen that presents them. A card never calls the server and never
// opens another card: it checks its inputs and reports the step here; the screen decides what comes
// next. Every call is made on the main loop, synchronously from the control's action.

#include <string>

namespace kestro {

class FrontViewDelegate {
public:
    virtual ~FrontViewDelegate() = default;

    // Card openers.
    virtual void goCPLogin() = 0;                                  // close: back to the login screen
    virtual void goWelcomeView() = 0;                              // card 5
    virtual void goToRegistV() = 0;                                // card 1 (the register button's action)
    virtual void goPhoneView() = 0;                                // card 1
    virtual void goCodeView1() = 0;                                // card 2
    virtual void goCodeView2(const std::string& userCode) = 0;     // card 8
    virtual void goNewPwdView(const std::string& userCode) = 0;    // card 7
    virtual void goNameView() = 0;                                 // card 3
    virtual void goBirthView() = 0;                                // card 4
    virtual void goInputNum() = 0;                                 // card 6
    virtual void goRegistBadView() = 0;                            // card 9
    virtual void goCodeBadView() = 0;                              // card 10
    virtual void goNameBadViewWithError(const std::string& error) = 0; // card 11
    virtual void goBirthNilView() = 0;                             // card 12
    virtual void goBirthBadView() = 0;                             // card 13
    virtual void goNumNilView() = 0;                               // card 14
    virtual void goNumBadView() = 0;                               // card 15
    virtual void goResetPwdBadView() = 0;                          // card 16
    virtual void goCodeBad2View() = 0;                             // card 17
    virtual void goHome() = 0;

    // Steps that carry values.
    virtual void userLoginWithUserName(const std::string& userName, const std::string& psw) = 0;
    virtual void userGetSMSCodeWithName(const std::string& phone, const std::string& psw, const std::string& smsType) = 0;
    virtual void userSaveSMSCode(const std::string& code) = 0;
    virtual void userSaveName(const std::string& name, const std::string& sex) = 0;
    virtual void userSaveBirthday(const std::string& birthday, const std::string& role) = 0;
    virtual void userResetPswWithPhone(const std::string& userCode, const std::string& newPsw) = 0;
    virtual void userResetPswWithSMSCode(const std::string& code) = 0;
    virtual void userForgetPswWithPhone(const std::string& userCode, const std::string& newPsw) = 0;
    virtual void userForgetPswWithSMSCode(const std::string& code) = 0;
};

} // namespace kestro
