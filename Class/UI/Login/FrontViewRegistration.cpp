// The registration cards of the sign-in wizard: phone and password (1), the SMS code (2), name and
// sex (3), birthday and role (4), and the welcome (5).

#include "Class/UI/Login/FrontView.h"

#include "Class/Category/EWUtils.h"

#include "Platform/Core/Localization.h"
#include "Platform/Gfx/Utf16.h"
#include "Platform/UI/Image.h"

namespace kestro {

using ui::Color;
using ui::Rect;

namespace {

const Color kRegistrationGreen = Color::rgb(0, 201, 69);
const Color kFieldText = Color::rgb(102, 102, 102);
constexpr size_t kRegistrationNameUnits = 8;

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

} // namespace

void FrontView::buildRegistration()
{
    auto panel = backV();
    addSubview(panel);
    switch (m_style) {
    case FrontStyle::Regist:
        addSubview(littleBtn());
        panel->addSubview(phoneView());
        phoneView()->addSubview(phoneBtn());
        phoneView()->addSubview(phoneField());
        panel->addSubview(pwdView());
        pwdView()->addSubview(pwdField());
        panel->addSubview(pwdLineV());
        panel->addSubview(tipBtn());
        break;
    case FrontStyle::FirstCode:
        addSubview(littleBtn());
        panel->addSubview(tipLabel());
        panel->addSubview(tipLabel2());
        panel->addSubview(inputCodeField());
        panel->addSubview(pwdLineV());
        panel->addSubview(editBtn());
        panel->addSubview(verLineView());
        panel->addSubview(moreSendBtn());
        break;
    case FrontStyle::NameCode:
        addSubview(leftTopXBtn());
        panel->addSubview(nameView());
        nameView()->addSubview(nameField());
        panel->addSubview(maleBtn());
        panel->addSubview(femaleBtn());
        panel->addSubview(pwdLineV());
        panel->addSubview(tipBtn2());
        break;
    case FrontStyle::Birth:
        addSubview(leftTopXBtn());
        panel->addSubview(birthView());
        birthView()->addSubview(birthField());
        panel->addSubview(teacherBtn());
        panel->addSubview(studentBtn());
        panel->addSubview(pwdLineV());
        panel->addSubview(tipBtn3());
        break;
    case FrontStyle::Welcome:
        addSubview(littleBtn());
        panel->addSubview(wlecomeLabel());
        panel->addSubview(recordLabel());
        panel->addSubview(pwdLineV());
        panel->addSubview(tipBtn4());
        break;
    default:
        break;
    }
}

// ---- controls -------------------------------------------------------------------------------

std::shared_ptr<ui::Button> FrontView::phoneBtn()
{
    return lazily(m_phoneBtn, [&] {
        auto b = makeButton("phoneBtn", "+86", Color::white(), 15);
        b->setFrame({ 0, 0, 52, 40 });
        b->setBackgroundColor(kRegistrationGreen);
        return b;
    });
}

std::shared_ptr<ui::TextField> FrontView::phoneField()
{
    return lazily(m_phoneField, [&] {
        auto f = makeField("phoneField", core::L("CP_PHONE_NUM"), Color::rgb(51, 51, 51), 15);
        f->setFrame({ phoneBtn()->maxX() + 9, 0, panelWidth() - 92, 40 });
        f->keyboardType = ui::KeyboardType::NumberPad;
        f->onEditingChanged = [this] { textFieldDidChange(); };
        return f;
    });
}

std::shared_ptr<ui::Button> FrontView::editBtn()
{
    return lazily(m_editBtn, [&] {
        auto b = makeButton("editBtn", core::L("CP_DEITPHONENUM"), Color::black(), 15);
        b->setFrame({ 0, 169, panelWidth() / 2 - 1, 40 });
        b->onTouchUpInside = [this] { editBtnClick(); };
        return b;
    });
}

std::shared_ptr<ui::Button> FrontView::moreSendBtn()
{
    return lazily(m_moreSendBtn, [&] {
        auto b = makeButton("moreSendBtn", core::L("CP_MORESEND"), kRegistrationGreen, 15);
        double p = panelWidth();
        b->setFrame({ p / 2, 169, p / 2 - 1, 40 });
        b->setTag(100);
        b->onTouchUpInside = [this] { moreSendClick(); };
        return b;
    });
}

std::shared_ptr<ui::View> FrontView::nameView()
{
    return lazily(m_nameView, [&] {
        auto v = makeBox("nameView");
        v->setFrame({ 20, 30, panelWidth() - 40, 40 });
        return v;
    });
}

std::shared_ptr<ui::TextField> FrontView::nameField()
{
    return lazily(m_nameField, [&] {
        auto f = makeField("nameField", core::L("CP_NAME"), kFieldText, 15);
        f->setFrame({ 9, 0, panelWidth() - 55, 40 });
        return f;
    });
}

std::shared_ptr<ui::Button> FrontView::maleBtn()
{
    return lazily(m_maleBtn, [&] {
        auto b = pictureButton("maleBtn", "nan", "nan_p");
        b->setFrame({ 20, 100, b->width(), b->height() });
        b->setTag(1);
        b->onTouchUpInside = [this] { fmBtnClick(1); };
        return b;
    });
}

std::shared_ptr<ui::Button> FrontView::femaleBtn()
{
    return lazily(m_femaleBtn, [&] {
        auto b = pictureButton("femaleBtn", "nv", "nv_1");
        b->setFrame({ maleBtn()->maxX() + 100, maleBtn()->y(), b->width(), b->height() });
        b->setTag(0);
        b->onTouchUpInside = [this] { fmBtnClick(0); };
        return b;
    });
}

std::shared_ptr<ui::Button> FrontView::tipBtn2()
{
    return lazily(m_tipBtn2, [&] {
        auto b = makeButton("tipBtn2", core::L("CP_NOERROR"), kRegistrationGreen, 15);
        b->setFrame({ 0, 169, panelWidth(), 40 });
        b->onTouchUpInside = [this] { tipBtn2Click(); };
        return b;
    });
}

std::shared_ptr<ui::View> FrontView::birthView()
{
    return lazily(m_birthView, [&] {
        auto v = makeBox("birthView");
        v->setFrame({ 20, 30, panelWidth() - 40, 40 });
        return v;
    });
}

std::shared_ptr<ui::TextField> FrontView::birthField()
{
    return lazily(m_birthField, [&] {
        auto f = makeField("birthField", "1993-01-01", kFieldText, 15);
        f->setFrame({ 15, 0, panelWidth() - 55, 40 });
        return f;
    });
}

// The role buttons take the male button's size (built off screen for that), not their pictures'.
std::shared_ptr<ui::Button> FrontView::teacherBtn()
{
    return lazily(m_teacherBtn, [&] {
        auto b = pictureButton("teacherBtn", "ls_1", "ls");
        b->setFrame({ 20, 100, maleBtn()->width(), maleBtn()->height() });
        b->onTouchUpInside = [this] { tsBtnClick(true); };
        return b;
    });
}

std::shared_ptr<ui::Button> FrontView::studentBtn()
{
    return lazily(m_studentBtn, [&] {
        auto b = pictureButton("studentBtn", "xs_1", "xs");
        b->setFrame({ maleBtn()->maxX() + 100, 100, maleBtn()->width(), maleBtn()->height() });
        b->onTouchUpInside = [this] { tsBtnClick(false); };
        return b;
    });
}

std::shared_ptr<ui::Button> FrontView::tipBtn3()
{
    return lazily(m_tipBtn3, [&] {
        auto b = makeButton("tipBtn3", core::L("CP_THISME"), kRegistrationGreen, 15);
        b->setFrame({ 0, 169, panelWidth(), 40 });
        b->onTouchUpInside = [this] { tipBtn3Click(); };
        return b;
    });
}

std::shared_ptr<ui::Label> FrontView::wlecomeLabel()
{
    return lazily(m_wlecomeLabel, [&] {
        auto l = ui::make<ui::Label>(Rect { 30, 20, panelWidth() - 60, 50 });
        l->accessibilityIdentifier = "wlecomeLabel";
        l->font = ui::Font::system(18);
        l->textAlignment = ui::TextAlignment::Center;
        l->setText(core::L("CP_WELCOMETOCP"));
        return l;
    });
}

std::shared_ptr<ui::Label> FrontView::recordLabel()
{
    return lazily(m_recordLabel, [&] {
        auto l = ui::make<ui::Label>(Rect { 30, 70, panelWidth() - 60, 50 });
        l->accessibilityIdentifier = "recordLabel";
        l->font = ui::Font::system(15);
        l->numberOfLines = 2;
        l->textAlignment = ui::TextAlignment::Center;
        l->setText(core::L("CP_JOINTIPS"));
        return l;
    });
}

std::shared_ptr<ui::Button> FrontView::tipBtn4()
{
    return lazily(m_tipBtn4, [&] {
        auto b = makeButton("tipBtn4", core::L("CP_GOOD"), kRegistrationGreen, 15);
        b->setFrame({ 0, 169, panelWidth(), 40 });
        b->onTouchUpInside = [this] { okBtnClick(); };
        return b;
    });
}

// ---- actions --------------------------------------------------------------------------------

void FrontView::textFieldDidChange()
{
    if (m_style != FrontStyle::Regist)
        return;
    bool live = gfx::utf16Length(phoneField()->text()) >= 11 && gfx::utf16Length(pwdField()->text()) >= 6;
    m_getCodeLive = live;
    auto b = tipBtn();
    b->setUserInteractionEnabled(live);
    b->setTitle(core::L(live ? "CP_GAINCODE" : "CP_PASSWORD_STYLE"));
    b->setTitleColor(live ? kRegistrationGreen : Color::black());
}

void FrontView::tipBtnClick()
{
    auto d = target();
    std::string phone = phoneField()->text();
    if (!ew_checkPhoneNumber(phone)) {
        if (d)
            d->goRegistBadView();
        return;
    }
    showWaitingBox();
    if (!d)
        return;
    d->userGetSMSCodeWithName(phone, pwdField()->text(), "0001");
    d->goCodeView1();
}

void FrontView::editBtnClick()
{
    if (auto d = target())
        d->goPhoneView();
}

void FrontView::moreSendClick()
{
    auto d = target();
    if (moreSendBtn()->tag() == 200) {
        showWaitingBox();
        if (d)
            d->userSaveSMSCode(inputCodeField()->text());
        return;
    }
    if (d)
        d->userGetSMSCodeWithName(tempRegisterPhone.value_or(""), tempRegisterPwd.value_or(""), "0001");
}

void FrontView::fmBtnClick(int tag)
{
    bool male = tag == 1;
    maleBtn()->setSelected(male);
    femaleBtn()->setSelected(!male);
    m_mOrF = male ? "男" : "女";
}

void FrontView::tsBtnClick(bool teacher)
{
    teacherBtn()->setSelected(teacher);
    studentBtn()->setSelected(!teacher);
    m_tOrS = teacher ? "1" : "2";
}

void FrontView::tipBtn2Click()
{
    auto d = target();
    std::string name = nameField()->text();
    size_t units = gfx::utf16Length(name);
    if (name.empty() || m_mOrF.empty() || units > kRegistrationNameUnits) {
        nameTipString = core::L(units > kRegistrationNameUnits ? "CP_NAMEEIGHT" : "CP_NAMEANDSEXNIL");
        if (d)
            d->goNameBadViewWithError(nameTipString);
        return;
    }
    if (!d)
        return;
    d->userSaveName(name, m_mOrF);
    d->goBirthView();
}

void FrontView::tipBtn3Click()
{
    auto d = target();
    std::string birthday = birthField()->text();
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
    showWaitingBox();
    if (d)
        d->userSaveBirthday(birthday, m_tOrS);
}

void FrontView::okBtnClick()
{
    if (auto d = target())
        d->goNameView();
}

} // namespace kestro
