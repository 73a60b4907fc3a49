#include "UI/Message/FindUserInfoViewController.h"

#include "App/ScreenRegistry.h"
#include "Service/LoginUserInfo.h"
#include "Widget/MineCells.h"
#include "Platform/Core/Dispatch.h"
#include "Platform/Core/Localization.h"
#include "Platform/Services/IM/Client.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/NavigationController.h"

#include <algorithm>

namespace kestro {

namespace {
// "1" or "0" of a number or a text; anything else (also a missing value) gives "".
std::string flagText(const core::Value& user, const char* key)
{
    const core::Value* v = core::member(user, key);
    if (!v)
        return "";
    if (v->is_number_integer() || v->is_string())
        return core::textAt(user, key);
    return "";
}
} // namespace

FindUserInfoViewController::FindUserInfoViewController()
{
    hidesBottomBarWhenPushed = true;
}

void FindUserInfoViewController::viewDidLoad()
{
    CPBaseTableViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::white());
    tableView()->setBackgroundColor(ui::Color::white());
    tableView()->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);

    double width = screenWidth();
    m_footer = std::make_shared<ui::View>(ui::Rect { 0, 0, width, kFooterHeight });
    m_footer->setBackgroundColor(ui::Color::white());
    std::string friends = userInfo.is_object() ? flagText(userInfo, "is_friends") : "";
    if (friends == "1" || friends == "0") {
        m_footerButton = ui::Button::create();
        m_footerButton->setFrame({ 70, 60, width - 140, 40 });
        m_footerButton->titleLabel()->font = ui::Font::system(14);
        m_footerButton->setTitleColor(ui::Color::white());
        m_footerButton->layer().cornerRadius = 4;
        m_footerButton->setClipsToBounds(true);
        if (friends == "1") {
            m_footerButton->setBackgroundColor(ui::Color::rgb(100, 34, 210));
            m_footerButton->setTitle(core::L("CP_HASFRIEND"));
        } else {
            m_footerButton->setBackgroundColor(ui::Color::rgb(0, 200, 69));
            m_footerButton->setTitle(core::L("CP_ADDTO_ADDRESS"));
            m_footerButton->accessibilityIdentifier = "addFriendButton";
            m_footerButton->onTouchUpInside = ui::weakly(*this, &FindUserInfoViewController::addFriend);
        }
        m_footer->addSubview(m_footerButton);
    }
}

void FindUserInfoViewController::layoutNavigationBar()
{
    titleLabel()->setText(core::L("CP_ADDFRIEND"));
    showBackButton();
    navBackgroundView()->setHidden(false);
}

void FindUserInfoViewController::addFriend()
{
    // One request per card: the button is inert while the request is out, and once it went.
    if (m_sending || m_sent)
        return;
    std::string easid = core::textAt(userInfo, "easid");
    if (easid.empty())
        return requestAnswered(im::Error { im::kErrorGeneral, "no account" });
    std::string ownName = LoginUserInfo::text("user_name");
    std::string message = core::LF("CP_V_REQUESTADDFRIEND", { ownName });
    m_sending = true;
    if (m_footerButton)
        m_footerButton->setEnabled(false);
    // Whether the last request reached the relay is not known: it is looked for before another goes.
    if (m_unsure) {
        m_unsure = false;
        return lookForRequest(easid, message, true);
    }
    sendRequest(easid, message);
}

void FindUserInfoViewController::sendRequest(const std::string& easid, const std::string& message)
{
    im::Client::shared().asyncAddBuddy(easid, message, ui::weakly(*this, [easid, message](FindUserInfoViewController& s, const im::OptionalError& error) {
        // The request went out and its answer was lost: the relay may hold it, and the other phone
        // may have it already.
        if (error && error->answerLost)
            return s.lookForRequest(easid, message, false);
        s.requestAnswered(error);
    }));
}

void FindUserInfoViewController::lookForRequest(const std::string& easid, const std::string& message, bool sendIfNotThere)
{
    im::Client::shared().asyncFetchSentBuddyRequests(ui::weakly(*this,
        [easid, message, sendIfNotThere](FindUserInfoViewController& s, const std::vector<std::string>& waiting, const im::OptionalError& error) {
            if (error) {
                s.m_sending = false;
                s.m_unsure = true;
                if (s.m_footerButton)
                    s.m_footerButton->setEnabled(true);
                s.showToast(core::L("CP_FRIENDAPPLY_UNSURE"));
                return;
            }
            if (std::find(waiting.begin(), waiting.end(), easid) != waiting.end())
                return s.requestAnswered(std::nullopt);
            if (sendIfNotThere)
                return s.sendRequest(easid, message);
            s.requestAnswered(im::makeError(im::kErrorServerNotReachable, "the request did not reach the messaging service"));
        }));
}

void FindUserInfoViewController::requestAnswered(const im::OptionalError& error)
{
    m_sending = false;
    if (error) {
        // Nothing was sent: say so and keep the card, so the user can try again.
        if (m_footerButton)
            m_footerButton->setEnabled(true);
        showToast(core::L("CP_FRIENDAPPLY_FAIL"));
        return;
    }
    m_sent = true;
    showToast(core::L("CP_FRIENDAPPLY_HADSEND"));
    core::dispatch::after(kCloseDelay, ui::weakly(*this, [](FindUserInfoViewController& s) {
        if (auto* nav = s.navigationController(); nav && nav->topViewController().get() == &s)
            nav->popViewController(true);
    }));
}

ui::TableViewCellPtr FindUserInfoViewController::tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath&)
{
    auto cell = std::dynamic_pointer_cast<MineCell1>(table.dequeueReusableCellWithIdentifier("MineCell1"));
    if (!cell)
        cell = std::make_shared<MineCell1>();
    cell->configCell(userInfo);
    cell->rightArrowBtn->setHidden(true);
    bool male = core::textAt(userInfo, "sex") == "男";
    cell->littleCircleV->setImage(gfx::Image::named(male ? "nan_p" : "nv_1"));
    return cell;
}

std::shared_ptr<ui::View> FindUserInfoViewController::tableViewViewForFooterInSection(ui::TableView&, int)
{
    return m_footer;
}

void FindUserInfoViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath)
{
    table.deselectRowAtIndexPath(indexPath, true);
}

KESTRO_REGISTER_SCREEN(FindUserInfoViewController)

} // namespace kestro
