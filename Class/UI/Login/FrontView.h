#pragma once
// A pop-up card of the sign-in wizard. One class, seventeen styles: the registration cards (1-5),
// the login card (6), the two cards of a forgotten password (7, 8) and the error cards (9-17).
// The card lays out its style's controls, checks what was typed when a button is tapped, keeps
// itself out of the keyboard's way, shows a waiting overlay and prompts, and reports every step to
// its delegate (the login screen), which makes the server calls and opens the next card.
//
// Controls are built on first use and kept for the card's life; asking for a control the style does
// not show builds it off screen, which is harmless. Every control carries its name as its
// accessibility identifier ("phoneField2", "loginBtn"...), so tests and scripts can reach it.

#include "Class/UI/Login/FrontViewDelegate.h"

#include "Platform/UI/Button.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/TextField.h"
#include "Platform/UI/View.h"

#include <memory>
#include <optional>
#include <string>

namespace kestro {

namespace FrontStyle {
enum : int {
    Regist = 1, FirstCode = 2, NameCode = 3, Birth = 4, Welcome = 5, Login = 6, NewPwd = 7, SecondCode = 8,
    RegisterBad = 9, CodeBad = 10, NameBad = 11, BirthNil = 12, BirthBad = 13, NumNil = 14, NumBad = 15,
    ResetPwdBad = 16, CodeBad2 = 17,
};
}

class FrontView : public ui::View {
public:
    // `str`: the number shown on style 7, the error text of style 11; other styles ignore it.
    // A style outside 1..17 gives a bare card.
    FrontView(int style, std::optional<std::string> str);
    static std::shared_ptr<FrontView> initWithStyle(int style, std::optional<std::string> str = std::nullopt);

    int style() const { return m_style; }

    std::weak_ptr<FrontViewDelegate> delegate;
    // Set by the screen on cards 2 and 8, read by their resend buttons.
    std::optional<std::string> tempRegisterPhone;
    std::optional<std::string> tempRegisterPwd;
    std::optional<std::string> tempForgetPhone;
    std::optional<std::string> tempForgetPwd;
    // The error text the name card last reported.
    std::string nameTipString;
    // Registration choices: "男"/"女" and "1" teacher / "2" student; empty until chosen.
    const std::string& mOrF() const { return m_mOrF; }
    const std::string& tOrS() const { return m_tOrS; }

    // A text shown on the card for 1.5 s; nothing for an empty text.
    void showPromptBox(const std::string& text);
    // The waiting overlay on the card; it takes every touch while shown.
    void showWaitingBox();
    void closeWaitingBox();
    bool isWaiting() const;

    // Controls (built on first use).
    std::shared_ptr<ui::View> backV();
    std::shared_ptr<ui::Button> littleBtn();
    std::shared_ptr<ui::Button> leftTopXBtn();
    std::shared_ptr<ui::View> phoneView();
    std::shared_ptr<ui::View> pwdView();
    std::shared_ptr<ui::TextField> phoneField2();
    std::shared_ptr<ui::TextField> pwdField();
    std::shared_ptr<ui::TextField> pwdNewField();
    std::shared_ptr<ui::Label> tipstyL();
    std::shared_ptr<ui::View> pwdLineV();
    std::shared_ptr<ui::Button> tipBtn();
    std::shared_ptr<ui::Button> forgetPwdBtn();
    std::shared_ptr<ui::View> verLineView();
    std::shared_ptr<ui::Button> loginBtn();
    std::shared_ptr<ui::Button> phoneVerBtn();
    std::shared_ptr<ui::Label> tipLabel();
    std::shared_ptr<ui::Label> tipLabel2();
    std::shared_ptr<ui::TextField> inputCodeField();
    std::shared_ptr<ui::Button> editBtn2();
    std::shared_ptr<ui::Button> moreSendBtn2();
    // Error cards.
    std::shared_ptr<ui::Label> registerBadLabel();
    std::shared_ptr<ui::Label> loginBadLabel();
    std::shared_ptr<ui::Label> codeBadLabel();
    std::shared_ptr<ui::Label> BadLabel();
    std::shared_ptr<ui::Label> checkLabel();
    std::shared_ptr<ui::Label> nameTipLabel();
    std::shared_ptr<ui::Label> birthNilTipLabel();
    std::shared_ptr<ui::Label> birthBadTipLabel();
    std::shared_ptr<ui::Label> numNilTipLabel();
    std::shared_ptr<ui::View> tipV();
    std::shared_ptr<ui::Button> retryButton();
    // Registration cards.
    std::shared_ptr<ui::Button> phoneBtn();
    std::shared_ptr<ui::TextField> phoneField();
    std::shared_ptr<ui::Button> editBtn();
    std::shared_ptr<ui::Button> moreSendBtn();
    std::shared_ptr<ui::View> nameView();
    std::shared_ptr<ui::TextField> nameField();
    std::shared_ptr<ui::Button> maleBtn();
    std::shared_ptr<ui::Button> femaleBtn();
    std::shared_ptr<ui::Button> tipBtn2();
    std::shared_ptr<ui::View> birthView();
    std::shared_ptr<ui::TextField> birthField();
    std::shared_ptr<ui::Button> teacherBtn();
    std::shared_ptr<ui::Button> studentBtn();
    std::shared_ptr<ui::Button> tipBtn3();
    std::shared_ptr<ui::Label> wlecomeLabel();
    std::shared_ptr<ui::Label> recordLabel();
    std::shared_ptr<ui::Button> tipBtn4();

