/*
 * Gives tests of the login cards a readable trail of what a card asked of its delegate. Each
 * override appends one line of text to a shared vector and does nothing else, so no screen opens
 * and no request is sent. A test hands the recorder to a card, works the card and compares the
 * vector with the expected steps.
 */
#pragma once
// A card delegate that writes down every step a card reports, as "name" or "name(arg,arg)".

#include "Class/UI/Login/FrontViewDelegate.h"

#include <string>
#include <vector>

namespace kestro::testing {

class CardRecorder : public FrontViewDelegate {
public:
    // Entries stand in the order of the calls, and repeated calls are kept. Nothing here empties
    // the list, so a test that checks a second step has to clear it or count on from the first.
    std::vector<std::string> calls;

    void goCPLogin() override { calls.push_back("goCPLogin"); }
    void goWelcomeView() override { calls.push_back("goWelcomeView"); }
    void goToRegistV() override { calls.push_back("goToRegistV"); }
    void goPhoneView() override { calls.push_back("goPhoneView"); }
    void goCodeView1() override { calls.push_back("goCodeView1"); }
    // The argument is copied in without quotes: "1234" is recorded as goCodeView2(1234), and an
    // empty string still leaves the brackets, as goCodeView2().
    void goCodeView2(const std::string& s) override { calls.push_back("goCodeView2(" + s + ")"); }
    void goNewPwdView(const std::string& s) override { calls.push_back("goNewPwdView(" + s + ")"); }
    void goNameView() override { calls.push_back("goNameView"); }
    void goBirthView() override { calls.push_back("goBirthView"); }
    void goInputNum() override { calls.push_back("goInputNum"); }
    void goRegistBadView() override { calls.push_back("goRegistBadView"); }
    void goCodeBadView() override { calls.push_back("goCodeBadView"); }
    void goNameBadViewWithError(const std::string& s) override { calls.push_back("goNameBadViewWithError(" + s + ")"); }
    void goBirthNilView() override { calls.push_back("goBirthNilView"); }
    void goBirthBadView() override { calls.push_back("goBirthBadView"); }
    void goNumNilView() override { calls.push_back("goNumNilView"); }
    void goNumBadView() override { calls.push_back("goNumBadView"); }
    void goResetPwdBadView() override { calls.push_back("goResetPwdBadView"); }
    void goCodeBad2View() override { calls.push_back("goCodeBad2View"); }
    void goHome() override { calls.push_back("goHome"); }
    // Arguments are joined by a comma without a space, so expected text must match exactly:
    // userLoginWithUserName(20150101,abc123).
    void userLoginWithUserName(const std::string& a, const std::string& b) override { calls.push_back("userLoginWithUserName(" + a + "," + b + ")"); }
    void userGetSMSCodeWithName(const std::string& a, const std::string& b, const std::string& c) override
    {
        // All three arguments keep their places even when empty: "a", "" and "c" give
        // userGetSMSCodeWithName(a,,c).
        calls.push_back("userGetSMSCodeWithName(" + a + "," + b + "," + c + ")");
    }
    void userSaveSMSCode(const std::string& a) override { calls.push_back("userSaveSMSCode(" + a + ")"); }
    void userSaveName(const std::string& a, const std::string& b) override { calls.push_back("userSaveName(" + a + "," + b + ")"); }
    void userSaveBirthday(const std::string& a, const std::string& b) override { calls.push_back("userSaveBirthday(" + a + "," + b + ")"); }
    void userResetPswWithPhone(const std::string& a, const std::string& b) override { calls.push_back("userResetPswWithPhone(" + a + "," + b + ")"); }
    void userResetPswWithSMSCode(const std::string& a) override { calls.push_back("userResetPswWithSMSCode(" + a + ")"); }
    void userForgetPswWithPhone(const std::string& a, const std::string& b) override { calls.push_back("userForgetPswWithPhone(" + a + "," + b + ")"); }
    void userForgetPswWithSMSCode(const std::string& a) override { calls.push_back("userForgetPswWithSMSCode(" + a + ")"); }
};

} // namespace kestro::testing
