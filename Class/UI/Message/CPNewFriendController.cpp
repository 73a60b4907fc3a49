/*
 * Shows the stored friend requests and passes the user's answers to InvitationManager. Rows come
 * from m_requests, a copy of what the store holds for the signed-in account, with dataArray filled
 * alongside it. An agree tap travels from the cell through its weak delegate to agreeToAddFriend,
 * and a confirmed swipe ends in ignoreRequest. The manager reports back through weakly bound
 * callbacks, and after a success refreshData reads the store again instead of editing the list in
 * place.
 */
#include "UI/Message/CPNewFriendController.h"

#include "UI/Message/ChatPeerInfoManager.h"
#include "Widget/LetterAvatarHelper.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/Device/Environment.h"
#include "Platform/Services/IM/Client.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/NavigationController.h"

namespace kestro {

CPNewFriendCell::CPNewFriendCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
    double width = device::Environment::current().screenSize().width;
    m_iconImageV = std::make_shared<ui::ImageView>(ui::Rect { 15, 10, 40, 40 });
    contentView()->addSubview(m_iconImageV);

    // The name gets what is left between picture and button: on a screen 375 points wide it is 230
    // wide and ends at 295, 10 points before the button at 305.
    m_nameL = std::make_shared<ui::Label>(ui::Rect { 65, 10, width - 65 - 80, 40 });
    m_nameL->font = ui::Font::system(14);
    m_nameL->textColor = ui::Color::rgb(51, 51, 51);
    contentView()->addSubview(m_nameL);

    m_agreeBtn = ui::Button::create();
    m_agreeBtn->setFrame({ width - 70, 15, 55, 30 });
    m_agreeBtn->setTitle(core::L("CP_AGREE"));
    m_agreeBtn->setTitleColor(ui::Color::white());
    m_agreeBtn->titleLabel()->font = ui::Font::system(14);
    m_agreeBtn->setBackgroundColor(ui::Color::rgb(0, 174, 239));
    m_agreeBtn->layer().cornerRadius = 3;
    m_agreeBtn->setClipsToBounds(true);
    // The button belongs to the cell, so the closure holds a plain pointer; a shared one would
    // keep the cell alive through its own button. The index is read at the moment of the tap, so a
    // reused cell reports the row it shows now.
    m_agreeBtn->onTouchUpInside = [this] {
        if (auto d = delegate.lock())
            d->agreeToAddFriend(index);
    };
    contentView()->addSubview(m_agreeBtn);
}

void CPNewFriendController::viewDidLoad()
{
    CPBaseTableViewController::viewDidLoad();
    tableView()->setSeparatorStyle(ui::TableViewCellSeparatorStyle::SingleLine);
    tableView()->registerClass<CPNewFriendCell>(CPNewFriendCell::kReuseIdentifier);
    loadDataSourceFromLocalDB();
}

void CPNewFriendController::layoutNavigationBar()
{
    titleLabel()->setText(core::L("CP_NEWFRIEND"));
    showBackButton();
    navBackgroundView()->setHidden(false);
}

void CPNewFriendController::loadDataSourceFromLocalDB()
{
    std::string login = im::Client::shared().currentUsername();
    if (!login.empty()) {
        // A read that yields no value is treated like an empty list. With nobody signed in the
        // store is not asked at all and the table is simply empty.
        auto stored = InvitationManager::sharedInstance().applyEmtitiesWithloginUser(login).value_or(std::vector<ApplyEntity> {});
        for (const auto& e : stored) {
            m_requests.push_back(e);
            dataArray.push_back(e.toValue());
        }
        // Friendships the messaging service accepted but the server has not heard of yet.
        auto updated = ui::weakly(*this, [](CPNewFriendController& self, int state, const std::string&) {
            // State 0 leaves the list alone; another state means the stored request may have
            // changed, so the store is read again.
            if (state != 0)
                self.refreshData();
        });
        // Goes through the local copy, not m_requests: the callback's refreshData clears
        // m_requests, which would break a loop running over it.
        for (const auto& e : stored)
            if (e.pendingServerUpdate)
                InvitationManager::sharedInstance().sendServerUpdate(e, login, updated);
    }
    tableView()->reloadData();
}

void CPNewFriendController::refreshData()
{
    // Both lists are emptied before the read, so they stay in step and no row appears twice.
    m_requests.clear();
    dataArray = core::Value::array();
    std::string login = im::Client::shared().currentUsername();
    if (!login.empty())
        for (const auto& e : InvitationManager::sharedInstance().applyEmtitiesWithloginUser(login).value_or(std::vector<ApplyEntity> {})) {
            m_requests.push_back(e);
            dataArray.push_back(e.toValue());
        }
    tableView()->reloadData();
}

int CPNewFriendController::tableViewNumberOfRowsInSection(ui::TableView&, int)
{
    return static_cast<int>(m_requests.size());
}

