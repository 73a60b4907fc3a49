/*
 * Fetches a list of projects and shows it as a table whose running projects open a further screen.
 * viewDidLoad registers the cell class and starts the request, an accepted reply replaces
 * dataArray, and the request's done handler reloads the table. Drawing a cell and handling a tap
 * both look the row up through rowAt, which can give none, and decode it into PracticeInfo. In
 * both places the status text "1" alone separates a running project from an ended one.
 */
#include "Class/UI/Practice/PracticeListController.h"
#include "Class/App/ScreenRegistry.h"

#include "Class/Service/CPHttpManager.h"
#include "Class/UI/Practice/PracticeDetailController.h"
#include "Class/UI/Practice/PracticeLogListController.h"
#include "Class/UI/Practice/PracticeText.h"

#include "Platform/Core/Localization.h"
#include "Platform/UI/NavigationController.h"

namespace kestro {

PracticeListCell::PracticeListCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
    selectionStyle = ui::TableViewCellSelectionStyle::None;
    double w = practice::screenWidth();
    // Title and time run from x 15 to w - 95, where the status label begins in a cell as wide as
    // the screen. At 375 points they end at 280 and the status takes 280 to 360.
    m_titleL = std::make_shared<ui::Label>(ui::Rect { 15, 16, w - 110, 20 });
    m_titleL->font = ui::Font::system(14);
    m_timeL = std::make_shared<ui::Label>(ui::Rect { 15, 50, w - 110, 18 });
    m_timeL->font = ui::Font::system(12);
    m_timeL->textColor = ui::Color::rgb(210, 210, 210);
    // Placed from the cell's own width: the margin on its left follows the cell to the table's width.
    m_statusL = std::make_shared<ui::Label>(ui::Rect { bounds().width() - 95, 34, 80, 20 });
    m_statusL->font = ui::Font::system(14);
    m_statusL->textColor = ui::Color::rgb(153, 153, 153);
    m_statusL->textAlignment = ui::TextAlignment::Right;
    m_statusL->setAutoresizingMask(ui::FlexibleLeftMargin);
    for (auto& l : { m_titleL, m_timeL, m_statusL })
        contentView()->addSubview(l);
}

void PracticeListCell::configCell(const core::Value& object)
{
    if (!object.is_object())
        return;
    auto p = ModelMapper::fill<PracticeInfo>(object);
    m_titleL->setText(p.practice_name);
    m_timeL->setText(p.starttime + "-" + p.endtime);
    // Cells are reused, so both branches set the text and the colour; a colour set in one of them
    // only would linger from an earlier row.
    if (p.status == "1") {
        m_statusL->setText(core::L("CP_ING"));
        m_statusL->textColor = ui::Color::rgb(255, 150, 0);
    } else {
        m_statusL->setText(core::L("CP_HAVEEND"));
        m_statusL->textColor = ui::Color::rgb(153, 153, 153);
    }
}

void PracticeListController::viewDidLoad()
{
    CPBaseTableViewController::viewDidLoad();
    // Must name the same class and identifier as tableViewCellForRowAtIndexPath, which casts the
    // dequeued cell to PracticeListCell without checking it.
    tableView()->registerClass<PracticeListCell>(PracticeListCell::kReuseIdentifier);
    tableView()->setSeparatorStyle(ui::TableViewCellSeparatorStyle::SingleLine);
    view()->addSubview(tableView());
    loadProjects();
}

void PracticeListController::layoutNavigationBar()
{
    titleLabel()->setText(core::L("CP_TITILE_PRACTICEMANEGER"));
    showBackButton();
    rightBarButton()->setHidden(true);
}

void PracticeListController::loadProjects()
{
    request<PracticeListController>([](auto done) { CPHttpManager::getUserRollCallPracticeListWithUserKey(done); },
        { .ok =
                [](PracticeListController& s, const Reply& reply) {
                    // An accepted list replaces the rows, an empty one too.
                    auto list = reply.json().value("list", core::Value::array());
                    // The default above covers a missing "list"; this check covers one of another
                    // type, such as null, so dataArray is left holding an array.
                    s.dataArray = list.is_array() ? list : core::Value::array();
                },
            .done = [](PracticeListController& s, const Reply&) { s.tableView()->reloadData(); } },
        { .loading = true });
}

ui::TableViewCellPtr PracticeListController::tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& ip)
{
    auto cell = std::static_pointer_cast<PracticeListCell>(tableView.dequeueReusableCellWithIdentifier(PracticeListCell::kReuseIdentifier, ip));
    if (auto* row = rowAt(ip))
        cell->configCell(*row);
    return cell;
}

void PracticeListController::tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& ip)
{
    // The row only leads on: it does not stay marked when the person comes back.
    tableView.deselectRowAtIndexPath(ip, true);
    auto* row = rowAt(ip);
    if (!row)
        return;
    auto p = ModelMapper::fill<PracticeInfo>(*row);
    // Any text other than exactly "1" counts as ended, an empty one too, and stops here before a
    // screen is made.
    if (p.status != "1") {
        showToast(core::Value("项目已结束"));
        return;
    }
    auto* nav = navigationController();
    if (!nav)
        return;
    // Read at the moment of the tap, so setN takes effect on rows already shown. It is 1 unless
    // setN changed it.
    if (m_n == 1) {
        auto screen = std::make_shared<PracticeDetailController>();
        screen->setPracticepk(p.practicepk);
        nav->pushViewController(screen, true);
    } else {
        auto screen = std::make_shared<PracticeLogListController>();
        screen->setPracticepk(p.practicepk);
        nav->pushViewController(screen, true);
    }
}

KESTRO_REGISTER_SCREEN(PracticeListController)

} // namespace kestro
