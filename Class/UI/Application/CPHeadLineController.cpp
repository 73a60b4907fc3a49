/*
 * Carries the daily headline from the check to the page. A caller asks shouldAskToday first and
 * then requestUserHeadMessageInfo, which fills a new screen with text, author and picture address
 * before pushing it. viewDidLoad builds the views and writes the day stamp that shouldAskToday
 * compares; viewWillAppear then copies the stored strings into the views. The stamp is written
 * here only when the page loads, so a reply without a headline leaves the day open and a later
 * check asks again.
 */
#include "Class/UI/Application/CPHeadLineController.h"

#include "Class/App/ScreenRegistry.h"

#include "Class/Service/CPHttpManager.h"
#include "Class/Service/HeadlineDayStamp.h"
#include "Class/UI/Application/AppResourceName.h"

#include "Platform/Core/Clock.h"
#include "Platform/Core/Dates.h"
#include "Platform/Core/Localization.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/NavigationController.h"

namespace kestro {
namespace {
// Both the writing of the stamp and the comparison use this text, so they share one format; if the
// two differed, each check would take the stamp for another day.
std::string headlineToday()
{
    return core::DateFormatter("yyyy-MM-dd").string(core::Date::now());
}
} // namespace

bool CPHeadLineController::shouldAskToday()
{
    auto day = HeadlineDayStamp::time();
    // No stamp counts as not shown yet. The test is for equality, not order, so a stamp from a
    // later day, left after the clock was set back, also asks again.
    return !day || *day != headlineToday();
}

void CPHeadLineController::requestUserHeadMessageInfo(CPBaseViewController& tab)
{
    tab.request<CPBaseViewController>([](auto done) { CPHttpManager::getUserHeadMessageInfo(done); },
        { .ok = [](CPBaseViewController& s, const Reply& reply) {
            // A missing head_message becomes an empty object; a value of another type, such as
            // null or a list, ends below before its fields are read.
            auto head = reply.json().value("head_message", core::Value::object());
            if (!head.is_object())
                return;
            std::string content = core::textAt(head, "head_content");
            if (content.empty())
                return;
            // The reply can arrive when the tab is no longer on a navigation stack, and then there
            // is nowhere to push.
            auto* nav = s.navigationController();
            if (!nav)
                return;
            auto screen = std::make_shared<CPHeadLineController>();
            screen->hidesBottomBarWhenPushed = true;
            screen->setContent(content);
            screen->setUser(core::textAt(head, "head_user"));
            screen->setHeader(core::textAt(head, "head_user_pic"));
            nav->pushViewController(screen, true);
        } },
        { .toastSuccess = true });
}

void CPHeadLineController::viewDidLoad()
{
    CPBaseViewController::viewDidLoad();
    double width = screenWidth();
    double height = screenHeight();
    hideNavigationBar();
    view()->setBackgroundColor(ui::Color::rgb(46, 46, 46));
    // Opening the screen is what counts as having shown today's headline.
    HeadlineDayStamp::setTime(headlineToday());

    m_closeBtn = ui::Button::create();
    m_closeBtn->setFrame({ width - 50, 30, 30, 30 });
    m_closeBtn->setTitle("✕");
    m_closeBtn->setTitleColor(ui::Color::white());
    m_closeBtn->accessibilityIdentifier = "closeBtn";
    m_closeBtn->onTouchUpInside = ui::weakly(*this, &CPHeadLineController::closeBtnClick);
    view()->addSubview(m_closeBtn);

    m_titleL = std::make_shared<ui::Label>(ui::Rect { 20, 70, width - 40, 24 });
    m_titleL->font = ui::Font::boldSystem(20);
    m_titleL->textColor = ui::Color::white();
    m_titleL->textAlignment = ui::TextAlignment::Center;
    m_titleL->setText(core::L("CP_HEADLINE"));
    view()->addSubview(m_titleL);

    m_headImageView = std::make_shared<ui::ImageView>(ui::Rect { (width - 80) / 2, 120, 80, 80 });
    m_headImageView->setClipsToBounds(true);
    // Half of the 80-point side turns the square into a circle; the clipping set above is what
    // cuts the picture to it.
    m_headImageView->layer().cornerRadius = 40;
    view()->addSubview(m_headImageView);

    m_nameL = std::make_shared<ui::Label>(ui::Rect { 20, 210, width - 40, 20 });
    m_nameL->font = ui::Font::system(15);
    m_nameL->textColor = ui::Color::rgb(220, 220, 220);
    m_nameL->textAlignment = ui::TextAlignment::Center;
    view()->addSubview(m_nameL);

    // The text gets the room between y = 245 and 110 points above the bottom edge, but at least
    // 100: a height of 667 gives 667 - 245 - 110 = 312, and below 455 the minimum applies.
    m_contentTextView = std::make_shared<ui::TextView>(ui::Rect { 30, 245, width - 60, std::max(100.0, height - 245 - 110) });
    m_contentTextView->editable = false;
    m_contentTextView->font = ui::Font::system(17);
    m_contentTextView->textColor = ui::Color::white();
    m_contentTextView->setBackgroundColor(ui::Color::clear());
    view()->addSubview(m_contentTextView);

    m_upvokeBtn = ui::Button::create();
    m_upvokeBtn->setFrame({ (width - 60) / 2, height - 90, 60, 40 });
    m_upvokeBtn->setImage(ui::Image::named("headline_like"));
    m_upvokeBtn->accessibilityIdentifier = "upvokeBtn";
    m_upvokeBtn->onTouchUpInside = ui::weakly(*this, &CPHeadLineController::upvokeBtnClick);
    view()->addSubview(m_upvokeBtn);
}

void CPHeadLineController::viewWillAppear(bool animated)
{
    CPBaseViewController::viewWillAppear(animated);
    m_contentTextView->setText(m_content);
    m_nameL->setText(m_user);
    if (isWebAddress(m_header))
        m_headImageView->setImageWithURL(m_header, ui::Image::named("mrtx_b"));
    else
        m_headImageView->setImage(ui::Image::named("mrtx_b"));
}

void CPHeadLineController::layoutNavigationBar()
{
    navBackgroundView()->setHidden(true);
}

void CPHeadLineController::clickLeftBarButton()
{
    closeBtnClick();
}

void CPHeadLineController::closeBtnClick()
{
    if (auto* nav = navigationController())
        nav->popViewController(true);
}

KESTRO_REGISTER_SCREEN(CPHeadLineController)

} // namespace kestro
