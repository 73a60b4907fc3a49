/*
 * Shows the logs of one internship as cards of fixed layout and leads from a card to the log's
 * detail. viewDidLoad() starts the request with the stored key; the reply's list goes into
 * dataArray and the table reloads from it. Each row is looked up through rowAt() both when its
 * cell is filled and when it is tapped, and the tap passes the row's own key on to the detail
 * screen. The key must therefore be set before the view loads.
 */
#include "Class/UI/Practice/PracticeLogListController.h"
#include "Class/App/ScreenRegistry.h"

#include "Class/Service/CPHttpManager.h"
#include "Class/Service/PracticeModels.h"
#include "Class/UI/Practice/PracticeLogDetailController.h"
#include "Class/UI/Practice/PracticeCells.h"
#include "Class/UI/Practice/PracticeText.h"
#include "Class/Widget/LetterAvatarHelper.h"

#include "Platform/Core/Localization.h"
#include "Platform/UI/NavigationController.h"

namespace kestro {

std::shared_ptr<PracticeLogListCell> PracticeLogListCell::cellWithTableView(ui::TableView& tableView)
{
    return practice::reusedCell<PracticeLogListCell>(tableView);
}

PracticeLogListCell::PracticeLogListCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
    selectionStyle = ui::TableViewCellSelectionStyle::None;
    double w = practice::screenWidth();
    m_band = std::make_shared<ui::View>(ui::Rect { 0, 0, w, 33 });
    m_band->setBackgroundColor(ui::Color::rgb(238, 238, 238));
    // Date and weekday sit side by side around the middle of the band: at w = 375 the date starts
    // at 107.5 and the weekday at 227.5.
    m_mmddL = practice::cardLabel({ w / 2 - 80, 0, 120, 33 }, 14, practice::kCardText);
    m_sunL = practice::cardLabel({ m_mmddL->maxX(), 0, 60, 33 }, 14, practice::kCardText);
    m_band->addSubview(m_mmddL);
    m_band->addSubview(m_sunL);
    m_headImg = practice::roundHead({ 10, 53, 34, 34 });
    m_nameL = practice::cardLabel({ 54, 55, 60, 13 }, 14, practice::kCardText);
    m_timeL = practice::cardLabel({ 54, 73, 200, 13 }, 12, practice::kCardGrey);
    // Three lines at most, in a box that ends at y = 169, exactly where the dividing line is
    // drawn; a longer log is not shown in full on its card.
    m_titleL = practice::cardLabel({ 12, 109, w - 24, 60 }, 14, practice::kCardText);
    m_titleL->numberOfLines = 3;
    m_lineV = std::make_shared<ui::View>(ui::Rect { 15, 169, w - 15, 1 });
    m_lineV->setBackgroundColor(ui::Color::rgb(238, 238, 238));
    m_unitNameL = practice::cardLabel({ 15, 179, 200, 13 }, 12, practice::kCardGrey);
    for (auto v : std::initializer_list<std::shared_ptr<ui::View>> { m_band, m_headImg, m_nameL, m_timeL, m_titleL, m_lineV, m_unitNameL })
        contentView()->addSubview(v);
}

void PracticeLogListCell::configData(const core::Value& object)
{
    if (!object.is_object())
        return;
    auto log = ModelMapper::fill<PracticeVoteInfo>(object);
    // A date that cannot be reformatted leaves the label empty instead of keeping the text of the
    // log this reused cell showed before.
    m_mmddL->setText(practice::reformat(log.work_date, "yyyy-MM-dd", "yyyy年MM月dd日").value_or(""));
    m_sunL->setText(practice::weekdayOfDay(log.work_date));
    // Only web addresses are loaded; anything else keeps the writer's letter avatar.
    setHeadImage(*m_headImg, practice::isWebAddress(log.user_pic) ? log.user_pic : std::string(), log.user_name, "mrtx_s");
    m_nameL->setText(log.user_name);
    m_timeL->setText(log.work_time);
    m_titleL->setText(log.user_vote);
    m_unitNameL->setText(log.corp_name);
}

void PracticeLogListController::viewDidLoad()
{
    CPBaseTableViewController::viewDidLoad();
    tableView()->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    view()->addSubview(tableView());
    // The empty date and user key go along as they are; only the internship's key is filled in.
    requestUserPracticeVoteListInfo(m_practicepk, "", "");
}

void PracticeLogListController::layoutNavigationBar()
{
    titleLabel()->setText("实习日志");
    showBackButton();
    rightBarButton()->setHidden(true);
}

void PracticeLogListController::requestUserPracticeVoteListInfo(const std::string& pk, const std::string& exerDate, const std::string& userPk)
{
    // The lambda copies the three strings, so it does not depend on the caller's arguments staying
    // alive.
    request<PracticeLogListController>(
        [=](auto done) { CPHttpManager::getUserRollCallPracticeVoteListWithPkExer(pk, exerDate, userPk, done); },
        { .ok =
                [](PracticeLogListController& s, const Reply& reply) {
                    // The default covers a missing "list"; the check after it covers one that is
                    // there but is null or of another type. Either way dataArray ends up an array,
                    // which the row code relies on.
                    auto list = reply.json().value("list", core::Value::array());
                    s.dataArray = list.is_array() ? list : core::Value::array();
                    s.tableView()->reloadData();
                },
            // A project without logs says so, rather than leave a blank page once the reply's
            // toast has gone.
            .done = [](PracticeLogListController& s, const Reply&) {
                // This looks at the rows held, not at how the request ended, so a failure that
                // leaves dataArray empty brings up the note as well.
                if (s.dataArray.empty())
                    s.showNoDataWithContent(core::L("CP_NOPRACTICELOG"));
                else
                    s.hideNoDataView();
            } },
        { .loading = true, .failureText = "数据异常！", .toastSuccess = true });
}

ui::TableViewCellPtr PracticeLogListController::tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& ip)
{
    auto cell = PracticeLogListCell::cellWithTableView(tableView);
    // Without a row for this path the cell is returned unfilled, since the table needs a cell in
    // any case.
    if (auto* row = rowAt(ip))
        cell->configData(*row);
    return cell;
}

void PracticeLogListController::tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& ip)
{
    // The row only leads on: it does not stay marked when the person comes back.
    tableView.deselectRowAtIndexPath(ip, true);
    auto* row = rowAt(ip);
    auto* nav = navigationController();
    if (!row || !nav)
        return;
    // The key is set before the push, so the detail screen already has it when its view loads.
    auto detail = std::make_shared<PracticeLogDetailController>();
    detail->pkexer = core::textAt(*row, "pk_exer_work");
    nav->pushViewController(detail, true);
}

KESTRO_REGISTER_SCREEN(PracticeLogListController)

} // namespace kestro
