/*
 * Loads the user's classes into a table and keeps the ids of the ticked ones in m_selectedArray,
 * which the rows, the select-all button and submit all read. The ticks belong to that list and not
 * to the cells, because cells are reused; code that changes the list also has to refresh the rows
 * and the button. Submit sends the ids as one comma-separated string with the title and content
 * set beforehand, then marks the announcement list for reloading and returns to it. The type has
 * to be set before the view loads, since the layout depends on it.
 */
#include "Class/UI/Application/CPAnnounceRangeController.h"

#include "Class/App/ScreenRegistry.h"

#include "Class/Service/AppConfig.h"
#include "Class/Service/CPHttpManager.h"
#include "Class/Service/WKExtension.h"
#include "Class/UI/Application/CPAppAnnouncementController.h"

#include "Platform/Core/Localization.h"
#include "Platform/Device/Environment.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/NavigationController.h"

#include <algorithm>

namespace kestro {

// The picture starts unticked, in step with m_ticked. The title gets no frame here because its
// left edge depends on the icon's size, which layoutSubviews works out.
CPAnnounceRangeCell::CPAnnounceRangeCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
    selectionStyle = ui::TableViewCellSelectionStyle::None;
    m_selectImageV = std::make_shared<ui::ImageView>(ui::Rect { 15, 7, 30, 30 });
    m_selectImageV->setImage(ui::Image::named("wxz"));
    contentView()->addSubview(m_selectImageV);
    m_titleL = std::make_shared<ui::Label>();
    m_titleL->font = ui::Font::system(14);
    m_titleL->textColor = ui::Color::rgb(51, 51, 51);
    contentView()->addSubview(m_titleL);
}

// Only records the icon's side and asks for a new layout; the frames change in layoutSubviews.
void CPAnnounceRangeCell::setType(int type)
{
    m_iconSide = type != 0 ? 30 : 0;
    setNeedsLayout();
}

void CPAnnounceRangeCell::setTicked(bool ticked)
{
    m_ticked = ticked;
    m_selectImageV->setImage(ui::Image::named(ticked ? "wxz_p" : "wxz"));
}

void CPAnnounceRangeCell::layoutSubviews()
{
    ui::TableViewCell::layoutSubviews();
    double width = bounds().size.width;
    // The icon is centred in the 44-point row: a side of 30 gives a top of 7. The title then
    // starts at 15 + 30 + 10 = 55, or at 25 when the side is 0.
    m_selectImageV->setFrame({ 15, (44 - m_iconSide) / 2, m_iconSide, m_iconSide });
    m_selectImageV->setHidden(m_iconSide == 0);
    double left = m_selectImageV->maxX() + 10;
    // Keeps the width from going negative while the cell is still narrower than the margins.
    m_titleL->setFrame({ left, 0, std::max(0.0, width - left - 15), 44 });
}

void CPAnnounceRangeController::viewDidLoad()
{
    CPBaseTableViewController::viewDidLoad();
    m_selectedArray.clear();
    // When classes can be chosen, the table gives up its lowest 44 points to the select-all bar,
    // which would otherwise cover the last rows. In view mode the bar and its button are not
    // created here.
    if (m_type != kView) {
        tableView()->setFrame({ 0, kBarHeight, screenWidth(), screenHeight() - kBarHeight - 44 });
        view()->addSubview(bottomView());
    }
    tableView()->setSeparatorStyle(ui::TableViewCellSeparatorStyle::SingleLine);
    tableView()->registerClass<CPAnnounceRangeCell>(CPAnnounceRangeCell::kReuseIdentifier);
    requestUserGetClassInfo();
}

const std::shared_ptr<ui::View>& CPAnnounceRangeController::bottomView()
{
    if (!m_bottomView) {
        m_bottomView = std::make_shared<ui::View>(ui::Rect { 0, screenHeight() - 44, screenWidth(), 44 });
        m_bottomView->setBackgroundColor(ui::Color::white());
        m_bottomView->addSubview(bottomBtn());
    }
    return m_bottomView;
}

