/*
 * Shows two pieces of server data, the detail record and the medal list, through one table. A
 * request's handler stores its part and reloads the table, and the cell method then builds the
 * rows from whatever is held at that moment, so it also runs before a record has arrived. A cached
 * record, when there is one, serves the first display until a reply replaces it. Row taps, cell
 * actions and the bar button all end in push, and the profile editor, points and headline screens
 * are given data from the held record.
 */
#include "Class/UI/Mine/ViewControllers/CPMineViewController.h"
#include "Class/App/ScreenRegistry.h"

#include "Class/App/CPBaseWebViewController.h"
#include "Class/Service/AppConfig.h"
#include "Class/Service/CPHttpManager.h"
#include "Class/Service/LoginUserDetail.h"
#include "Class/Service/LoginUserInfo.h"
#include "Class/UI/Application/ApplicationRoutes.h"
#include "Class/UI/Message/MessageRoutes.h"
#include "Class/UI/Mine/ViewControllers/PersonDetailController.h"
#include "Class/UI/Mine/ViewControllers/PointDetailViewController.h"
#include "Class/UI/Mine/ViewControllers/SystemSetViewController.h"

#include "Platform/Core/Localization.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/UI/NavigationController.h"

namespace kestro {
namespace {

// The values are the table's section indexes and are compared with plain ints, so their order is
// the order on screen and their number must agree with numberOfSectionsInTableView.
enum Section { Head = 0, Medals = 1, Points = 2, Links = 3 };

const ui::Color kPlaceholderGrey = ui::Color::rgb(210, 210, 210);
const ui::Color kSignatureColor = ui::Color::rgb(51, 51, 51);

} // namespace

void CPMineViewController::viewDidLoad()
{
    CPBaseTableViewController::viewDidLoad();
    auto& table = tableView();
    table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    // Parallel lists for the Points section: the title and picture of row n sit at position n.
    // Both need as many entries as that section has rows (2), since the cell method reads them
    // with at(), which throws beyond the end.
    m_arrLeftArray = { core::L("CP_POINT"), core::L("CP_CLASSMATE") };
    m_arrPhoto = { "jf", "txl" };

    std::string pk = LoginUserInfo::text("pk_user");
    // A cached record fills the first display without waiting for the server. The medals are not
    // cached here, so they are asked for in either case.
    if (auto cached = LoginUserDetail::read(); cached && cached->is_object())
        m_detailInfo = *cached;
    else
        requestUserDetailInfoWithUserPk(pk, "");
    requestUserGetUesrMedalInfo(pk);
    // Between the bar and the tab bar.
    table->setFrame({ 0, kBarHeight, screenWidth(), screenHeight() - 113 });
}

void CPMineViewController::viewWillAppear(bool animated)
{
    CPBaseTableViewController::viewWillAppear(animated);
    tableView()->setContentOffset({ 0, 0 }, true);
    std::string pk = LoginUserInfo::text("pk_user");
    requestUserDetailInfoWithUserPk(pk, "");
    requestUserGetUesrMedalInfo(pk);
}

void CPMineViewController::layoutNavigationBar()
{
    titleLabel()->setText(core::L("CP_TITLE_MINE"));
    navBackgroundView()->setHidden(false);
    rightBarButton()->setTitle(core::L("CP_TITLE_GOHEADLINE"));
    rightBarButton()->setTitleColor(ui::Color::white());
    rightBarButton()->setHidden(false);
    leftBarButton()->setHidden(true);
}

void CPMineViewController::clickRightBarButton()
{
    goLine();
}

void CPMineViewController::requestUserDetailInfoWithUserPk(const std::string& userPk, const std::string& emId)
{
    // Without a signed-in user there is nobody to ask about.
    if (userPk.empty())
        return;
    request<CPMineViewController>([userPk, emId](auto done) { CPHttpManager::watchUserDetailInfoWithUserpk(userPk, emId, done); },
        { .ok = [](CPMineViewController& s, const Reply& reply) {
            // A reply without a detail object is dropped, so the record held and the cached one
            // both survive it. A good one goes to both in the same step, which keeps the next
            // start in line with what the table shows now.
            auto detail = reply.json().find("detail");
            if (detail == reply.json().end() || !detail->is_object())
                return;
            s.m_detailInfo = *detail;
            LoginUserDetail::store(*detail);
            s.tableView()->reloadData();
        },
            .failed = &CPMineViewController::requestFailed },
        { .toastFailure = false });
}

void CPMineViewController::requestUserGetUesrMedalInfo(const std::string& userPk)
{
    if (userPk.empty())
        return;
    request<CPMineViewController>([userPk](auto done) { CPHttpManager::GetUesrMedalInfo(userPk, done); },
        { .ok = [](CPMineViewController& s, const Reply& reply) {
            // Unlike the detail, a missing or malformed list is not ignored: it becomes an empty
            // array and clears the medals shown. The member starts as an array too, so its readers
            // can rely on that type.
            auto list = reply.json().find("medal_list");
            s.m_userMedalArray = list != reply.json().end() && list->is_array() ? *list : core::Value::array();
            s.tableView()->reloadData();
        },
            .failed = &CPMineViewController::requestFailed },
        { .toastFailure = false });
}

void CPMineViewController::requestFailed(const Reply& reply)
{
    // A reply of another state is not a network failure: nothing is said then.
    if (!reply.received())
        showToast(core::L("CP_DATAEXCEPTION"), kToastDuration);
}

bool CPMineViewController::isMetalHightWithTag(int slot) const
{
    return MedalSlots::isLit(slot, m_userMedalArray);
}

int CPMineViewController::tableViewNumberOfRowsInSection(ui::TableView&, int section)
{
    return section == Head || section == Medals ? 1 : 2;
}

double CPMineViewController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath)
{
    switch (indexPath.section) {
    case Head:
        return 88;
    case Medals:
        // The narrower screen gets the taller row: 125 at a width of 320, 110 at 375.
        return screenWidth() >= 350 ? 110 : 125;
    default:
        return 44;
    }
}

