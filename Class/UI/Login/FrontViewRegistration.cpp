// The registration cards of the sign-in wizard: phone and password (1), name and sex (3), birthday
// and role (4), and the welcome (5). The SMS code card (2) shares its part with the password reset.

#include "Class/UI/Login/FrontCards.h"

#include "Class/Category/EWUtils.h"

#include "Platform/Core/Localization.h"
#include "Platform/Core/Utf16.h"
#include "Platform/UI/Image.h"

namespace kestro {

using ui::Color;
using ui::Rect;

namespace {

const Color kFieldText = Color::rgb(102, 102, 102);
// Longest name the name card accepts, in UTF-16 units: 8 pass and 9 are turned down. A character
// outside the basic plane, such as most emoji, counts as two.
constexpr size_t kRegistrationNameUnits = 8;
// What makes the get-code button live.
constexpr size_t kPhoneUnits = 11;
// Least password length, in UTF-16 units, for the get-code button. It only opens the button; the
// form of the phone number is checked on the tap.
constexpr size_t kPasswordUnits = 6;
// The gap between the two choice buttons of a card.
constexpr double kChoiceGap = 100;

// A button sized to its picture, with a picture for the selected state, doing `onTap` when tapped.
std::shared_ptr<ui::Button> pictureButton(const char* id, const char* normal, const char* selected,
                                          std::function<void()> onTap = {})
{
    auto b = ui::Button::create();
    b->accessibilityIdentifier = id;
    b->setImage(ui::Image::named(normal));
    b->setImage(ui::Image::named(selected), ui::StateSelected);
    // Comes after setImage, because the size is taken from the picture. maleButton() and the name
    // card read this size back to lay out their rows.
    b->sizeToFit();
    b->onTouchUpInside = std::move(onTap);
    return b;
}

// The male button, as the name card shows it at the left of its choice row: the role buttons of the
// birthday card take its size and place.
std::shared_ptr<ui::Button> maleButton()
{
    // Each call builds a new button. The name card keeps its one, while the birthday card makes
    // one just to read its frame.
    auto b = pictureButton("maleBtn", "nan", "nan_p");
    b->setFrame({ 20, 100, b->width(), b->height() });
    return b;
}

// A row of two choices on the panel: `left` at `leftFrame`, `right` of `rightSize` beside it.
void addChoices(ui::View& panel, const std::shared_ptr<ui::Button>& left, const Rect& leftFrame,
                const std::shared_ptr<ui::Button>& right, const ui::Size& rightSize)
{
    left->setFrame(leftFrame);
    // The gap is counted from the right edge of the left button: with a left frame at x 20 and 60
    // wide, the right button starts at 20 + 60 + 100 = 180. Both share the same y.
    right->setFrame({ { leftFrame.maxX() + kChoiceGap, leftFrame.y() }, rightSize });
    panel.addSubview(left);
    panel.addSubview(right);
}

// Selects one choice of a pair and deselects the other.
void choose(const std::shared_ptr<ui::Button>& left, const std::shared_ptr<ui::Button>& right, bool leftChosen)
{
    // Always sets both states, so a second tap on the chosen button keeps it chosen. The card
    // constructors don't call this, so neither choice is marked until the first tap.
    left->setSelected(leftChosen);
    right->setSelected(!leftChosen);
}

} // namespace

// ---- phone and password ---------------------------------------------------------------------

RegisterCard::RegisterCard(FrontView& card)
    : FrontCard(card)
{
    // The callbacks set below capture a bare `this`, so the views must not fire them once the card
    // is gone.
    auto panel = addPanel(Corner::ToLogin);
    auto country = button("phoneBtn", "+86", Color::white());
    country->setFrame({ 0, 0, 52, 40 });
    country->setBackgroundColor(green());
    auto phoneBox = addBox(*panel, "phoneView", 30, country);
    m_phoneField = field("phoneField", core::L("CP_PHONE_NUM"), Color::rgb(51, 51, 51), 15);
    // Starts 9 points after the country button, at x 52 + 9 = 61. On a panel 300 wide the field is
    // 208 wide and ends at 269.
    m_phoneField->setFrame({ country->maxX() + 9, 0, panelWidth() - 92, 40 });
    m_phoneField->keyboardType = ui::KeyboardType::NumberPad;
    m_phoneField->onEditingChanged = [this] { textFieldDidChange(); };
    phoneBox->addSubview(m_phoneField);
    m_pwdField = passwordField();
    m_pwdField->onEditingChanged = [this] { textFieldDidChange(); };
    addBox(*panel, "pwdView", 98, m_pwdField);
    panel->addSubview(rowLine());
    // One row button plays two parts: it first shows the password rule in black, and
    // textFieldDidChange() turns it into the green get-code button. The handler tests the flag
    // again, so a tap does nothing while the fields are too short.
    m_tipBtn = addRowButton(*panel, Row::Whole, "tipBtn", core::L("CP_PASSWORD_STYLE"), Color::black(), [this] {
        if (m_getCodeLive)
            tipBtnClick();
    });
    m_tipBtn->setUserInteractionEnabled(false);
}

// Runs on each edit of either field and works out the state afresh, so deleting a character takes
// the button back to the hint. With 11 digits and 5 password characters the hint stays; the sixth
// character makes the button live.
void RegisterCard::textFieldDidChange()
{
    // Only lower bounds are tested here. A number of 12 digits also passes and is left to
    // ew_checkPhoneNumber in tipBtnClick().
    bool live = core::utf16Length(m_phoneField->text()) >= kPhoneUnits && core::utf16Length(m_pwdField->text()) >= kPasswordUnits;
    m_getCodeLive = live;
    m_tipBtn->setUserInteractionEnabled(live);
    m_tipBtn->setTitle(core::L(live ? "CP_GAINCODE" : "CP_PASSWORD_STYLE"));
    m_tipBtn->setTitleColor(live ? green() : Color::black());
}

// Checks the number first and leaves with the bad-number view if it fails; otherwise asks for the
// code and then moves on. The target can be null, so it is tested before each use.
void RegisterCard::tipBtnClick()
{
    auto d = target();
    std::string phone = m_phoneField->text();
    if (!ew_checkPhoneNumber(phone)) {
        if (d)
            d->goRegistBadView();
        return;
    }
    // Shown only after the number has passed, so a rejected number never puts up the box.
    card().showWaitingBox();
    if (!d)
        return;
    d->userGetSMSCodeWithName(phone, m_pwdField->text(), "0001");
    d->goCodeView1();
}

// ---- name and sex ---------------------------------------------------------------------------

NameCard::NameCard(FrontView& card)
    : FrontCard(card)
{
    // Both buttons start unselected and m_mOrF is filled only by fmBtnClick(), which is how
    // tipBtn2Click() can tell that no sex was chosen.
    auto panel = addPanel(Corner::ToWelcome);
    m_nameField = field("nameField", core::L("CP_NAME"), kFieldText, 15);
    m_nameField->setFrame({ 9, 0, panelWidth() - 55, 40 });
    addBox(*panel, "nameView", 30, m_nameField);
    m_maleBtn = maleButton();
    m_maleBtn->setTag(1);
    m_maleBtn->onTouchUpInside = [this] { fmBtnClick(true); };
    m_femaleBtn = pictureButton("femaleBtn", "nv", "nv_1", [this] { fmBtnClick(false); });
    m_femaleBtn->setTag(0);
    // The male button keeps the frame maleButton() gave it. Of the female button's frame only the
    // size is used; its place follows from the male one.
    addChoices(*panel, m_maleBtn, m_maleBtn->frame(), m_femaleBtn, m_femaleBtn->frame().size);
    panel->addSubview(rowLine());
    m_tipBtn2 = addRowButton(*panel, Row::Whole, "tipBtn2", core::L("CP_NOERROR"), green(), [this] { tipBtn2Click(); });
}

void NameCard::fmBtnClick(bool male)
{
    choose(m_maleBtn, m_femaleBtn, male);
    // This string is itself the value handed to userSaveName, not a display text, so changing it
    // changes what is saved.
    m_mOrF = male ? "男" : "女";
}

void NameCard::tipBtn2Click()
{
    auto d = target();
    std::string name = m_nameField->text();
    size_t units = core::utf16Length(name);
    if (name.empty() || m_mOrF.empty() || units > kRegistrationNameUnits) {
        // Length wins over the other faults: a name of 9 units with no sex chosen gives
        // CP_NAMEEIGHT. An empty name and a missing sex share the other message. The text is also
        // kept on the front view, not just passed on.
        card().nameTipString = core::L(units > kRegistrationNameUnits ? "CP_NAMEEIGHT" : "CP_NAMEANDSEXNIL");
        if (d)
            d->goNameBadViewWithError(card().nameTipString);
        return;
    }
    if (!d)
        return;
    d->userSaveName(name, m_mOrF);
    d->goBirthView();
}

// ---- birthday and role ----------------------------------------------------------------------

BirthdayCard::BirthdayCard(FrontView& card)
    : FrontCard(card)
{
    auto panel = addPanel(Corner::ToWelcome);
    m_birthField = field("birthField", "1993-01-01", kFieldText, 15);
    m_birthField->setFrame({ 15, 0, panelWidth() - 55, 40 });
    addBox(*panel, "birthView", 30, m_birthField);
    m_teacherBtn = pictureButton("teacherBtn", "ls_1", "ls", [this] { tsBtnClick(true); });
    m_studentBtn = pictureButton("studentBtn", "xs_1", "xs", [this] { tsBtnClick(false); });
    // The role buttons take the male button's size, not their pictures'.
    auto male = maleButton()->frame();
    addChoices(*panel, m_teacherBtn, male, m_studentBtn, male.size);
    panel->addSubview(rowLine());
    m_tipBtn3 = addRowButton(*panel, Row::Whole, "tipBtn3", core::L("CP_THISME"), green(), [this] { tipBtn3Click(); });
}

void BirthdayCard::tsBtnClick(bool teacher)
{
    choose(m_teacherBtn, m_studentBtn, teacher);
    // The role is passed to userSaveBirthday as this code, "1" for teacher and "2" for student. It
    // must not be empty for a real choice, since tipBtn3Click() reads empty as not chosen.
    m_tOrS = teacher ? "1" : "2";
}

// Missing input and a badly formed birthday lead to different views, and the missing case is
// tested first, so ew_checkTimeNumber never gets an empty text. Unlike the name card, this one
// opens no next card itself after saving.
void BirthdayCard::tipBtn3Click()
{
    auto d = target();
    std::string birthday = m_birthField->text();
    if (birthday.empty() || m_tOrS.empty()) {
        if (d)
            d->goBirthNilView();
        return;
    }
    if (!ew_checkTimeNumber(birthday)) {
        if (d)
            d->goBirthBadView();
        return;
    }
    card().showWaitingBox();
    if (d)
        d->userSaveBirthday(birthday, m_tOrS);
}

// ---- welcome --------------------------------------------------------------------------------

WelcomeCard::WelcomeCard(FrontView& card)
    : FrontCard(card)
{
    auto panel = addPanel(Corner::ToLogin);
    double p = panelWidth();
    // Insets of 30 on both sides account for the 60 taken off the width. The label ends at y 20 +
    // 50 = 70, where the second one begins.
    auto welcome = ui::make<ui::Label>(Rect { 30, 20, p - 60, 50 });
    welcome->accessibilityIdentifier = "wlecomeLabel";
    welcome->font = ui::Font::system(18);
    welcome->textAlignment = ui::TextAlignment::Center;
    welcome->setText(core::L("CP_WELCOMETOCP"));
    panel->addSubview(welcome);
    auto record = ui::make<ui::Label>(Rect { 30, 70, p - 60, 50 });
    record->accessibilityIdentifier = "recordLabel";
    record->font = ui::Font::system(15);
    record->numberOfLines = 2;
    record->textAlignment = ui::TextAlignment::Center;
    record->setText(core::L("CP_JOINTIPS"));
    panel->addSubview(record);
    panel->addSubview(rowLine());
    // The target is looked up at the tap, not when the card is built, so a tap with no target does
    // nothing.
    m_tipBtn4 = addRowButton(*panel, Row::Whole, "tipBtn4", core::L("CP_GOOD"), green(), [this] {
        if (auto d = target())
            d->goNameView();
    });
}

} // namespace kestro
