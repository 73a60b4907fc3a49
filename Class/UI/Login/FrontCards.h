#pragma once
// The parts of the sign-in cards, one type per purpose: what a card shows on its panel, what it checks
// when a button is tapped and which step it reports. A part is built with its card view
// (FrontView::initWithStyle), lays its controls out at once and lives as long as the card.

#include "Class/UI/Login/FrontView.h"

#include "Platform/UI/Label.h"
#include "Platform/UI/TextField.h"

#include <functional>

namespace kestro {

// What every part is built from: the card it sits on and the controls several purposes share.
class FrontCard {
public:
    explicit FrontCard(FrontView& card) : m_card(card) { }
    virtual ~FrontCard() = default;
    FrontCard(const FrontCard&) = delete;
    FrontCard& operator=(const FrontCard&) = delete;

protected:
    enum class Corner { ToLogin, ToWelcome, None };
    // The wizard's green (live buttons) and the grey of its boxes and lines.
    static ui::Color green();
    static ui::Color lightGrey();

    FrontView& card() const { return m_card; }
    std::shared_ptr<FrontViewDelegate> target() const { return m_card.delegate.lock(); }
    double panelWidth() const;
    // Adds the panel and the close button to the card (in this order) and returns the panel.
    std::shared_ptr<ui::View> addPanel(Corner corner);