    // Actions (what the controls do when tapped or edited).
    void littleBtnClick();
    void leftTopXBtnClick();
    void loginClick();
    void forgetPClick();
    void phoneVerBtnClick();
    void CodeFieldChange();
    void moreSendClick2();
    void editBtnClick2();
    void retryClick();
    void textFieldDidChange();
    void tipBtnClick();
    void editBtnClick();
    void moreSendClick();
    void fmBtnClick(int tag);
    void tsBtnClick(bool teacher);
    void tipBtn2Click();
    void tipBtn3Click();
    void okBtnClick();

    // Keyboard moves: a field of the card began / ended editing.
    void fieldDidBeginEditing();
    void fieldDidEndEditing();

private:
    // The part in `slot`, made by `build` the first time it is asked for.
    template<typename T, typename Build>
    static std::shared_ptr<T> lazily(std::shared_ptr<T>& slot, Build build)
    {
        if (!slot)
            slot = build();
        return slot;
    }

    void build();
    void buildRegistration();
    void buildError();
    double panelWidth() const;
    // Moves the card to the centre of the screen (0.3 s, ease-in-out).
    void moveToCentre();
    std::shared_ptr<FrontViewDelegate> target() const { return delegate.lock(); }
    std::shared_ptr<ui::Button> makeButton(const char* id, const std::string& title, ui::Color color, double size);
    std::shared_ptr<ui::TextField> makeField(const char* id, const std::string& placeholder, ui::Color textColor, double size);
    std::shared_ptr<ui::View> makeBox(const char* id);
    std::shared_ptr<ui::Label> makeTitleLine(const char* id, const std::string& text);
    std::shared_ptr<ui::Label> makeSecondLine(const char* id, const std::string& text);
    void wireKeyboardMoves(const std::shared_ptr<ui::TextField>& field);
    // The code cards' bottom row: full-width "complete" from 6 characters, else edit + resend.
    void applyCodeRule(const std::shared_ptr<ui::TextField>& field, const std::shared_ptr<ui::Button>& edit,
                       const std::shared_ptr<ui::Button>& send);

    int m_style;
    std::optional<std::string> m_str;
    std::string m_mOrF;
    std::string m_tOrS;
    bool m_getCodeLive = false;

    std::shared_ptr<ui::View> m_backV, m_phoneView, m_pwdView, m_pwdLineV, m_verLineView, m_tipV, m_nameView, m_birthView;
    std::shared_ptr<ui::Button> m_littleBtn, m_leftTopXBtn, m_tipBtn, m_forgetPwdBtn, m_loginBtn, m_phoneVerBtn,
        m_editBtn2, m_moreSendBtn2, m_retryBtn, m_phoneBtn, m_editBtn, m_moreSendBtn, m_maleBtn, m_femaleBtn, m_tipBtn2,
        m_teacherBtn, m_studentBtn, m_tipBtn3, m_tipBtn4;
    std::shared_ptr<ui::TextField> m_phoneField2, m_pwdField, m_pwdNewField, m_inputCodeField, m_phoneField, m_nameField,
        m_birthField;
    std::shared_ptr<ui::Label> m_tipstyL, m_tipLabel, m_tipLabel2, m_registerBadLabel, m_loginBadLabel, m_codeBadLabel,
        m_BadLabel, m_checkLabel, m_nameTipLabel, m_birthNilTipLabel, m_birthBadTipLabel, m_numNilTipLabel,
        m_wlecomeLabel, m_recordLabel;
};

} // namespace kestro