double CPMineViewController::tableViewHeightForHeaderInSection(ui::TableView&, int section)
{
    return section == Head ? 10 : 17.5;
}

std::shared_ptr<ui::View> CPMineViewController::tableViewViewForHeaderInSection(ui::TableView&, int)
{
    auto header = std::make_shared<ui::View>();
    header->setBackgroundColor(ui::Color::rgb(245, 245, 245));
    header->layer().borderWidth = 0.5;
    header->layer().borderColor = ui::Color::rgb(210, 210, 210);
    return header;
}

ui::TableViewCellPtr CPMineViewController::tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    switch (indexPath.section) {
    case Head: {
        // The cast yields null both when no cell waits for reuse and when one of another type
        // comes back; a new cell covers both.
        auto cell = std::dynamic_pointer_cast<MineCell1>(tableView.dequeueReusableCellWithIdentifier("MineCell1"));
        if (!cell)
            cell = std::make_shared<MineCell1>();
        cell->configCell(m_detailInfo);
        // The record's text is compared with the localized word for male, so any other value, or
        // no record, gets the second picture.
        std::string sex = m_detailInfo.is_object() ? core::textAt(m_detailInfo, "sex") : std::string();
        cell->littleCircleV->setImage(ui::Image::named(sex == core::L("CP_MALE") ? "nan_p" : "nv_1"));
        cell->rightArrowBtn->setHidden(false);
        return cell;
    }
    case Medals: {
        auto cell = std::dynamic_pointer_cast<MineCell2>(tableView.dequeueReusableCellWithIdentifier("MineCell2"));
        if (!cell) {
            cell = std::make_shared<MineCell2>();
            cell->delegate = core::sharedFrom(*this);
        }
        cell->configCell(m_detailInfo);
        // The test reads the label itself, so it must follow configCell. Both branches set the
        // colour, as a reused cell may still carry the grey of an earlier placeholder.
        if (cell->signatureContent->text().empty()) {
            cell->layoutSignature(core::L("CP_LAZY_NOTHING"));
            cell->signatureContent->textColor = kPlaceholderGrey;
        } else {
            cell->signatureContent->textColor = kSignatureColor;
        }
        cell->showMedals(m_userMedalArray);
        return cell;
    }
    case Points: {
        auto cell = PointCell::cellWithTableView(tableView);
        // PointCell serves this section and the links below, so a reused cell can come from
        // either. Each branch therefore sets the label width (50 here, 80 there), the texts and
        // the count's visibility anew; leaving one out would let the other section's state show
        // through.
        auto frame = cell->pointLabel->frame();
        cell->pointLabel->setFrame({ frame.x(), frame.y(), 50, frame.height() });
        size_t row = static_cast<size_t>(indexPath.row);
        cell->configPointCellWithstr(m_arrPhoto.at(row), m_arrLeftArray.at(row));
        cell->pointCountLabel->setText(indexPath.row == 0 ? core::textAt(m_detailInfo, "integral") : std::string());
        cell->pointCountLabel->setHidden(indexPath.row != 0);
        return cell;
    }
    default: {
        auto cell = PointCell::cellWithTableView(tableView);
        auto frame = cell->pointLabel->frame();
        cell->pointLabel->setFrame({ frame.x(), frame.y(), 80, frame.height() });
        if (indexPath.row == 0)
            cell->configPointCellWithstr("wodehuati", "话题");
        else
            cell->configPointCellWithstr("sz", "设置");
        cell->pointCountLabel->setText("");
        cell->pointCountLabel->setHidden(false);
        return cell;
    }
    }
}

void CPMineViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    tableView.deselectRowAtIndexPath(indexPath, true);
    // The medal section falls to default because its taps arrive through mineCell2DidClickBtn
    // instead.
    switch (indexPath.section) {
    case Head:
        openProfileEditor();
        break;
    case Points:
        if (indexPath.row == 0)
            openPoints();
        else
            push(message_routes::alumni());
        break;
    case Links:
        if (indexPath.row == 0)
            push(application_routes::myTopics());
        else
            push(std::make_shared<SystemSetViewController>());
        break;
    default:
        break;
    }
}

void CPMineViewController::mineCell2DidClickBtn()
{
    auto page = std::make_shared<CPBaseWebViewController>();
    page->setTitle(core::L("CP_TITLE_BADGEDES"));
    // The file name is appended directly, so the configured base has to end with a slash.
    page->urlStr = AppConfig::current()->campusBaseURL + "badge.html";
    push(page);
}

void CPMineViewController::goLine()
{
    bool known = m_detailInfo.is_object();
    push(application_routes::composeHeadline(known ? core::textAt(m_detailInfo, "user_name") : std::string(),
        known ? core::textAt(m_detailInfo, "user_code") : std::string()));
}

void CPMineViewController::imgClick()
{
    openProfileEditor();
}

void CPMineViewController::btnClick()
{
    openPoints();
}

void CPMineViewController::openProfileEditor()
{
    auto editor = std::make_shared<PersonDetailController>();
    editor->setDetailInfo(m_detailInfo);
    push(editor);
}

void CPMineViewController::openPoints()
{
    auto points = std::make_shared<PointDetailViewController>();
    // Reading a key with a default needs an object, hence the check: before a record has arrived,
    // the points screen gets an empty value.
    points->setPointStr(m_detailInfo.is_object() ? m_detailInfo.value("integral", core::Value()) : core::Value());
    push(points);
}

void CPMineViewController::push(const std::shared_ptr<ui::ViewController>& screen)
{
    // Set before the push, so the flag is in place when the navigation controller takes the screen
    // over. Without a navigation controller the screen is dropped and nothing opens.
    screen->hidesBottomBarWhenPushed = true;
    if (auto* nav = navigationController())
        nav->pushViewController(screen, true);
}

KESTRO_REGISTER_SCREEN(CPMineViewController)

} // namespace kestro
