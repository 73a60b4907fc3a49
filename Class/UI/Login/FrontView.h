#pragma once
// A pop-up card of the sign-in wizard, in one of seventeen styles: the registration cards (1-5),
// the login card (6), the two cards of a forgotten password (7, 8) and the error cards (9-17).
// The card view gives what every style shares: the frame and panel, the close button, the keyboard
// moves, the waiting overlay and prompts, and the delegate. The controls and checks of a style live
// in a card part (Class/UI/Login/FrontCards.h), one type per purpose, reached with `as<Part>()`.
// Every step is reported to the delegate (the login screen), which makes the server calls and opens
// the next card.
//
// Every control carries its name as its accessibility identifier ("phoneField2", "loginBtn"...), so
// tests and scripts can reach it.

#include "Class/UI/Login/FrontViewDelegate.h"

#include "Platform/UI/Button.h"
#include "Platform/UI/View.h"

#include <memory>
#include <optional>
#include <string>

namespace kestro {

enum class FrontStyle : int {
    None = 0, // no card built yet
    Regist = 1, FirstCode = 2, NameCode = 3, Birth = 4, Welcome = 5, Login = 6, NewPwd = 7, SecondCode = 8,
    RegisterBad = 9, CodeBad = 10, NameBad = 11, BirthNil = 12, BirthBad = 13, NumNil = 14, NumBad = 15,
    ResetPwdBad = 16, CodeBad2 = 17,
};

class FrontCard;

class FrontView : public ui::View {
public:
    // `str`: the number shown on style 7, the error text of style 11; other styles ignore it.
    // A style outside 1..17 gives a bare card.
    FrontView(FrontStyle style, std::optional<std::string> str);
    ~FrontView() override;
    static std::shared_ptr<FrontView> initWithStyle(FrontStyle style, std::optional<std::string> str = std::nullopt);

    FrontStyle style() const { return m_style; }
    // The part of the card's purpose, or nothing when the card is of another purpose (or bare).
    template<class Part>
    Part* as() const { return dynamic_cast<Part*>(m_part.get()); }

    std::weak_ptr<FrontViewDelegate> delegate;
    // Set by the screen on cards 2 and 8, read by their resend buttons.
    std::optional<std::string> tempRegisterPhone;
    std::optional<std::string> tempRegisterPwd;
    std::optional<std::string> tempForgetPhone;
    std::optional<std::string> tempForgetPwd;
    // The error text the name card last reported.
    std::string nameTipString;

    // A text shown on the card for 1.5 s; nothing for an empty text.
    void showPromptBox(const std::string& text);
    // The waiting overlay on the card; it takes every touch while shown.
    void showWaitingBox();
    void closeWaitingBox();
    bool isWaiting() const;

    // The white panel holding the controls (nothing on a bare card).
    std::shared_ptr<ui::View> backV() const { return m_backV; }
    // The close buttons at the top left: back to the login screen, or (name and birthday cards) back
    // to the welcome. Nothing on a card that has the other one or none.
    std::shared_ptr<ui::Button> littleBtn() const { return m_littleBtn; }
    std::shared_ptr<ui::Button> leftTopXBtn() const { return m_leftTopXBtn; }

    // Keyboard moves: a field of the card began / ended editing.
    void fieldDidBeginEditing();
    void fieldDidEndEditing();
    // Moves the card to the centre of the screen (0.3 s, ease-in-out).
    void moveToCentre();

private:
    friend class FrontCard;

    void build();

    FrontStyle m_style;
    std::optional<std::string> m_str;
    std::unique_ptr<FrontCard> m_part;
    std::shared_ptr<ui::View> m_backV;
    std::shared_ptr<ui::Button> m_littleBtn, m_leftTopXBtn;
};

} // namespace kestro
