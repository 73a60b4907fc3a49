/*
 * Shows the banned names of one messaging group as a grid of cells and lifts a ban when a cell's
 * delete control is pressed. The grid is drawn from m_bans: a successful fetch or removal changes
 * that list and then rebuilds every cell, so the index a cell carries matches its place in the
 * list. Editing is a mode of the controller that gestures switch on and off and that a rebuild
 * carries over to the new cells. The view must be loaded before a rebuild, which uses the scroll
 * view without checking it.
 */
#include "Unreached/GroupBansViewController.h"

#include "App/ScreenRegistry.h"
#include "UI/MessagingErrorText.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/NotificationCenter.h"
#include "Platform/Services/IM/Client.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/LoadingOverlay.h"
#include "Platform/UI/NavigationController.h"

#include <cmath>

namespace kestro {

// Places the parts by width alone, so the cell is meant to be square: at 60 wide the picture is 40
// x 40 from y 4 to 44 and the label fills y 44 to 58. The delete button comes last, above the
// picture corner it overlaps, and starts hidden to agree with m_editing.
ContactView::ContactView(ui::Rect frame, int index, ui::ImagePtr image, std::string remark)
    : ui::View(frame)
    , m_index(index)
    , m_remark(std::move(remark))
{
    auto picture = std::make_shared<ui::ImageView>(ui::Rect { 10, 4, frame.width() - 20, frame.width() - 20 });
    picture->setImage(std::move(image));
    addSubview(picture);
    auto label = std::make_shared<ui::Label>(ui::Rect { 0, frame.width() - 16, frame.width(), 14 });
    label->setText(m_remark);
    label->font = ui::Font::system(11);
    label->textAlignment = ui::TextAlignment::Center;
    addSubview(label);
    m_delete = std::make_shared<ui::Button>(ui::Rect { 2, 0, 20, 20 });
    m_delete->setTitle("×");
    m_delete->setTitleColor(ui::Color::white());
    m_delete->setBackgroundColor(ui::Color::red());
    m_delete->layer().cornerRadius = 10;
    m_delete->accessibilityIdentifier = "banDelete" + std::to_string(index);
    m_delete->setHidden(true);
    m_delete->onTouchUpInside = [this] {
        if (deleteBlock)
            deleteBlock(m_index);
    };
    addSubview(m_delete);
}

void ContactView::setEditing(bool editing)
{
    m_editing = editing;
    m_delete->setHidden(!editing);
}

GroupBansViewController::GroupBansViewController(im::Group group)
    : m_group(std::move(group))
{
}

void GroupBansViewController::layoutNavigationBar()
{
    titleLabel()->setText(core::L("title.groupBlackList"));
    showBackButton();
}

void GroupBansViewController::viewDidLoad()
{
    CPBaseViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::white());
    auto tap = std::make_shared<ui::TapGestureRecognizer>(ui::weakly(*this, [](GroupBansViewController& s, ui::GestureRecognizer& g) {
        if (g.state() == ui::GestureState::Ended && s.m_isEditing) {
            s.setScrollViewEditing(false);
            s.m_isEditing = false;
        }
    }));
    // Lets touches pass on to the views below, so this recogniser over the whole screen does not
    // take a press away from a delete button.
    tap->cancelsTouchesInView = false;
    view()->addGestureRecognizer(tap);
    // One cell high for now; refreshScrollView sets the real height once the names are known.
    m_scrollView = std::make_shared<ui::ScrollView>(ui::Rect { 10, kBarHeight + 10, view()->width() - 20, kCell });
    m_scrollView->setTag(0);
    m_scrollView->setBackgroundColor(ui::Color::clear());
    m_scrollView->accessibilityIdentifier = "groupBansGrid";
    auto press = std::make_shared<ui::LongPressGestureRecognizer>(ui::weakly(*this, [](GroupBansViewController& s, ui::GestureRecognizer& g) {
        if (g.state() == ui::GestureState::Began && !s.m_isEditing) {
            s.setScrollViewEditing(true);
            s.m_isEditing = true;
        }
    }));
    press->minimumPressDuration = 0.5;
    m_scrollView->addGestureRecognizer(press);
    view()->addSubview(m_scrollView);
    // Comes last because the reply fills m_scrollView, which has to exist by then.
    fetchGroupBans();
}

