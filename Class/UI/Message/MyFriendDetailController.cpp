/*
 * Shows another user's profile as a table of five sections and runs the server requests behind it.
 * viewDidLoad asks for the profile; the reply fills m_detailInfo, may switch on the delete button
 * and asks for the medals, whose reply fills m_userMedalArray. Both replies reload the table,
 * whose cells read these two values. Deleting goes from the bar button through an alert to a
 * request, and m_deleting holds off a second one meanwhile. The opener has to set userPK or
 * userImId before the view loads, or no profile is asked for.
 */
#include "UI/Message/MyFriendDetailController.h"

#include "App/ScreenRegistry.h"
#include "Service/CPHttpManager.h"
#include "Service/UserModels.h"
#include "UI/Message/ChatViewController.h"
#include "Widget/MineCells.h"
#include "Platform/Core/Dispatch.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/Device/Environment.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/NavigationController.h"

namespace kestro {

SingleBtnCell::SingleBtnCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
    setBackgroundColor(ui::Color::white());
    selectionStyle = ui::TableViewCellSelectionStyle::None;
    double width = device::Environment::current().screenSize().width;
    m_button = ui::Button::create();
    // Taking off 154, twice the left inset of 77, leaves equal margins: on a screen 320 wide the
    // button is 166 wide.
    m_button->setFrame({ 77, 30, width - 154, 40 });
    m_button->setBackgroundColor(ui::Color::rgb(0, 201, 33));
    m_button->setTitle(core::L("CP_SENDMES"));
    m_button->setTitleColor(ui::Color::white());
    m_button->titleLabel()->font = ui::Font::system(14);
    m_button->accessibilityIdentifier = "sendMessageButton";
    // The cell owns the button, so the handler keeps a plain pointer; a shared one would form a
    // cycle. onTap is looked up at the tap, so a handler assigned later, as on reuse, is the one
    // that runs.
    m_button->onTouchUpInside = [this] {
        if (onTap)
            onTap();
    };
    contentView()->addSubview(m_button);
}

MyFriendDetailController::MyFriendDetailController()
{
    hidesBottomBarWhenPushed = true;
}

void MyFriendDetailController::viewDidLoad()
{
    CPBaseTableViewController::viewDidLoad();
    tableView()->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    tableView()->reloadData();
    // Without either key the server would answer with the user's own profile: ask nothing.
    if (!userPK.empty() || !userImId.empty())
        requestUserDetailInfoWithUserPk(userPK, userImId);
}

void MyFriendDetailController::layoutNavigationBar()
{
    titleLabel()->setText(core::L("CP_TITLE_OTHERDETAIL"));
    showBackButton();
    rightBarButton()->setTitle(core::L("CP_DELETEFRIEND"));
    rightBarButton()->setFrame({ screenWidth() - 90, 22, 80, 40 });
    // Centred in its frame, the title keeps the bar's right margin instead of running to its edge.
    rightBarButton()->contentHorizontalAlignment = ui::ContentHorizontalAlignment::Center;
    rightBarButton()->setHidden(false);
    // Works the state out from the same three conditions that clickRightBarButton tests, so laying
    // out the bar again does not switch the button on during a deletion or before the profile is
    // in.
    rightBarButton()->setEnabled(m_hasDetail && !m_deleting && !core::textAt(m_detailInfo, "easid").empty());
    navBackgroundView()->setHidden(false);
}

void MyFriendDetailController::clickRightBarButton()
{
    // Without the profile there is no account to name; the button is off until then.
    if (!m_hasDetail || m_deleting || core::textAt(m_detailInfo, "easid").empty())
        return;
    // The member keeps the alert alive after this method returns. Confirming is its single other
    // button, so it is the one alertViewClickedButtonAtIndex compares with firstOtherButtonIndex.
    m_deleteAlert = std::make_shared<ui::AlertView>("", kDeleteMessage, core::L("CP_CANCLE"), std::vector<std::string> { core::L("CP_CONFIRMS") });
    m_deleteAlert->setDelegate(core::sharedFrom(*this));
    m_deleteAlert->show();
}

void MyFriendDetailController::alertViewClickedButtonAtIndex(ui::AlertView& alert, int index)
{
    // Any other index, cancelling included, changes nothing. The account comes from the loaded
    // profile and not from userImId, which may be empty when the screen was opened by userPK
    // alone.
    if (index == alert.firstOtherButtonIndex())
        requestUserUpdateFriendWithImId(core::textAt(m_detailInfo, "easid"), "1");
}

