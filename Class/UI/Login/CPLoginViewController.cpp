#include "Class/UI/Login/CPLoginViewController.h"

#include "Class/Service/CPHttpManager.h"
#include "Class/Service/LessonStore.h"
#include "Class/Service/LoginCredentials.h"
#include "Class/Service/LoginUserDetail.h"
#include "Class/Service/LoginUserInfo.h"
#include "Class/Service/ModelMapper.h"
#include "Class/Service/UserDefaultsKeys.h"
#include "Class/Service/UserModels.h"
#include "Class/UI/Login/CPRegistrationController.h"
#include "Class/UI/Mine/ViewControllers/AboutUsViewController.h"

#include "Platform/Core/Dates.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/Log.h"
#include "Platform/Core/NotificationCenter.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Device/Environment.h"
#include "Platform/Gfx/Utf16.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/Image.h"
#include "Platform/UI/KeyboardAvoidingScrollView.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/PopupPresenter.h"
#include "Platform/UI/Toast.h"

namespace kestro {

using ui::Color;
using ui::Rect;

namespace {

constexpr const char* kTeacherRefused = "请用老师端登陆";
constexpr const char* kAdministratorRefused = "管理员不能登陆";
constexpr const char* kRegistrationSmsType = "0001";
constexpr int kRoleAdministrator = 0;
constexpr int kRoleTeacher = 1;
constexpr size_t kMaxNameUnits = 8;

std::string today()
{
    return core::DateFormatter("yyyy-MM-dd").string(core::Date::now());
}

// Stores one sign record; true when it is in the table afterwards (stored now or before).
bool storeSignRecord(const core::Value& row)
{
    auto insert = LessonStore::createInsertSql(row, LessonStore::kRecordTable);
    if (LessonStore::insertData(insert))
        return true;
    std::string key = core::textAt(row, "pk_kestro_syllabus_user");
    if (key.empty())
        return false;
    auto query = LessonStore::createSelectSql({ { "key", "pk_kestro_syllabus_user" }, { "value", key } },
                                              LessonStore::kRecordTable);
    return !LessonStore::selectData(query).empty();
}

} // namespace

std::shared_ptr<CPLoginViewController> CPLoginViewController::self()
{
    return std::static_pointer_cast<CPLoginViewController>(shared_from_this());
}

// ---- the screen -----------------------------------------------------------------------------

void CPLoginViewController::configureViews()
{
    navBackgroundView()->setHidden(true);
    auto me = self();
    auto size = device::Environment::current().screenSize();
    double w = size.width, h = size.height;

    m_backgroundView = ui::make<ui::ImageView>(ui::Image::named("login_bg.jpg"));
    m_backgroundView->accessibilityIdentifier = "backgroundView";
    m_backgroundView->setFrame({ 0, 0, w, h });
    view()->insertSubview(m_backgroundView, 0);

    auto scroll = ui::make<ui::KeyboardAvoidingScrollView>(Rect { 0, 0, w, h });
    scroll->setBackgroundColor(Color::clear());
    scroll->showsVerticalScrollIndicator = false;
    scroll->showsHorizontalScrollIndicator = false;
    m_scrollView = scroll;
    m_scrollView->accessibilityIdentifier = "scrollView";
    view()->addSubview(m_scrollView);

    m_applicationBtn = ui::Button::create();
    m_applicationBtn->accessibilityIdentifier = "applicationBtn";
    m_applicationBtn->setTitle(core::L("CP_GIVETRIAL"));
    m_applicationBtn->titleLabel()->font = ui::Font::system(14);
    m_applicationBtn->setTitleColor(Color::rgb(0, 201, 33));
    m_applicationBtn->onTouchUpInside = ui::weakly(me, &CPLoginViewController::applicationBtnClick);

    m_serviceView = ui::make<ui::View>();
    m_serviceView->accessibilityIdentifier = "serviceView";

    m_checkBtn = ui::Button::create();
    m_checkBtn->accessibilityIdentifier = "checkBtn";
    m_checkBtn->setImage(ui::Image::named("dxk"));
    m_checkBtn->setImage(ui::Image::named("dxk_p"), ui::StateSelected);
    m_checkBtn->setSelected(m_isAgree);
    m_checkBtn->onTouchUpInside = ui::weakly(me, &CPLoginViewController::checkClick);

    m_agreeLabel = ui::make<ui::Label>();
    m_agreeLabel->accessibilityIdentifier = "agreeLabel";
    m_agreeLabel->setText(core::L("CP_IAGREE"));
    m_agreeLabel->textColor = Color::white();
    m_agreeLabel->font = ui::Font::system(14);

    m_serviceBtn = ui::Button::create();
    m_serviceBtn->accessibilityIdentifier = "serviceBtn";
    m_serviceBtn->setTitle(core::L("CP_TITILE_SERVICE"));
    m_serviceBtn->setTitleColor(Color::rgb(0, 255, 0));
    m_serviceBtn->titleLabel()->font = ui::Font::system(14);
    m_serviceBtn->contentHorizontalAlignment = ui::ContentHorizontalAlignment::Left;
    m_serviceBtn->onTouchUpInside = ui::weakly(me, &CPLoginViewController::serviceBtnClick);

    m_loginBtnV = ui::make<ui::View>();
    m_loginBtnV->accessibilityIdentifier = "loginBtnV";
    m_loginBtnV->layer().cornerRadius = 6;
    m_loginBtnV->setClipsToBounds(true);

    m_loginBtn = ui::Button::create();
    m_loginBtn->accessibilityIdentifier = "loginBtn";
    m_loginBtn->setTitle(core::L("CP_BTN_LOGIN"));
    m_loginBtn->setTitleColor(Color::white());
    m_loginBtn->setBackgroundColor(Color::rgb(0, 201, 69));
    m_loginBtn->onTouchUpInside = ui::weakly(me, &CPLoginViewController::loginBtnClick);

    m_logoView = ui::make<ui::ImageView>(ui::Image::named("logo"));
    m_logoView->accessibilityIdentifier = "logoView";

    m_scrollView->addSubview(m_applicationBtn);
    m_scrollView->addSubview(m_serviceView);
    m_serviceView->addSubview(m_checkBtn);
    m_serviceView->addSubview(m_agreeLabel);
    m_serviceView->addSubview(m_serviceBtn);
    m_scrollView->addSubview(m_loginBtnV);
    m_loginBtnV->addSubview(m_loginBtn);
    m_scrollView->addSubview(m_logoView);
    setFrame();
}

void CPLoginViewController::setFrame()
{
    auto size = device::Environment::current().screenSize();
    double w = size.width, h = size.height;
    m_applicationBtn->setFrame({ w / 2 - 50, h - 70, 100, 40 });
    double rowX = w == 320 ? w / 7 + 4 : w / 5;
    double rowWidth = w == 320 ? w * 5 / 7 - 8 : w * 3 / 5;
    m_serviceView->setFrame({ rowX, m_applicationBtn->y() - 50 - 44, rowWidth, 44 });
    m_checkBtn->setFrame({ 0, 8, 18, 18 });
    m_agreeLabel->setFrame({ m_checkBtn->maxX() + 9, 4, 60, 26 });
    m_serviceBtn->setFrame({ m_agreeLabel->maxX(), 2, rowWidth - 40, 30 });
    m_loginBtnV->setFrame({ w / 7, m_serviceView->y() - 64, w * 5 / 7, 44 });
    m_loginBtn->setFrame(m_loginBtnV->bounds());
    auto logo = m_logoView->image() ? m_logoView->image()->size() : ui::Size {};
    double logoTop = h > 568 ? 100 : m_loginBtnV->y() - h / 6 - logo.width;
    m_logoView->setFrame({ (w - logo.width) / 2, logoTop, logo.width, logo.height });
}

void CPLoginViewController::viewDidAppear(bool animated)
{
    CPBaseViewController::viewDidAppear(animated);
    if (isShow) {
        showToast(core::L("CP_REPEATLOGIN"));
        isShow = false;
    }
}

void CPLoginViewController::loginBtnClick()
{
    if (!m_isAgree) {
        showToast(core::L("CP_SERVICE_ISAGREE"));
        return;
    }
    m_scrollView->setHidden(true);
    test(FrontStyle::Login);
}

void CPLoginViewController::checkClick()
{
    m_isAgree = !m_isAgree;
    m_checkBtn->setSelected(m_isAgree);
}

void CPLoginViewController::serviceBtnClick()
{
    auto page = std::make_shared<CPRegistrationController>();
    page->setBtnIndex(1);
    presentViewController(page, true);
}

void CPLoginViewController::applicationBtnClick()
{
    // Presented modally (after a refused repeated login) the screen has no stack to push on.
    if (auto nav = navigationController())
        nav->pushViewController(std::make_shared<AboutUsViewController>(), true);
}

std::shared_ptr<FrontView> CPLoginViewController::card(int style) const
{
    if (style < 0 || style >= int(m_cards.size()))
        return nullptr;
    return m_cards[size_t(style)];
}

// ---- cards ----------------------------------------------------------------------------------

void CPLoginViewController::test(int style)
{
    m_tag = style;
    std::optional<std::string> str;
    if (style == FrontStyle::FirstCode)
        str = m_registerPhone;
    else if (style == FrontStyle::NewPwd || style == FrontStyle::SecondCode)
        str = m_textStr;
    else if (style == FrontStyle::NameBad)
        str = m_errorString;
    auto card = FrontView::initWithStyle(style, str);
    card->delegate = std::static_pointer_cast<FrontViewDelegate>(self());
    if (style == FrontStyle::FirstCode) {
        card->tempRegisterPhone = m_registerPhone;
        card->tempRegisterPwd = m_registerPsw;
    } else if (style == FrontStyle::SecondCode) {
        card->tempForgetPhone = m_resetPhone;
        card->tempForgetPwd = m_resetPsw;
    }
    m_cards[size_t(style)] = card;
    ui::PopupOptions options;
    options.showType = ui::PopupShowType::DropIn;
    options.dismissType = ui::PopupDismissType::DropOut;
    ui::PopupPresenter::shared().present(card, options, ui::weakly(self(), &CPLoginViewController::backgroundTapped), view());
}

void CPLoginViewController::backgroundTapped()
{
    // A tap beside the card only hides the keyboard; the card stays.
    for (int style : { FrontStyle::Regist, FrontStyle::FirstCode, FrontStyle::NameCode, FrontStyle::Birth,
                       FrontStyle::Login, FrontStyle::NewPwd, FrontStyle::SecondCode }) {
        if (auto c = m_cards[size_t(style)])
            c->endEditing(true);
    }
}

void CPLoginViewController::closeWaiting(int style)
{
    if (auto c = m_cards[size_t(style)])
        c->closeWaitingBox();
}

void CPLoginViewController::goCPLogin()
{
    if (ui::PopupPresenter::shared().isShowing())
        ui::PopupPresenter::shared().dismiss(true);
    m_scrollView->setHidden(false);
}

void CPLoginViewController::goWelcomeView() { test(FrontStyle::Welcome); }

void CPLoginViewController::goToRegistV()
{
    m_scrollView->setHidden(true);
    test(FrontStyle::Regist);
}

void CPLoginViewController::goPhoneView()
{
    m_scrollView->setHidden(true);
    test(FrontStyle::Regist);
}

void CPLoginViewController::goCodeView1() { test(FrontStyle::FirstCode); }

void CPLoginViewController::goCodeView2(const std::string& userCode)
{
    m_textStr = userCode;
    test(FrontStyle::SecondCode);
}

void CPLoginViewController::goNewPwdView(const std::string& userCode)
{
    m_textStr = userCode;
    test(FrontStyle::NewPwd);
}

void CPLoginViewController::goNameView() { test(FrontStyle::NameCode); }
void CPLoginViewController::goBirthView() { test(FrontStyle::Birth); }
void CPLoginViewController::goInputNum() { test(FrontStyle::Login); }
void CPLoginViewController::goRegistBadView() { test(FrontStyle::RegisterBad); }
void CPLoginViewController::goCodeBadView() { test(FrontStyle::CodeBad); }

void CPLoginViewController::goNameBadViewWithError(const std::string& error)
{
    m_errorString = error;
    test(FrontStyle::NameBad);
}

void CPLoginViewController::goBirthNilView() { test(FrontStyle::BirthNil); }
void CPLoginViewController::goBirthBadView() { test(FrontStyle::BirthBad); }
void CPLoginViewController::goNumNilView() { test(FrontStyle::NumNil); }
void CPLoginViewController::goNumBadView() { test(FrontStyle::NumBad); }
void CPLoginViewController::goResetPwdBadView() { test(FrontStyle::ResetPwdBad); }
void CPLoginViewController::goCodeBad2View() { test(FrontStyle::CodeBad2); }

void CPLoginViewController::goHome()
{
    if (auto app = AppDelegate::shared())
        app->goToHomeView();
}

// ---- login ----------------------------------------------------------------------------------

void CPLoginViewController::userLoginWithUserName(const std::string& userName, const std::string& psw)
{
    if (userName.empty() || psw.empty())
        return;
    m_loginUserName = userName;
    m_loginPsw = psw;
    auto me = self();
    CPHttpManager::loginWithUserName(userName, psw, "",
        ui::weakly(me, [](CPLoginViewController& s, const core::Value& reply) {
            s.closeWaiting(FrontStyle::Login);
            auto card = s.m_cards[FrontStyle::Login];
            auto model = ModelMapper::map<UserInfo>(reply);
            if (!model)
                return;
            if (model->state == -1) {
                if (card)
                    card->showPromptBox(model->info);
                return;
            }
            if (model->state != 1)
                return;
            if (model->user_role == kRoleTeacher || model->user_role == kRoleAdministrator) {
                if (card)
                    card->showPromptBox(model->user_role == kRoleTeacher ? kTeacherRefused : kAdministratorRefused);
                return;
            }
            // The post-login requests send the session token of the stored record, so it goes first.
            LoginUserInfo::store(reply);
            UserLogonSuccess(std::static_pointer_cast<CPLoginViewController>(s.shared_from_this()));
            LoginCredentials::setUserName(s.m_loginUserName);
            if (!LoginCredentials::setPassword(s.m_loginPsw))
                core::log::warning("login", "the keychain did not keep the password");
            std::string singleKey = model->user_singlekey;
            LoginCredentials::setMessagingAccount(singleKey);
            core::NotificationCenter::defaultCenter().post(kLoginSuccessNotification, nullptr,
                core::Value { { "emuserid", singleKey }, { "empwd", singleKey } });
        }),
        ui::weakly(me, [](CPLoginViewController& s, const net::HttpError&) {
            s.showToast(core::L("CP_DATAEXCEPTION"));
            s.closeWaiting(FrontStyle::Login);
        }));
}

void CPLoginViewController::UserLogonSuccess(std::weak_ptr<CPLoginViewController> screen)
{
    std::string day = today();
    auto toast = [screen](const std::string& text) {
        if (auto s = screen.lock())
            s->showToast(text);
    };
    CPHttpManager::watchUserDetailInfoWithUserpk(LoginUserInfo::text("pk_user"), "",
        [toast](const core::Value& reply) {
            long long state = core::intAt(reply, "state");
            if (state == 1) {
                const auto* detail = core::member(reply, "detail");
                if (detail && detail->is_object())
                    LoginUserDetail::store(*detail);
            } else if (state == -1) {
                toast(core::textAt(reply, "info"));
            }
        },
        [toast](const net::HttpError&) { toast(core::L("CP_DATAEXCEPTION")); });

    if (core::UserDefaults::standard().stringForKey(kTodayRecordKey).value_or("") == day)
        return;
    CPHttpManager::getUserSourceSignListWithDate(day, "",
        [toast](const core::Value& reply) {
            long long state = core::intAt(reply, "state");
            if (state == -1) {
                toast(core::textAt(reply, "info"));
                return;
            }
            if (state != 1)
                return;
            const auto* list = core::member(reply, "sign_record_list");
            if (!list || !list->is_array() || list->empty())
                return;
            // The day counts as downloaded only when every record is in the store; otherwise the
            // next login asks again.
            bool allStored = true;
            for (const auto& row : *list)
                allStored = storeSignRecord(row) && allStored;
            if (allStored)
                core::UserDefaults::standard().setString(today(), kTodayRecordKey);
        },
        [toast](const net::HttpError&) { toast(core::L("CP_DATAEXCEPTION")); });
}

// ---- SMS codes and registration -------------------------------------------------------------

void CPLoginViewController::userGetSMSCodeWithName(const std::string& phone, const std::string& psw, const std::string& smsType)
{
    if (phone.empty() || psw.empty() || smsType.empty())
        return;
    m_registerPsw = m_resetPsw = psw;
    m_registerPhone = m_resetPhone = phone;
    auto me = self();
    CPHttpManager::sendSmsWithType(smsType, phone,
        ui::weakly(me, [](CPLoginViewController& s, const core::Value& reply) {
            s.closeWaiting(FrontStyle::Regist);
            std::string info = core::textAt(reply, "info");
            if (core::intAt(reply, "state") == 1)
                s.showToast(info);
            if (auto c = s.m_cards[FrontStyle::Regist])
                c->showPromptBox(info);
        }),
        ui::weakly(me, [](CPLoginViewController& s, const net::HttpError&) {
            s.showToast(core::L("CP_DATAEXCEPTION"));
            s.closeWaiting(FrontStyle::Regist);
        }));
}

void CPLoginViewController::userSaveSMSCode(const std::string& code)
{
    if (code.empty())
        return;
    m_registerSMSCode = code;
    showLoading();
    auto me = self();
    CPHttpManager::verifySmsWithType(kRegistrationSmsType, m_registerPhone, code,
        ui::weakly(me, [](CPLoginViewController& s, const core::Value& reply) {
            s.hideLoading();
            s.closeWaiting(FrontStyle::FirstCode);
            if (core::intAt(reply, "state") == 1)
                s.goWelcomeView();
            if (auto c = s.m_cards[FrontStyle::FirstCode])
                c->showPromptBox(core::textAt(reply, "info"));
        }),
        ui::weakly(me, [](CPLoginViewController& s, const net::HttpError&) {
            s.hideLoading();
            s.showToast(core::L("CP_DATAEXCEPTION"));
            s.closeWaiting(FrontStyle::FirstCode);
        }));
}

void CPLoginViewController::userSaveName(const std::string& name, const std::string& sex)
{
    size_t units = gfx::utf16Length(name);
    if (units < 1 || units > kMaxNameUnits || sex.empty())
        return;
    m_registerName = name;
    m_registerSex = sex;
}

void CPLoginViewController::userSaveBirthday(const std::string& birthday, const std::string& role)
{
    if (birthday.empty() || role.empty())
        return;
    m_registerBirthday = birthday;
    m_registerRole = role;
    auto me = self();
    CPHttpManager::registerUserWithUserCode(m_registerPhone, m_registerPsw, m_registerName, m_registerRole, m_registerSex,
        m_registerBirthday, m_registerSMSCode,
        ui::weakly(me, [](CPLoginViewController& s, const core::Value& reply) {
            s.closeWaiting(FrontStyle::Birth);
            long long state = core::intAt(reply, "state");
            if (state == 1) {
                s.goCPLogin();
            } else if (state == -1) {
                if (auto c = s.m_cards[FrontStyle::Birth])
                    c->showPromptBox(core::textAt(reply, "info"));
            }
        }),
        ui::weakly(me, [](CPLoginViewController& s, const net::HttpError&) {
            s.showToast(core::L("CP_DATAEXCEPTION"));
            s.closeWaiting(FrontStyle::Birth);
        }));
}

// ---- forgotten password ---------------------------------------------------------------------

void CPLoginViewController::userResetPswWithPhone(const std::string& userCode, const std::string& newPsw)
{
    if (userCode.empty() || newPsw.empty())
        return;
    m_resetPhone = userCode;
    m_resetPsw = newPsw;
    auto me = self();
    CPHttpManager::CheckUserAndSendSmsWithUserCode(userCode,
        ui::weakly(me, [](CPLoginViewController& s, const core::Value& reply) {
            s.closeWaiting(FrontStyle::NewPwd);
            long long state = core::intAt(reply, "state");
            if (state == 1) {
                s.goCodeView2(s.m_textStr);
            } else if (state == -1) {
                if (auto c = s.m_cards[FrontStyle::NewPwd])
                    c->showPromptBox(core::textAt(reply, "info"));
            }
        }),
        ui::weakly(me, [](CPLoginViewController& s, const net::HttpError&) {
            s.showToast(core::L("CP_DATAEXCEPTION"));
            s.closeWaiting(FrontStyle::NewPwd);
        }));
}

void CPLoginViewController::userResetPswWithSMSCode(const std::string& code)
{
    if (code.empty())
        return;
    auto me = self();
    CPHttpManager::ForgetPassWordWithUserCode(m_resetPhone, m_resetPsw, code,
        ui::weakly(me, [](CPLoginViewController& s, const core::Value& reply) {
            s.closeWaiting(FrontStyle::SecondCode);
            long long state = core::intAt(reply, "state");
            if (state == 1) {
                s.showToast(core::L("CP_PWDRESET_SUCCESS"));
                s.goCPLogin();
            } else if (state == -1) {
                if (auto c = s.m_cards[FrontStyle::SecondCode])
                    c->showPromptBox(core::textAt(reply, "info"));
            }
        }),
        ui::weakly(me, [](CPLoginViewController& s, const net::HttpError&) {
            s.showToast(core::L("CP_DATAEXCEPTION"));
            s.closeWaiting(FrontStyle::SecondCode);
        }));
}

void CPLoginViewController::userForgetPswWithPhone(const std::string&, const std::string&) { }
void CPLoginViewController::userForgetPswWithSMSCode(const std::string&) { }

} // namespace kestro