    std::shared_ptr<ui::Button> button(const char* id, const std::string& title, ui::Color color, double size = 15) const;
    // Where a button of the bottom row sits: the whole row or one of its halves.
    enum class Row { Whole, LeftHalf, RightHalf };
    // A button of the bottom row, added to `panel`, doing `onTap` when tapped.
    std::shared_ptr<ui::Button> addRowButton(ui::View& panel, Row place, const char* id, const std::string& title,
                                             ui::Color color, std::function<void()> onTap) const;
    // A text field that moves the card out of the keyboard's way while it is edited.
    std::shared_ptr<ui::TextField> field(const char* id, const std::string& placeholder, ui::Color textColor, double size) const;
    // Adds to `panel` a light grey rounded box across it at `top` holding `content`; returns the box.
    std::shared_ptr<ui::View> addBox(ui::View& panel, const char* id, double top, const std::shared_ptr<ui::View>& content) const;
    std::shared_ptr<ui::View> line(const char* id, const ui::Rect& frame) const;
    // The line above the bottom row, and the one between its two halves.
    std::shared_ptr<ui::View> rowLine() const;
    std::shared_ptr<ui::View> halvesLine() const;
    // The user number field of the login and new-password cards, and the password field of the
    // login and registration cards.
    std::shared_ptr<ui::TextField> numberField() const;
    std::shared_ptr<ui::TextField> passwordField() const;

private:
    FrontView& m_card;
};

// Style 6: user number and password.
class LoginCard : public FrontCard {
public:
    explicit LoginCard(FrontView& card);
    std::shared_ptr<ui::TextField> phoneField2() const { return m_phoneField2; }
    std::shared_ptr<ui::TextField> pwdField() const { return m_pwdField; }
    std::shared_ptr<ui::Button> forgetPwdBtn() const { return m_forgetPwdBtn; }
    std::shared_ptr<ui::Button> loginBtn() const { return m_loginBtn; }

private:
    void loginClick();
    std::shared_ptr<ui::TextField> m_phoneField2, m_pwdField;
    std::shared_ptr<ui::Button> m_forgetPwdBtn, m_loginBtn;
};

// Style 7: the user number (given by the login card) and the new password of a forgotten one.
class NewPasswordCard : public FrontCard {
public:
    NewPasswordCard(FrontView& card, const std::optional<std::string>& number);
    std::shared_ptr<ui::TextField> phoneField2() const { return m_phoneField2; }
    std::shared_ptr<ui::TextField> pwdNewField() const { return m_pwdNewField; }
    std::shared_ptr<ui::Button> phoneVerBtn() const { return m_phoneVerBtn; }

private:
    void phoneVerBtnClick();
    std::shared_ptr<ui::TextField> m_phoneField2, m_pwdNewField;
    std::shared_ptr<ui::Button> m_phoneVerBtn;
};

// Styles 2 and 8: the SMS code of a registration or of a password reset. The bottom row offers
// "edit number" and "send again" until six characters are typed, then one full-width "complete".
class CodeCard : public FrontCard {
public:
    enum class Purpose { Registration, PasswordReset };
    CodeCard(FrontView& card, Purpose purpose);
    std::shared_ptr<ui::Label> tipLabel2() const { return m_tipLabel2; }
    std::shared_ptr<ui::TextField> inputCodeField() const { return m_inputCodeField; }
    // "editBtn"/"moreSendBtn" on a registration, "editBtn2"/"moreSendBtn2" on a reset.
    std::shared_ptr<ui::Button> editBtn() const { return m_editBtn; }
    std::shared_ptr<ui::Button> moreSendBtn() const { return m_moreSendBtn; }
    std::shared_ptr<ui::View> verLineView() const { return m_verLineView; }

private:
    void codeFieldChange();
    void editClick();
    void moreSendClick();
    Purpose m_purpose;
    std::shared_ptr<ui::Label> m_tipLabel2;
    std::shared_ptr<ui::TextField> m_inputCodeField;
    std::shared_ptr<ui::Button> m_editBtn, m_moreSendBtn;
    std::shared_ptr<ui::View> m_verLineView;
};

// Style 1: the phone number and password of a registration.
class RegisterCard : public FrontCard {
public:
    explicit RegisterCard(FrontView& card);
    std::shared_ptr<ui::TextField> phoneField() const { return m_phoneField; }
    std::shared_ptr<ui::TextField> pwdField() const { return m_pwdField; }
    // "Get code": live once the number has 11 characters and the password 6.
    std::shared_ptr<ui::Button> tipBtn() const { return m_tipBtn; }

private:
    void textFieldDidChange();
    void tipBtnClick();
    bool m_getCodeLive = false;
    std::shared_ptr<ui::TextField> m_phoneField, m_pwdField;
    std::shared_ptr<ui::Button> m_tipBtn;
};

// Style 3: name and sex.
class NameCard : public FrontCard {
public:
    explicit NameCard(FrontView& card);
    std::shared_ptr<ui::TextField> nameField() const { return m_nameField; }
    std::shared_ptr<ui::Button> maleBtn() const { return m_maleBtn; }
    std::shared_ptr<ui::Button> femaleBtn() const { return m_femaleBtn; }
    std::shared_ptr<ui::Button> tipBtn2() const { return m_tipBtn2; }
    // "男" or "女"; empty until chosen.
    const std::string& mOrF() const { return m_mOrF; }

private:
    void fmBtnClick(bool male);
    void tipBtn2Click();
    std::string m_mOrF;
    std::shared_ptr<ui::TextField> m_nameField;
    std::shared_ptr<ui::Button> m_maleBtn, m_femaleBtn, m_tipBtn2;
};

// Style 4: birthday and role.
class BirthdayCard : public FrontCard {
public:
    explicit BirthdayCard(FrontView& card);
    std::shared_ptr<ui::TextField> birthField() const { return m_birthField; }
    std::shared_ptr<ui::Button> teacherBtn() const { return m_teacherBtn; }
    std::shared_ptr<ui::Button> studentBtn() const { return m_studentBtn; }
    std::shared_ptr<ui::Button> tipBtn3() const { return m_tipBtn3; }
    // "1" teacher or "2" student; empty until chosen.
    const std::string& tOrS() const { return m_tOrS; }

private:
    void tsBtnClick(bool teacher);
    void tipBtn3Click();
    std::string m_tOrS;
    std::shared_ptr<ui::TextField> m_birthField;
    std::shared_ptr<ui::Button> m_teacherBtn, m_studentBtn, m_tipBtn3;
};

// Style 5: the welcome before the name card.
class WelcomeCard : public FrontCard {
public:
    explicit WelcomeCard(FrontView& card);
    std::shared_ptr<ui::Button> tipBtn4() const { return m_tipBtn4; }

private:
    std::shared_ptr<ui::Button> m_tipBtn4;
};

// Styles 9 to 17: a title, maybe a second line, and a retry button that reopens the step that failed.
class ErrorCard : public FrontCard {
public:
    ErrorCard(FrontView& card, const std::optional<std::string>& text);
    std::shared_ptr<ui::Button> retryButton() const { return m_retryBtn; }

private:
    void retryClick();
    std::shared_ptr<ui::Button> m_retryBtn;
};

} // namespace kestro
