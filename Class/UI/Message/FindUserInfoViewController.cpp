/*
 * Builds the card from userInfo: its friend flag picks the footer button once, when the view
 * loads, and the single row is filled whenever the table asks for it. A tap runs addFriend, which
 * hands the request to InvitationManager and gets the outcome back in requestAnswered. These two
 * share m_sending and m_sent, which block a second request. userInfo must be in place before the
 * view loads, because the footer is not rebuilt later.
 */
#include "UI/Message/FindUserInfoViewController.h"

#include "App/ScreenRegistry.h"
#include "Service/LoginUserInfo.h"
#include "Widget/MineCells.h"
#include "Platform/Core/Dates.h"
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
    // The type check lets whole numbers and texts through, so 1 and "1" count alike while true
    // gives "". Texts are not checked further, which is why the caller compares with both "1" and
    // "0".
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
    // With any other flag the footer keeps its height but stays blank, and m_footerButton stays
    // null; later code tests for that.
    if (friends == "1" || friends == "0") {
        m_footerButton = ui::Button::create();
        // 70 points stay free on both sides: on a 375 wide screen the button is 235 wide and ends
        // at 305.
        m_footerButton->setFrame({ 70, 60, width - 140, 40 });
        m_footerButton->titleLabel()->font = ui::Font::system(14);
        m_footerButton->setTitleColor(ui::Color::white());
        m_footerButton->layer().cornerRadius = 4;
        m_footerButton->setClipsToBounds(true);
        // The friend variant gets no touch handler, so it is only a label in the shape of a
        // button.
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
    // Without an id there is nobody to ask, so this takes the same path as a failed request. The
    // empty date is harmless, since only NotYetKnown reads it.
    if (easid.empty())
        return requestAnswered(InvitationManager::FriendRequest::NotSent, {});
    std::string ownName = LoginUserInfo::text("user_name");
    std::string message = core::LF("CP_V_REQUESTADDFRIEND", { ownName });
    // Set before the request goes out, so that even an answer delivered at once finds the flag set
    // and its reset is not overwritten.
    m_sending = true;
    if (m_footerButton)
        m_footerButton->setEnabled(false);
    // The manager settles a request whose answer was lost, and keeps what is not known of it.
    InvitationManager::sharedInstance().requestFriend(easid, message, im::Client::shared().currentUsername(),
        ui::weakly(*this, &FindUserInfoViewController::requestAnswered));
}

void FindUserInfoViewController::requestAnswered(InvitationManager::FriendRequest outcome, core::Date knownAt)
{
    using Outcome = InvitationManager::FriendRequest;
    m_sending = false;
    if (outcome != Outcome::Sent) {
        // Nothing was sent, or it is not known whether it was (and when it will be): say so and keep
        // the card, so the user can try again (a retry looks first).
        if (m_footerButton)
            m_footerButton->setEnabled(true);
        // Only this outcome uses knownAt, shown as hours and minutes such as 14:05. NotKnown gets
        // the "unsure" text and what remains, NotSent included, the "fail" text.
        if (outcome == Outcome::NotYetKnown)
            showToast(core::LF("CP_FRIENDAPPLY_PENDING", { core::DateFormatter::format(knownAt, "HH:mm") }));
        else
            showToast(core::L(outcome == Outcome::NotKnown ? "CP_FRIENDAPPLY_UNSURE" : "CP_FRIENDAPPLY_FAIL"));
        return;
    }
    // Nothing clears this flag or enables the button again, so one sent request is final for this
    // controller.
    m_sent = true;
    showToast(core::L("CP_FRIENDAPPLY_HADSEND"));
    core::dispatch::after(kCloseDelay, ui::weakly(*this, [](FindUserInfoViewController& s) {
        // During the 1.2 s delay the user may have left the card or opened another screen. Popping
        // only while this card is on top keeps the timer from closing a different one.
        if (auto* nav = s.navigationController(); nav && nav->topViewController().get() == &s)
            nav->popViewController(true);
    }));
}

ui::TableViewCellPtr FindUserInfoViewController::tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath&)
{
    auto cell = std::dynamic_pointer_cast<MineCell1>(table.dequeueReusableCellWithIdentifier("MineCell1"));
    // The cast gives null both when the table has no cell to reuse and when it is of another type;
    // either way a new one is made.
    if (!cell)
        cell = std::make_shared<MineCell1>();
    cell->configCell(userInfo);
    cell->rightArrowBtn->setHidden(true);
    // A missing or different value falls to the second picture, as only this exact text counts as
    // male.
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
