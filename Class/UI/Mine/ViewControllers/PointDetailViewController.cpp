/*
 * Shows a point total above a paged list of entries. viewDidLoad places the table, describes how a
 * page is requested and where its rows lie in the reply, then adds the head and starts the first
 * load. The table methods read the rows from the inherited dataArray. The total comes from the
 * opener alone and is not updated from the replies.
 */
#include "Class/UI/Mine/ViewControllers/PointDetailViewController.h"
#include "Class/App/ScreenRegistry.h"

#include "Class/Service/CPHttpManager.h"
#include "Class/Widget/PointDetailCell.h"

#include "Platform/Core/Localization.h"
#include "Platform/UI/NavigationController.h"

namespace kestro {
namespace {

constexpr double kHeadHeight = 167;

} // namespace

void PointDetailViewController::setPointStr(const core::Value& pointStr)
{
    // Call this before headV() first runs: the label takes its text only while the head is being
    // built, so a later value is stored but not shown.
    m_pointStr = pointStr.is_string() || pointStr.is_number() ? core::textOf(pointStr) : std::string();
}

void PointDetailViewController::viewDidLoad()
{
    CPBaseTableViewController::viewDidLoad();
    double w = screenWidth(), h = screenHeight();
    // The head is placed with the same two constants, so the table starts exactly where the head
    // ends.
    double top = kBarHeight + kHeadHeight;
    tableView()->setFrame({ 0, top, w, h - top });
    tableView()->setBackgroundColor(ui::Color::white());
    // The whole history: a pull down asks for page 1 again, a pull up for the next page.
    attachPaging({
        .send = [](int page, auto done) { CPHttpManager::GetUesrIntegral(std::to_string(page), done); },
        .rows = [](const Reply& reply) { return reply.json().value("integral_list", core::Value::array()); },
        .options = { .otherState = OtherState::Ignored },
    });
    view()->addSubview(headV());
    requestUserGetUesrIntegral("1");
}

const std::shared_ptr<ui::View>& PointDetailViewController::headV()
{
    // Built on the first call and reused afterwards; until then pointCountL() and pointL() return
    // null.
    if (m_headV)
        return m_headV;
    double w = screenWidth();
    m_headV = std::make_shared<ui::View>(ui::Rect { 0, kBarHeight, w, kHeadHeight });
    m_headV->setBackgroundColor(ui::Color::rgb(245, 245, 245));

    m_pointZongL = std::make_shared<ui::Label>(ui::Rect { 15, 15, 65, 15 });
    m_pointZongL->font = ui::Font::system(14);
    m_pointZongL->textColor = ui::Color::rgb(85, 85, 85);
    m_pointZongL->setText(core::L("CP_POINTTOTAL"));
    m_headV->addSubview(m_pointZongL);

    m_pointCountL = std::make_shared<ui::Label>();
    m_pointCountL->accessibilityIdentifier = "pointTotal";
    m_pointCountL->font = ui::Font::system(50);
    m_pointCountL->textColor = ui::Color::rgb(255, 150, 0);
    m_pointCountL->setText(m_pointStr.empty() ? "0" : m_pointStr);
    // The label is measured after its font and text are set, then centred by its own width: a
    // number 100 wide on a 375 wide screen starts at 137.5.
    auto size = m_pointCountL->sizeThatFits({ 0, 0 });
    m_pointCountL->setFrame({ w / 2 - size.width / 2, 66, size.width, size.height });
    m_headV->addSubview(m_pointCountL);

    // Placed from the number's frame, so this must follow the setFrame above. It sits 15 to the
    // right and, being 15 high, ends 10 above the number's bottom edge.
    m_pointL = std::make_shared<ui::Label>(ui::Rect { m_pointCountL->maxX() + 15, m_pointCountL->maxY() - 25, 15, 15 });
    m_pointL->font = ui::Font::system(12);
    m_pointL->textColor = ui::Color::rgb(85, 85, 85);
    m_pointL->setText(core::L("CP_FEN"));
    m_headV->addSubview(m_pointL);
    return m_headV;
}

void PointDetailViewController::layoutNavigationBar()
{
    titleLabel()->setText(core::L("CP_TITLE_POINTDETAIL"));
    showBackButton();
    navBackgroundView()->setHidden(false);
}

void PointDetailViewController::requestUserGetUesrIntegral(const std::string& page)
{
    // Only the exact text "1" reloads the list. Any other value, such as "3", just asks for the
    // next page; the number itself is not passed on.
    if (page == "1")
        loadNewData();
    else
        loadMoreData();
}

std::string PointDetailViewController::kindText(const core::Value& entry)
{
    // Type 0 is attendance; every other number reads as headline.
    return core::L(core::intAt(entry, "integral_type") == 0 ? "CP_ATTENDANCE" : "CP_HEADLINE");
}

std::string PointDetailViewController::amountText(const core::Value& entry)
{
    // An "integral" of 5 gives "+5" with status 0 and "-5" with any other status.
    return (core::intAt(entry, "integral_status") == 0 ? "+" : "-") + core::textAt(entry, "integral");
}

int PointDetailViewController::tableViewNumberOfRowsInSection(ui::TableView&, int)
{
    return static_cast<int>(dataArray.size());
}

ui::TableViewCellPtr PointDetailViewController::tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    auto cell = PointDetailCell::cellWithTableView(tableView);
    // The row count comes from this same list; at() throws if a row lies beyond it.
    const auto& entry = dataArray.at(static_cast<size_t>(indexPath.row));
    cell->nameL()->setText(kindText(entry));
    cell->pointL()->setText(amountText(entry));
    return cell;
}

KESTRO_REGISTER_SCREEN(PointDetailViewController)

} // namespace kestro