void MyFriendDetailController::requestUserDetailInfoWithUserPk(const std::string& userPk, const std::string& emId)
{
    // The keys are captured by value, so the call does not depend on the caller's strings.
    request<MyFriendDetailController>([userPk, emId](auto done) { CPHttpManager::watchUserDetailInfoWithUserpk(userPk, emId, done); },
        { .ok = [](MyFriendDetailController& s, const Reply& reply) {
            const core::Value* detail = core::member(reply.json(), "detail");
            // A reply without a detail object gives an empty profile, so the cells still have an
            // object to read. m_hasDetail becomes true even then, which is why the delete button
            // also depends on a non-empty easid.
            s.m_detailInfo = detail && detail->is_object() ? *detail : core::Value::object();
            s.m_hasDetail = true;
            s.rightBarButton()->setEnabled(!core::textAt(s.m_detailInfo, "easid").empty());
            // Medals are asked for after the profile has arrived, so when viewDidLoad sends no
            // profile request, none goes out for medals either.
            s.requestUserGetUesrMedalInfo(s.userPK);
            s.tableView()->reloadData();
        } });
}

void MyFriendDetailController::requestUserGetUesrMedalInfo(const std::string& userPk)
{
    request<MyFriendDetailController>([userPk](auto done) { CPHttpManager::GetUesrMedalInfo(userPk, done); },
        { .ok = [](MyFriendDetailController& s, const Reply& reply) {
            const core::Value* medals = core::member(reply.json(), "medal_list");
            // A missing or malformed list becomes an empty array, replacing the medals held
            // before, so the readers of m_userMedalArray are given an array in each case.
            s.m_userMedalArray = medals && medals->is_array() ? *medals : core::Value::array();
            s.tableView()->reloadData();
        } });
}

void MyFriendDetailController::requestUserUpdateFriendWithImId(const std::string& imId, const std::string& updateType)
{
    // This test has to come before m_deleting is set: returning after it would leave the button
    // off, with no reply to switch it on again.
    if (imId.empty())
        return;
    m_deleting = true;
    rightBarButton()->setEnabled(false);
    request<MyFriendDetailController>([imId, updateType](auto done) { CPHttpManager::updateUserFriendWithImId(imId, updateType, done); },
        { .ok = [](MyFriendDetailController& s, const Reply&) {
             // The screen closes half a second after success, and m_deleting stays true so that
             // the button remains off in between. The user may have gone back or opened a chat by
             // then, so the pop happens only while this screen is still on top; otherwise it would
             // close a different one.
             core::dispatch::after(kPopDelay, ui::weakly(s, [](MyFriendDetailController& screen) {
                 if (auto* nav = screen.navigationController(); nav && nav->topViewController().get() == &screen)
                     nav->popViewController(true);
             }));
         },
            .refused = [](MyFriendDetailController& s, const Reply&) {
                // A refusal and a failed call both end the attempt: clearing the flag and enabling
                // the button together lets the user try again, since clickRightBarButton tests the
                // flag too.
                s.m_deleting = false;
                s.rightBarButton()->setEnabled(true);
            },
            .failed = [](MyFriendDetailController& s, const Reply&) {
                s.m_deleting = false;
                s.rightBarButton()->setEnabled(true);
            } },
        // Whether the friend was deleted is told also when the student went back meanwhile.
        { .toastSuccess = true, .successText = core::L("CP_DELETE_SUCCESS"), .mustBeTold = true });
}

bool MyFriendDetailController::isMetalHightWithTag(int tag) const
{
    return MedalSlots::isLit(tag, m_userMedalArray);
}

void MyFriendDetailController::chatTo(const std::string& imId)
{
    auto chat = ChatViewController::initWithChatter(imId, false);
    std::string title = core::textAt(m_detailInfo, "user_name");
    chat->setTitle(title);
    chat->chatterTitle = title;
    chat->hidesBottomBarWhenPushed = true;
    if (auto* nav = navigationController())
        nav->pushViewController(chat, true);
}