// Built on first use, and m_bottomBtn stays null until then; updateSelectAllButton relies on that
// to tell whether there is a button to update.
const std::shared_ptr<ui::Button>& CPAnnounceRangeController::bottomBtn()
{
    if (!m_bottomBtn) {
        m_bottomBtn = ui::Button::create();
        m_bottomBtn->setFrame({ 0, 0, 100, 44 });
        m_bottomBtn->setImage(ui::Image::named("wxz"));
        m_bottomBtn->setTitle(core::L("CP_SELECTALL"));
        // A little room between the circle and the word.
        m_bottomBtn->imageEdgeInsets = { 0, 0, 0, 6 };
        m_bottomBtn->titleEdgeInsets = { 0, 6, 0, 0 };
        m_bottomBtn->setTitleColor(ui::Color::black());
        m_bottomBtn->accessibilityIdentifier = "selectAll";
        m_bottomBtn->onTouchUpInside = ui::weakly(*this, &CPAnnounceRangeController::selectAllBtnClick);
    }
    return m_bottomBtn;
}

void CPAnnounceRangeController::layoutNavigationBar()
{
    titleLabel()->setText(core::L("CP_TITLE_ANNOUNSRANGE"));
    showBackButton();
    navBackgroundView()->setHidden(false);
    if (m_type == kChoose) {
        rightBarButton()->setTitle(core::L("CP_SUBMIT"));
        rightBarButton()->setHidden(false);
    }
}

bool CPAnnounceRangeController::isTicked(const std::string& classId) const
{
    return std::find(m_selectedArray.begin(), m_selectedArray.end(), classId) != m_selectedArray.end();
}

void CPAnnounceRangeController::updateSelectAllButton()
{
    // In view mode nothing has created the button, so there is nothing to redraw.
    if (!m_bottomBtn)
        return;
    // The check for an empty list is needed because all_of is true for no elements; without it the
    // button would look ticked before the classes arrive.
    bool all = !m_classes.empty() && std::all_of(m_classes.begin(), m_classes.end(), [&](const ClassInfo& c) { return isTicked(c.class_id); });
    m_bottomBtn->setImage(ui::Image::named(all ? "wxz_p" : "wxz"));
}

void CPAnnounceRangeController::selectAllBtnClick()
{
    // Same test as in updateSelectAllButton, so a tap clears exactly when the button shows the
    // tick. With classes A, B, C and only C ticked, the first tap gives C, A, B and the next one
    // empties the list.
    bool all = !m_classes.empty() && std::all_of(m_classes.begin(), m_classes.end(), [&](const ClassInfo& c) { return isTicked(c.class_id); });
    if (all) {
        m_selectedArray.clear();
    } else {
        // Classes ticked before keep their place; the others follow in list order.
        for (const auto& c : m_classes)
            if (!isTicked(c.class_id))
                m_selectedArray.push_back(c.class_id);
    }
    updateSelectAllButton();
    // The visible rows still show their old ticks; reloading makes them read m_selectedArray
    // again.
    tableView()->reloadData();
}

ui::TableViewCellPtr CPAnnounceRangeController::tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    auto cell = std::dynamic_pointer_cast<CPAnnounceRangeCell>(tableView.dequeueReusableCellWithIdentifier(CPAnnounceRangeCell::kReuseIdentifier));
    if (!cell)
        cell = std::make_shared<CPAnnounceRangeCell>();
    // A reused cell may come from any row, so the mode, the name and the tick are set again each
    // time.
    cell->setType(m_type);
    if (indexPath.row >= 0 && indexPath.row < static_cast<int>(m_classes.size())) {
        const auto& c = m_classes[indexPath.row];
        cell->titleL()->setText(c.class_name);
        cell->setTicked(isTicked(c.class_id));
    }
    return cell;
}