ui::TableViewCellPtr CPNewFriendController::tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath)
{
    auto cell = std::dynamic_pointer_cast<CPNewFriendCell>(table.dequeueReusableCellWithIdentifier(CPNewFriendCell::kReuseIdentifier));
    if (!cell)
        cell = std::make_shared<CPNewFriendCell>();
    // Set on every use, because a dequeued cell may still carry the row number it had before.
    cell->delegate = core::sharedFrom(*this);
    cell->index = indexPath.row;
    if (indexPath.row >= 0 && static_cast<size_t>(indexPath.row) < m_requests.size()) {
        const auto& e = m_requests[static_cast<size_t>(indexPath.row)];
        cell->nameL()->setText(core::formatString("%@ %@", { e.applicantNick.value_or(""), e.reason }));
        // Inert while the messaging service is asked about the request.
        cell->agreeBtn()->setEnabled(!InvitationManager::sharedInstance().isAnswering(e, im::Client::shared().currentUsername()));
        // The request names only the account: the applicant is drawn as this phone knows them from
        // their messages.
        auto known = ChatPeerInfoManager::getChatterInfoWithEid(e.applicantUsername);
        setHeadImage(*cell->iconImageV(), known ? known->headurl.value_or("") : "", known ? known->nickname.value_or("") : "");
    } else {
        // A reused cell could still show another applicant's picture and a disabled button, so
        // both are reset for a row without a request.
        setHeadImage(*cell->iconImageV(), "", "");
        cell->agreeBtn()->setEnabled(true);
    }
    return cell;
}

void CPNewFriendController::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath)
{
    table.deselectRowAtIndexPath(indexPath, true);
}

ui::TableViewCellEditingStyle CPNewFriendController::tableViewEditingStyleForRowAtIndexPath(ui::TableView&, const ui::IndexPath&)
{
    return ui::TableViewCellEditingStyle::Delete;
}

std::string CPNewFriendController::tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(ui::TableView&, const ui::IndexPath&)
{
    return core::L("CP_IGNORE");
}

void CPNewFriendController::tableViewCommitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle style, const ui::IndexPath& indexPath)
{
    if (style == ui::TableViewCellEditingStyle::Delete)
        ignoreRequest(indexPath.row);
}

void CPNewFriendController::agreeToAddFriend(int64_t index)
{
    // The index was stored in a cell, and the list may have become shorter since then.
    if (index < 0 || static_cast<size_t>(index) >= m_requests.size())
        return;
    // Taken by value, since a refresh can replace m_requests while the answer is under way.
    ApplyEntity entity = m_requests[static_cast<size_t>(index)];
    auto& invitations = InvitationManager::sharedInstance();
    std::string login = im::Client::shared().currentUsername();
    // A second tap during an open answer is dropped here too, whatever the button currently shows.
    if (invitations.isAnswering(entity, login))
        return;
    // The manager sees it through (the server told once the messaging service agreed) even when the
    // screen is left meanwhile.
    invitations.acceptInvitation(entity, login,
        ui::weakly(*this, [](CPNewFriendController& self, const im::OptionalError& refusal, int state, const std::string& info) {
            // A refusal comes from the messaging service and is checked first; the state tells how
            // the server update went. State 1 is the one outcome that reads the store again. With
            // -1 the server's own text is shown, and in the remaining case a general text stands
            // in when info is empty.
            if (refusal) {
                self.showToast(core::L("CP_SENDAGREE_FAIL"));
            } else if (state == 1) {
                self.showToast(core::L("CP_HAVEAGREE"));
                self.refreshData();
            } else if (state == -1) {
                self.showToast(info);
            } else {
                // Not reached; or not known whether it went through, which the text says.
                self.showToast(info.empty() ? core::L("CP_DATAEXCEPTION") : info);
            }
            // Redraws after every outcome, so the agree button is enabled again if the request is
            // still listed and no longer being answered.
            self.tableView()->reloadData();
        }));
    // Redraws straight away, so that the button reflects isAnswering while the reply is awaited.
    tableView()->reloadData();
}

void CPNewFriendController::ignoreRequest(int64_t index)
{
    if (index < 0 || static_cast<size_t>(index) >= m_requests.size())
        return;
    ApplyEntity entity = m_requests[static_cast<size_t>(index)];
    auto& invitations = InvitationManager::sharedInstance();
    std::string login = im::Client::shared().currentUsername();
    // A request that is just being accepted cannot be ignored at the same time; the row stays and
    // is only redrawn.
    if (invitations.isAnswering(entity, login)) {
        tableView()->reloadData();
        return;
    }
    invitations.ignoreInvitation(entity, login, core::L("CP_REJECT"),
        ui::weakly(*this, [](CPNewFriendController& self, const im::OptionalError& refusal) {
            // After a refusal the request remains in the list and can be swiped again. On success
            // the row goes by reading the store anew, not by erasing this index, which may point
            // to a different request by then.
            if (refusal) {
                self.showToast(core::L("CP_OPERATION_FAIL"));
                self.tableView()->reloadData();
                return;
            }
            self.refreshData();
        }));
    tableView()->reloadData();
}

} // namespace kestro