// The section alone picks the kind of cell, except in section 3, where the row matters too. Each
// branch takes a cell from the table's reuse pool or makes one, then sets what may differ from the
// cell's last use.
ui::TableViewCellPtr MyFriendDetailController::tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath)
{
    double width = screenWidth();
    switch (indexPath.section) {
    case 0: {
        auto cell = std::dynamic_pointer_cast<MineCell1>(table.dequeueReusableCellWithIdentifier("MineCell1"));
        if (!cell)
            cell = std::make_shared<MineCell1>();
        // Until the profile is in, the cell is left unconfigured; the reload after the reply comes
        // through here again and fills it.
        if (m_hasDetail)
            cell->configCell(m_detailInfo);
        cell->rightArrowBtn->setHidden(true);
        // Anything other than the localized word for male, a missing value included, selects the
        // second picture.
        bool male = core::textAt(m_detailInfo, "sex") == core::L("CP_MALE");
        cell->littleCircleV->setImage(gfx::Image::named(male ? "nan_p" : "nv_1"));
        return cell;
    }
    case 1: {
        auto cell = std::dynamic_pointer_cast<MineCell2>(table.dequeueReusableCellWithIdentifier("MineCell2"));
        if (!cell)
            cell = std::make_shared<MineCell2>();
        std::string signature = core::textAt(m_detailInfo, "signature");
        if (signature.empty()) {
            cell->layoutSignature(core::L("CP_LAZY_NOTHING"));
            cell->signatureContent->textColor = ui::Color::rgb(85, 85, 85);
        } else {
            cell->configCell(m_detailInfo);
            // The colour is set in both branches because cells are reused: a real signature would
            // otherwise keep the lighter grey of the placeholder text.
            cell->signatureContent->textColor = ui::Color::rgb(51, 51, 51);
        }
        cell->showMedals(m_userMedalArray);
        return cell;
    }
    case 2: {
        auto cell = std::dynamic_pointer_cast<MineCell3>(table.dequeueReusableCellWithIdentifier("MineCell3"));
        if (!cell)
            cell = std::make_shared<MineCell3>();
        if (m_hasDetail)
            cell->configCell(m_detailInfo);
        return cell;
    }
    case 3: {
        auto cell = PointCell::cellWithTableView(table);
        // Row 0 is the birthday and row 1 the phone; the flag picks both the caption and the
        // profile field, which keeps the two matched.
        bool birthday = indexPath.row == 0;
        cell->pointLabel->setFrame({ 15, 0, 50, 44 });
        cell->pointLabel->setText(core::L(birthday ? "CP_BIRTH" : "CP_PHONE"));
        // Starting at 100 and taking 120 off the width leaves 20 free on the right: 200 wide on a
        // screen of 320.
        cell->pointCountLabel->setFrame({ 100, 0, width - 120, 44 });
        cell->pointCountLabel->textAlignment = ui::TextAlignment::Left;
        cell->pointCountLabel->setText(core::textAt(m_detailInfo, birthday ? "birthday" : "user_phone"));
        cell->pointBtn->setHidden(true);
        cell->rightArrowBtn->setHidden(true);
        return cell;
    }
    default: {
        auto cell = std::dynamic_pointer_cast<SingleBtnCell>(table.dequeueReusableCellWithIdentifier(SingleBtnCell::kReuseIdentifier));
        if (!cell)
            cell = std::make_shared<SingleBtnCell>();
        // Assigned for reused cells as well, so the tap leads to this screen. The account is read
        // at the tap, not when the cell is made.
        cell->onTap = ui::weakly(*this, [](MyFriendDetailController& s) { s.chatTo(s.userImId); });
        return cell;
    }
    }
}

double MyFriendDetailController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath)
{
    switch (indexPath.section) {
    case 0:
        return 88;
    case 1:
        // Screens narrower than 350 get the taller row: a width of 320 gives 125, a width of 375
        // gives 110.
        return screenWidth() < 350 ? 125 : 110;
    case 2:
        return 105;
    case 3:
        return 44;
    default:
        return 100;
    }
}

double MyFriendDetailController::tableViewHeightForHeaderInSection(ui::TableView&, int section)
{
    // The first header is 10 high, those of sections 1 to 3 are 17.5, and section 4 has none, so
    // the button row follows the phone row directly.
    return section == 0 ? 10 : section == 4 ? 0 : 17.5;
}

std::shared_ptr<ui::View> MyFriendDetailController::tableViewViewForHeaderInSection(ui::TableView& table, int section)
{
    // Taking the height from the delegate method keeps the view and the space reserved for it
    // equal when a value is changed there.
    auto header = std::make_shared<ui::View>(ui::Rect { 0, 0, screenWidth(), tableViewHeightForHeaderInSection(table, section) });
    header->setBackgroundColor(ui::Color::rgb(245, 245, 245));
    header->layer().borderWidth = 0.5;
    header->layer().borderColor = ui::Color::rgb(210, 210, 210);
    return header;
}

void MyFriendDetailController::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath)
{
    table.deselectRowAtIndexPath(indexPath, true);
}

KESTRO_REGISTER_SCREEN(MyFriendDetailController)

} // namespace kestro
