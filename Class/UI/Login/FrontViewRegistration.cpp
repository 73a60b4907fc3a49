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
constexpr size_t kRegistrationNameUnits = 8;
// What makes the get-code button live.
constexpr size_t kPhoneUnits = 11;
constexpr size_t kPasswordUnits = 6;
// The gap between the two choice buttons of a card.
constexpr double kChoiceGap = 100;

// A button sized to its picture, with a picture for the selected state.
std::shared_ptr<ui::Button> pictureButton(const char* id, const char* normal, const char* selected)
{
    auto b = ui::Button::create();
    b->accessibilityIdentifier = id;
    b->setImage(ui::Image::named(normal));
    b->setImage(ui::Image::named(selected), ui::StateSelected);
    b->sizeToFit();
    return b;
}

// The male button, as the name card shows it at the left of its choice row: the role buttons of the
// birthday card take its size and place.
std::shared_ptr<ui::Button> maleButton()
{
    auto b = pictureButton("maleBtn", "nan", "nan_p");
    b->setFrame({ 20, 100, b->width(), b->height() });
    return b;
}

} // namespace

// ---- phone and password ---------------------------------------------------------------------

RegisterCard::RegisterCard(FrontView& card)
    : FrontCard(card)
{
    auto panel = addPanel(Corner::ToLogin);
    auto phoneBox = box("phoneView", 30);
    panel->addSubview(phoneBox);
    auto country = button("phoneBtn", "+86", Color::white());
    country->setFrame({ 0, 0, 52, 40 });
    country->setBackgroundColor(green());
    phoneBox->addSubview(country);
    m_phoneField = field("phoneField", core::L("CP_PHONE_NUM"), Color::rgb(51, 51, 51), 15);
    m_phoneField->setFrame({ country->maxX() + 9, 0, panelWidth() - 92, 40 });
    m_phoneField->keyboardType = ui::KeyboardType::NumberPad;
    m_phoneField->onEditingChanged = [this] { textFieldDidChange(); };
    phoneBox->addSubview(m_phoneField);
    auto passwordBox = box("pwdView", 98);
    panel->addSubview(passwordBox);
    m_pwdField = passwordField();
    m_pwdField->onEditingChanged = [this] { textFieldDidChange(); };
    passwordBox->addSubview(m_pwdField);
    panel->addSubview(rowLine());
    m_tipBtn = bottomButton("tipBtn", core::L("CP_PASSWORD_STYLE"), Color::black());
    m_tipBtn->setUserInteractionEnabled(false);
    m_tipBtn->onTouchUpInside = [this] {
        if (m_getCodeLive)
            tipBtnClick();
    };
    panel->addSubview(m_tipBtn);
}

void RegisterCard::textFieldDidChange()
{
    bool live = core::utf16Length(m_phoneField->text()) >= kPhoneUnits && core::utf16Length(m_pwdField->text()) >= kPasswordUnits;
    m_getCodeLive = live;
    m_tipBtn->setUserInteractionEnabled(live);
    m_tipBtn->setTitle(core::L(live ? "CP_GAINCODE" : "CP_PASSWORD_STYLE"));
    m_tipBtn->setTitleColor(live ? green() : Color::black());
}

void RegisterCard::tipBtnClick()
{
    auto d = target();
    std::string phone = m_phoneField->text();
    if (!ew_checkPhoneNumber(phone)) {
        if (d)
            d->goRegistBadView();
        return;
    }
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
    auto panel = addPanel(Corner::ToWelcome);
    auto nameBox = box("nameView", 30);
    panel->addSubview(nameBox);
    m_nameField = field("nameField", core::L("CP_NAME"), kFieldText, 15);
    m_nameField->setFrame({ 9, 0, panelWidth() - 55, 40 });
    nameBox->addSubview(m_nameField);
    m_maleBtn = maleButton();
    m_maleBtn->setTag(1);
    m_maleBtn->onTouchUpInside = [this] { fmBtnClick(true); };
    panel->addSubview(m_maleBtn);
    m_femaleBtn = pictureButton("femaleBtn", "nv", "nv_1");
    m_femaleBtn->setFrame({ m_maleBtn->maxX() + kChoiceGap, m_maleBtn->y(), m_femaleBtn->width(), m_femaleBtn->height() });
    m_femaleBtn->setTag(0);
    m_femaleBtn->onTouchUpInside = [this] { fmBtnClick(false); };
    panel->addSubview(m_femaleBtn);
    panel->addSubview(rowLine());
    m_tipBtn2 = bottomButton("tipBtn2", core::L("CP_NOERROR"), green());
    m_tipBtn2->onTouchUpInside = [this] { tipBtn2Click(); };
    panel->addSubview(m_tipBtn2);
}

void NameCard::fmBtnClick(bool male)
{
    m_maleBtn->setSelected(male);
    m_femaleBtn->setSelected(!male);
    m_mOrF = male ? "男" : "女";
}

void NameCard::tipBtn2Click()
{
    auto d = target();
    std::string name = m_nameField->text();
    size_t units = core::utf16Length(name);
    if (name.empty() || m_mOrF.empty() || units > kRegistrationNameUnits) {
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
    auto birthBox = box("birthView", 30);
    panel->addSubview(birthBox);
    m_birthField = field("birthField", "1993-01-01", kFieldText, 15);
    m_birthField->setFrame({ 15, 0, panelWidth() - 55, 40 });
    birthBox->addSubview(m_birthField);
    // The role buttons take the male button's size, not their pictures'.
    auto male = maleButton()->frame();
    m_teacherBtn = pictureButton("teacherBtn", "ls_1", "ls");
    m_teacherBtn->setFrame(male);
    m_teacherBtn->onTouchUpInside = [this] { tsBtnClick(true); };
    panel->addSubview(m_teacherBtn);
    m_studentBtn = pictureButton("studentBtn", "xs_1", "xs");
    m_studentBtn->setFrame({ male.maxX() + kChoiceGap, male.origin.y, male.size.width, male.size.height });
    m_studentBtn->onTouchUpInside = [this] { tsBtnClick(false); };
    panel->addSubview(m_studentBtn);
    panel->addSubview(rowLine());
    m_tipBtn3 = bottomButton("tipBtn3", core::L("CP_THISME"), green());
    m_tipBtn3->onTouchUpInside = [this] { tipBtn3Click(); };
    panel->addSubview(m_tipBtn3);
}

void BirthdayCard::tsBtnClick(bool teacher)
{
    m_teacherBtn->setSelected(teacher);
    m_studentBtn->setSelected(!teacher);
    m_tOrS = teacher ? "1" : "2";
}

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
    m_tipBtn4 = bottomButton("tipBtn4", core::L("CP_GOOD"), green());
    m_tipBtn4->onTouchUpInside = [this] {
        if (auto d = target())
            d->goNameView();
    };
    panel->addSubview(m_tipBtn4);
}

} // namespace kestro