// A good reply replaces the whole list; an error shows a toast and leaves both the list and the
// grid as they were.
void GroupBansViewController::fetchGroupBans()
{
    auto overlay = showLoading();
    overlay->labelText = core::L("group.ban.fetching");
    im::Client::shared().asyncFetchGroupBans(m_group.groupId, ui::weakly(*this, [](GroupBansViewController& s, const std::vector<std::string>& bans, const im::OptionalError& error) {
        s.hideLoading();
        if (error) {
            s.showToast(core::LF("group.ban.fetchFail", { messagingErrorText(*error) }), kToastDuration);
            return;
        }
        s.m_bans = bans;
        s.refreshScrollView();
    }));
}

void GroupBansViewController::refreshScrollView()
{
    // Works on a copy, since removing a view changes the list being walked.
    auto old = m_scrollView->subviews();
    for (const auto& v : old)
        v->removeFromSuperview();
    size_t n = m_bans.size();
    // Rounds up (n + 1) / 5 to leave one slot beyond the names: 4 names give 9 / 5 = 1 row, 5
    // names give 10 / 5 = 2, and an empty list still gives 1.
    int rows = static_cast<int>((n + 1 + kColumns - 1) / kColumns);
    m_scrollView->setTag(rows);
    double w = view()->width() - 20;
    m_scrollView->setFrame({ 10, kBarHeight + 20, w, rows * kCell });
    m_scrollView->setContentSize({ w, rows * kCell });
    std::string me = im::Client::shared().currentUsername();
    for (size_t k = 0; k < n; ++k) {
        int row = static_cast<int>(k) / kColumns, column = static_cast<int>(k) % kColumns;
        auto contact = std::make_shared<ContactView>(ui::Rect { column * kCell, row * kCell, kCell, kCell }, static_cast<int>(k),
            ui::Image::named("chatListCellHead.png"), m_bans[k]);
        // New cells start out of editing, so the current mode is applied again here; without it
        // the delete controls would vanish after each removal. The user's own name stays without
        // one.
        contact->setEditing(m_isEditing && m_bans[k] != me);
        contact->deleteBlock = ui::weakly(*this, [](GroupBansViewController& s, int index) { s.removeBanAtIndex(index); });
        m_scrollView->addSubview(contact);
    }
}

std::vector<std::shared_ptr<ContactView>> GroupBansViewController::contactViews() const
{
    std::vector<std::shared_ptr<ContactView>> out;
    if (m_scrollView)
        for (const auto& v : m_scrollView->subviews())
            if (auto c = std::dynamic_pointer_cast<ContactView>(v))
                out.push_back(c);
    return out;
}

void GroupBansViewController::setScrollViewEditing(bool editing)
{
    std::string me = im::Client::shared().currentUsername();
    for (const auto& c : contactViews())
        if (c->remark() != me)
            c->setEditing(editing);
}

// Asks the service to lift the ban (the false argument) and changes the list only when it agrees.
// An index outside the list is ignored.
void GroupBansViewController::removeBanAtIndex(int index)
{
    if (index < 0 || static_cast<size_t>(index) >= m_bans.size())
        return;
    // Set before the reply, so back() posts its notification even if the request fails.
    m_isUpdate = true;
    auto overlay = showLoading();
    overlay->labelText = core::L("group.ban.removing");
    // The name is copied because the list can change before the reply, when the index might point
    // at another entry.
    std::string name = m_bans[static_cast<size_t>(index)];
    im::Client::shared().asyncBanGroupMember(m_group.groupId, name, false, ui::weakly(*this, [name](GroupBansViewController& s, const im::OptionalError& error) {
        s.hideLoading();
        if (error) {
            s.showToast(messagingErrorText(*error), kToastDuration);
            return;
        }
        std::erase(s.m_bans, name);
        s.refreshScrollView();
    }));
}

void GroupBansViewController::back()
{
    if (m_isUpdate)
        core::NotificationCenter::defaultCenter().post(kGroupBansChangedNotification);
    if (auto* nav = navigationController())
        nav->popViewController(true);
}

} // namespace kestro

namespace kestro {
KESTRO_REGISTER_SCREEN(GroupBansViewController)
}
