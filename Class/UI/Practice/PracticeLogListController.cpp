#include "Class/UI/Practice/PracticeLogListController.h"
#include "Class/App/ScreenRegistry.h"

#include "Class/Service/CPHttpManager.h"
#include "Class/Service/PracticeModels.h"
#include "Class/UI/Practice/PracticeLogDetailController.h"
#include "Class/UI/Practice/PracticeText.h"

#include "Platform/Core/Localization.h"
#include "Platform/UI/NavigationController.h"

namespace kestro {

namespace {
const ui::Color kLogListText = ui::Color::rgb(51, 51, 51);
const ui::Color kLogListGrey = ui::Color::rgb(85, 85, 85);

std::shared_ptr<ui::Label> logListLabel(ui::Rect frame, double size, ui::Color colour)
{
    auto l = std::make_shared<ui::Label>(frame);
    l->font = ui::Font::system(size);
    l->textColor = colour;
    return l;
}
} // namespace

std::shared_ptr<PracticeLogListCell> PracticeLogListCell::cellWithTableView(ui::TableView& tableView)
{
    if (auto cell = std::dynamic_pointer_cast<PracticeLogListCell>(tableView.dequeueReusableCellWithIdentifier(kReuseIdentifier)))
        return cell;
    return std::make_shared<PracticeLogListCell>();
}

PracticeLogListCell::PracticeLogListCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
    selectionStyle = ui::TableViewCellSelectionStyle::None;
    double w = practice::screenWidth();
    m_band = std::make_shared<ui::View>(ui::Rect { 0, 0, w, 33 });
    m_band->setBackgroundColor(ui::Color::rgb(238, 238, 238));
    m_mmddL = logListLabel({ w / 2 - 80, 0, 120, 33 }, 14, kLogListText);
    m_sunL = logListLabel({ m_mmddL->maxX(), 0, 60, 33 }, 14, kLogListText);
    m_band->addSubview(m_mmddL);
    m_band->addSubview(m_sunL);
    m_headImg = std::make_shared<ui::ImageView>(ui::Rect { 10, 53, 34, 34 });
    m_headImg->layer().cornerRadius = 17;
    m_headImg->setClipsToBounds(true);
    m_nameL = logListLabel({ 54, 55, 60, 13 }, 14, kLogListText);
    m_timeL = logListLabel({ 54, 73, 200, 13 }, 12, kLogListGrey);
    m_titleL = logListLabel({ 12, 109, w - 24, 60 }, 14, kLogListText);
    m_titleL->numberOfLines = 3;
    m_lineV = std::make_shared<ui::View>(ui::Rect { 15, 169, w - 15, 1 });
    m_lineV->setBackgroundColor(ui::Color::rgb(238, 238, 238));
    m_unitNameL = logListLabel({ 15, 179, 200, 13 }, 12, kLogListGrey);
    for (auto v : std::initializer_list<std::shared_ptr<ui::View>> { m_band, m_headImg, m_nameL, m_timeL, m_titleL, m_lineV, m_unitNameL })
        contentView()->addSubview(v);
}

void PracticeLogListCell::configData(const core::Value& object)
{
    if (!object.is_object())
        return;
    auto log = ModelMapper::fill<PracticeVoteInfo>(object);
    m_mmddL->setText(practice::reformat(log.work_date, "yyyy-MM-dd", "yyyy年MM月dd日").value_or(""));
    m_sunL->setText(practice::weekdayOfDay(log.work_date));
    // Only web addresses are loaded; anything else keeps the placeholder.
    m_headImg->setImageWithURL(practice::isWebAddress(log.user_pic) ? log.user_pic : std::string(), ui::Image::named("mrtx_s"));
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
    requestUserPracticeVoteListInfo(m_practicepk, "", "");
}

void PracticeLogListController::layoutNavigationBar()
{
    titleLabel()->setText("实习日志");
    showBackButton();
    rightBarButton()->setHidden(true);
}

void PracticeLogListController::clickLeftBarButton()
{
    if (auto* nav = navigationController())
        nav->popViewController(true);
}

void PracticeLogListController::requestUserPracticeVoteListInfo(const std::string& pk, const std::string& exerDate, const std::string& userPk)
{
    request<PracticeLogListController>(
        [=](auto done) { CPHttpManager::getUserRollCallPracticeVoteListWithPkExer(pk, exerDate, userPk, done); },
        { .ok =
                [](PracticeLogListController& s, const Reply& reply) {
                    auto list = reply.json().value("list", core::Value::array());
                    s.dataArray = list.is_array() ? list : core::Value::array();
                    s.tableView()->reloadData();
                } },
        { .loading = true, .failureText = "数据异常！", .toastSuccess = true });
}

ui::TableViewCellPtr PracticeLogListController::tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& ip)
{
    auto cell = PracticeLogListCell::cellWithTableView(tableView);
    if (ip.row >= 0 && ip.row < static_cast<int>(dataArray.size()))
        cell->configData(dataArray[static_cast<size_t>(ip.row)]);
    return cell;
}

void PracticeLogListController::tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip)
{
    if (ip.row < 0 || ip.row >= static_cast<int>(dataArray.size()))
        return;
    auto* nav = navigationController();
    if (!nav)
        return;
    auto detail = std::make_shared<PracticeLogDetailController>();
    detail->pkexer = core::textAt(dataArray[static_cast<size_t>(ip.row)], "pk_exer_work");
    nav->pushViewController(detail, true);
}

KESTRO_REGISTER_SCREEN(PracticeLogListController)

} // namespace kestro