void CPAnnounceRangeController::tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    // The tick says whether a class is chosen; the row itself does not stay marked.
    tableView.deselectRowAtIndexPath(indexPath, true);
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(m_classes.size()))
        return;
    // The reference points into m_classes, so it stays valid while m_selectedArray grows or
    // shrinks below.
    const std::string& id = m_classes[indexPath.row].class_id;
    auto it = std::find(m_selectedArray.begin(), m_selectedArray.end(), id);
    // This is the new state: an id that was not in the list is about to be ticked. Unticking and
    // ticking again moves a class to the end of the order.
    bool ticked = it == m_selectedArray.end();
    if (ticked)
        m_selectedArray.push_back(id);
    else
        m_selectedArray.erase(it);
    // The row may have no cell at the moment; it then gets its tick from m_selectedArray when its
    // cell is next made.
    if (auto cell = std::dynamic_pointer_cast<CPAnnounceRangeCell>(tableView.cellForRowAtIndexPath(indexPath)))
        cell->setTicked(ticked);
    updateSelectAllButton();
}

void CPAnnounceRangeController::requestUserGetClassInfo()
{
    request<CPAnnounceRangeController>([](auto done) { CPHttpManager::getUserClassInfo(done); },
        { .ok = [](CPAnnounceRangeController& s, const Reply& reply) {
              // The classes are added behind those already held, so this is meant to run once per
              // screen, as viewDidLoad does.
              auto list = reply.model<ClassInfoList>().class_list;
              s.m_classes.insert(s.m_classes.end(), list.begin(), list.end());
          },
            .done = [](CPAnnounceRangeController& s, const Reply& reply) {
                if (reply.received())
                    s.tableView()->reloadData();
            } });
}

void CPAnnounceRangeController::clickRightBarButton()
{
    // Nothing is sent in view mode, without a ticked class, while a publish is under way, or after
    // one was accepted. The last two keep repeated taps from publishing the same announcement
    // again.
    if (m_type != kChoose || m_selectedArray.empty() || m_requesting || m_published)
        return;
    // Without a current configuration the address is sent as an empty string.
    std::string url = AppConfig::current() ? AppConfig::current()->webSiteURL : std::string();
    requestUserPublicNotices("1", WK_ToStringEXWithStrArray(core::Value(m_selectedArray), std::string(",")), m_titleInfo, m_contentInfo, url);
}

void CPAnnounceRangeController::requestUserPublicNotices(const std::string& type, const std::string& classes,
    const std::string& title, const std::string& content, const std::string& url)
{
    // Set before the request starts, so a second tap is refused in the meantime. The done step
    // clears it to allow another try after a failure, while m_published keeps submit closed after
    // a success.
    m_requesting = true;
    request<CPAnnounceRangeController>(
        [=](auto done) { CPHttpManager::sendUserPublicNoticeInfo(type, classes, title, content, url, done); },
        { .ok = [](CPAnnounceRangeController& s, const Reply&) {
              // Recorded before the navigation is looked at, so it also holds when there is no
              // navigation controller to return through.
              s.m_published = true;
              auto* nav = s.navigationController();
              if (!nav)
                  return;
              for (const auto& screen : nav->viewControllers()) {
                  if (auto list = std::dynamic_pointer_cast<CPAppAnnouncementController>(screen)) {
                      // The flag has to be set before the pop, because the list reads it in
                      // viewWillAppear. The loop stops right after, since the pop changes the
                      // stack it is walking. Without such a list in the stack this screen stays
                      // open.
                      list->needRefresh = true;
                      nav->popToViewController(list.get(), true);
                      break;
                  }
              }
          },
            .done = [](CPAnnounceRangeController& s, const Reply&) { s.m_requesting = false; } },
        { .toastSuccess = true, .mustBeTold = true });
}

KESTRO_REGISTER_SCREEN(CPAnnounceRangeController)

} // namespace kestro
