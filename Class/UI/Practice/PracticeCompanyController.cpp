/*
 * Lists the internship companies and lets the person add, view, change, delete or mark one as
 * default. The cells report button presses to the list controller through a weak delegate; the
 * controller sends the request and loads the list again once it is accepted, so the rows show
 * server data and not local edits. The add and change forms share PracticeCompanyForm and the
 * field table of companyFields(), whose order ties together inputs, checks and sent values. A
 * saved form pops itself, and the list reloads as it reappears.
 */
#include "Class/UI/Practice/PracticeCompanyController.h"
#include "Class/App/ScreenRegistry.h"

#include "Class/Category/EWUtils.h"
#include "Class/Service/CPHttpManager.h"
#include "Class/Service/PracticeService.h"
#include "Class/UI/Practice/PracticeText.h"

#include "Platform/Core/RunLoop.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/Refresh.h"

#include <utility>

namespace kestro {

namespace {
const ui::Color kPracticeCompanyText = ui::Color::rgb(51, 51, 51);
constexpr const char* kFailure = "数据异常！";
constexpr const char* kNoCompanies = "你还没有实习单位，赶快去新增吧！";

// Row captions beside the values, in the row's order.
struct RowLine {
    const char* caption;
    const char* key;
};
// PracticeCompanyCell walks this table by label index, for captions when it is built and for
// values in configCell(), so each label needs an entry here.
const RowLine kRowLines[] = { { "单位名称", "corp_name" }, { "单位地址", "corp_addr" }, { "联系人", "corp_manager" },
    { "职务", "corp_post" }, { "联系电话", "corp_cont" }, { "实习部门", "corp_dept" }, { "实习岗位", "user_station" },
    { "岗位职责", "station_none" } };

// Leaves the screen after half a second. The screen is held weakly and its navigation controller
// is looked up only when the time is up, so a screen that is gone or already off its stack pops
// nothing.
void popSoon(const std::shared_ptr<ui::ViewController>& screen)
{
    core::RunLoop::main().postAfter(0.5, ui::weakly(screen, [](ui::ViewController& s) {
        if (auto* nav = s.navigationController())
            nav->popViewController(true);
    }));
}
} // namespace

// The position in this table is the contract: the form creates its inputs in this order, values()
// returns them in it, checkCompanyFields() reads it by index and sendable() picks from fixed
// positions. Moving an entry means changing the indexes in sendable() too. The static array is
// built once, so the returned reference stays valid.
const std::array<CompanyField, 8>& companyFields()
{
    static const std::array<CompanyField, 8> fields = { {
        { "corp_name", "实习单位名称", "实习单位不能为空" },
        { "corp_addr", "地址", "地址不能为空" },
        { "corp_manager", "联系人", "联系人不能为空" },
        { "corp_post", "职务", "职务不能为空" },
        { "corp_cont", "联系电话", "联系电话不能为空" },
        { "corp_dept", "实习部门", "实习部门不能为空" },
        { "user_station", "实习岗位", "实习岗位不能为空" },
        { "station_none", "岗位职责", "岗位职责不能为空" },
    } };
    return fields;
}

// Gives the text for the first field that fails, in form order, or nothing when all pass. With an
// empty address and a malformed phone number the person hears about the address, as index 1 comes
// before index 4.
std::optional<std::string> checkCompanyFields(const std::array<std::string, 8>& values)
{
    for (size_t i = 0; i < values.size(); ++i) {
        if (values[i].empty())
            return std::string(companyFields()[i].emptyText);
        // Reached only for a filled field, so an empty phone number gets its own "must not be
        // empty" text and not the one about the format.
        if (std::string(companyFields()[i].key) == "corp_cont" && !ew_checkPhoneNumber(values[i]))
            return std::string("电话格式不正确");
    }
    return std::nullopt;
}

// ---- row --------------------------------------------------------------------------------------

PracticeCompanyCell::PracticeCompanyCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
    selectionStyle = ui::TableViewCellSelectionStyle::None;
    double w = practice::screenWidth();
    // The card starts 10 points down, which leaves a gap between rows. Eight lines of 30 points
    // from y = 10 end at 250, and the bottom strip from 255 to 305 closes the card's height of
    // 305. Another line would need all of these numbers moved.
    auto card = std::make_shared<ui::View>(ui::Rect { 0, 10, w, 305 });
    card->setBackgroundColor(ui::Color::white());
    for (size_t i = 0; i < m_labels.size(); ++i) {
        auto caption = std::make_shared<ui::Label>(ui::Rect { 15, 10 + 30.0 * i, 80, 30 });
        caption->font = ui::Font::system(14);
        caption->textColor = ui::Color::rgb(153, 153, 153);
        caption->setText(std::string(kRowLines[i].caption) + ":");
        // Starts where the caption ends (15 + 80 = 95) and stops 15 points before the right edge:
        // at a width of 375 it is 265 wide and ends at 360.
        auto value = std::make_shared<ui::Label>(ui::Rect { 95, 10 + 30.0 * i, w - 110, 30 });
        value->font = ui::Font::system(14);
        value->textColor = kPracticeCompanyText;
        card->addSubview(caption);
        card->addSubview(value);
        m_labels[i] = value;
    }
    // Holds nothing but the dividing line. The two buttons lie over the strip but belong to the
    // card, so hiding the strip does not hide them.
    m_bottomV = std::make_shared<ui::View>(ui::Rect { 0, 255, w, 50 });
    auto line = std::make_shared<ui::View>(ui::Rect { 15, 0, w - 15, 1 });
    line->setBackgroundColor(ui::Color::rgb(238, 238, 238));
    m_bottomV->addSubview(line);
    card->addSubview(m_bottomV);
    m_defaultBtn = std::make_shared<ui::Button>(ui::Rect { 15, 265, 100, 30 });
    m_defaultBtn->setTitle("设为默认");
    m_defaultBtn->setTitleColor(kPracticeCompanyText);
    m_defaultBtn->titleLabel()->font = ui::Font::system(13);
    m_defaultBtn->accessibilityIdentifier = "companyDefault";
    m_defaultBtn->contentHorizontalAlignment = ui::ContentHorizontalAlignment::Left;
    m_defaultBtn->titleEdgeInsets = { 0, 6, 0, 0 };
    m_deleteBtn = std::make_shared<ui::Button>(ui::Rect { w - 75, 265, 60, 30 });
    m_deleteBtn->setTitle("删除");
    m_deleteBtn->setTitleColor(kPracticeCompanyText);
    m_deleteBtn->titleLabel()->font = ui::Font::system(13);
    m_deleteBtn->setBackgroundImage(ui::Image::named("shanchu"));
    m_deleteBtn->accessibilityIdentifier = "companyDelete";
    card->addSubview(m_defaultBtn);
    card->addSubview(m_deleteBtn);
    contentView()->addSubview(card);
}

// Sets anew whatever differs between rows, because a pooled cell still carries the content of its
// former row. The key and the path are kept for the button presses: deletion uses the key, the
// default change the path.
void PracticeCompanyCell::configCell(const core::Value& record, const ui::IndexPath& path, bool last)
{
    if (!record.is_object())
        return;
    m_pk = core::textAt(record, "pk_exer_addrs");
    m_path = path;
    // Only the text "1" marks the default company; any other value shows the row as not default.
    m_default = core::textAt(record, "is_default") == "1";
    for (size_t i = 0; i < m_labels.size(); ++i)
        m_labels[i]->setText(core::textAt(record, kRowLines[i].key));
    // The ring (or tick) keeps its own size and shape left of the title: stretched over the whole
    // button as a background it became a blurred oval.
    m_defaultBtn->setImage(ui::Image::named(m_default ? "duigou" : "meixuanzhong"));
    m_defaultBtn->setTitle(m_default ? "默认单位" : "设为默认");
    m_defaultBtn->setSelected(m_default);
    // The last row goes without the dividing line, while its buttons stay visible.
    m_bottomV->setHidden(last);
    // The cell owns the buttons and they own these handlers, so a strong reference to the cell
    // here would form a cycle and keep it alive.
    auto self = core::sharedFrom(*this);
    m_defaultBtn->onTouchUpInside = ui::weakly(self, [](PracticeCompanyCell& c) { c.defaultClick(); });
    m_deleteBtn->onTouchUpInside = ui::weakly(self, [](PracticeCompanyCell& c) { c.deleteClick(); });
}

// Asks for the opposite of the flag the row shows: "0" from a default row, "1" from any other.
void PracticeCompanyCell::defaultClick()
{
    // The row follows the server: its flag changes when the list comes back after an accepted
    // change, and stays as it was after a refused or failed one.
    if (auto d = delegate.lock())
        d->defaultData(m_path, m_default ? "0" : "1");
}

// Passes the company's key and not its position, so the request names the same company even if the
// rows have moved since.
void PracticeCompanyCell::deleteClick()
{
    if (auto d = delegate.lock())
        d->deleteData(m_pk);
}

// ---- list -------------------------------------------------------------------------------------

void PracticeCompanyController::viewDidLoad()
{
    CPBaseTableViewController::viewDidLoad();
    tableView()->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    // Must come before the first row is asked for: the cell method dequeues by this identifier and
    // casts the result to PracticeCompanyCell without a check.
    tableView()->registerClass<PracticeCompanyCell>(PracticeCompanyCell::kReuseIdentifier);
    auto self = core::sharedFrom(*this);
    tableView()->setRefreshHeader(ui::RefreshHeader::create(ui::weakly(self, [](PracticeCompanyController& s) { s.loadCompanies(); })));
    view()->addSubview(tableView());
    loadCompanies();
}

// std::exchange returns the old flag while setting it. A flag that starts false therefore skips
// the first appearance, whose load viewDidLoad() has already started, and later appearances reload
// without the success toast.
void PracticeCompanyController::viewWillAppear(bool animated)
{
    CPBaseTableViewController::viewWillAppear(animated);
    // Back from the add or the company form: the list shows what the platform holds now.
    if (std::exchange(m_shownBefore, true))
        loadCompanies(false);
}

void PracticeCompanyController::layoutNavigationBar()
{
    titleLabel()->setText("实习单位");
    showBackButton();
    rightBarButton()->setImage(ui::Image::named("tianjia"));
    rightBarButton()->accessibilityIdentifier = "addCompany";
    rightBarButton()->setHidden(false);
}

void PracticeCompanyController::clickRightBarButton()
{
    if (auto* nav = navigationController())
        nav->pushViewController(std::make_shared<AddPraticeCompanyController>(), true);
}

// tellSuccess governs the success toast alone; a failure is reported either way, and so is an
// empty list.
void PracticeCompanyController::loadCompanies(bool tellSuccess)
{
    request<PracticeCompanyController>([](auto done) { CPHttpManager::getUserRollCallPracticeAddrsList(done); },
        { .ok =
                [](PracticeCompanyController& s, const Reply& reply) {
                    // An accepted list is the list: an empty one empties the rows.
                    auto list = reply.json().value("list", core::Value::array());
                    // Anything but an array is replaced by an empty one, so the row methods can
                    // rely on dataArray being an array.
                    s.dataArray = list.is_array() ? list : core::Value::array();
                    s.tableView()->reloadData();
                    if (s.dataArray.empty())
                        s.showToast(core::Value(kNoCompanies));
                },
            .done = [](PracticeCompanyController& s, const Reply&) { s.endRefreshing(); } },
        { .loading = true, .failureText = kFailure, .toastSuccess = tellSuccess });
}

void PracticeCompanyController::defaultData(const ui::IndexPath& path, const std::string& value)
{
    auto* row = rowAt(path);
    if (!row)
        return;
    // Copied because rowAt() gives a pointer to the row, and a reload may replace dataArray while
    // the request is still out.
    core::Value record = *row;
    // The whole record travels with the change, so one that fails this check is refused with a
    // toast before anything is sent.
    if (!PracticeService::hasCompanyFields(record)) {
        showToast(core::Value(kFailure));
        return;
    }
    request<PracticeCompanyController>(
        [record, value](auto done) { PracticeService::changeCompanyDefault(record, value, done); },
        { .ok = [](PracticeCompanyController& s, const Reply&) { s.loadCompanies(); } },
        { .loading = true, .failureText = kFailure, .toastSuccess = true });
}

// No row is removed here. An accepted deletion loads the list again, and reloading the table gives
// the cells their new paths and works out afresh which row is last; after a refusal the row is
// still there.
void PracticeCompanyController::deleteData(const std::string& pk)
{
    request<PracticeCompanyController>([pk](auto done) { PracticeService::deleteCompany(pk, done); },
        { .ok = [](PracticeCompanyController& s, const Reply&) { s.loadCompanies(); } },
        { .loading = true, .failureText = kFailure, .toastSuccess = true });
}

ui::TableViewCellPtr PracticeCompanyController::tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& ip)
{
    auto cell = std::static_pointer_cast<PracticeCompanyCell>(tableView.dequeueReusableCellWithIdentifier(PracticeCompanyCell::kReuseIdentifier, ip));
    // The last flag compares with size - 1: of three rows, the one at index 2 is last. The cast to
    // int keeps the comparison signed.
    if (auto* row = rowAt(ip))
        cell->configCell(*row, ip, ip.row == static_cast<int>(dataArray.size()) - 1);
    // Set on each pass, since the cell may be new or may come from the pool.
    cell->delegate = core::sharedFrom(*this);
    return cell;
}

void PracticeCompanyController::tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& ip)
{
    // The row only leads on: it does not stay marked when the person comes back.
    tableView.deselectRowAtIndexPath(ip, true);
    auto* row = rowAt(ip);
    auto* nav = navigationController();
    if (!row || !nav)
        return;
    auto form = std::make_shared<EditPracticeCompanyController>();
    // Must be set before the push: the form's viewDidLoad() reads pkexer to fetch the company.
    form->pkexer = core::textAt(*row, "pk_exer_addrs");
    nav->pushViewController(form, true);
}

// ---- forms ------------------------------------------------------------------------------------

void PracticeCompanyForm::viewDidLoad()
{
    CPBaseViewController::viewDidLoad();
    double w = practice::screenWidth(), h = practice::screenHeight();
    // The scroll view begins below the navigation bar and takes the rest of the height, hence h -
    // kBarHeight.
    m_scrollView = std::make_shared<ui::KeyboardAvoidingScrollView>(ui::Rect { 0, kBarHeight, w, h - kBarHeight });
    m_scrollView->setBackgroundColor(ui::Color::clear());
    m_scrollView->setDelegate(core::sharedFrom(*this));
    for (size_t i = 0; i < m_fields.size(); ++i) {
        // Inputs are stacked 44 points apart, so the eighth starts at 308 and ends at 352. The
        // index i also picks the placeholder and key, which keeps m_fields parallel to
        // companyFields().
        auto field = std::make_shared<ui::TextField>(ui::Rect { 10, 44.0 * i, w - 20, 44 });
        field->textColor = kPracticeCompanyText;
        field->font = ui::Font::system(14);
        field->placeholder = companyFields()[i].placeholder;
        field->placeholderColor = ui::Color::rgb(153, 153, 153);
        field->placeholderFont = ui::Font::system(14);
        field->accessibilityIdentifier = companyFields()[i].key;
        m_scrollView->addSubview(field);
        m_fields[i] = field;
    }
    view()->addSubview(m_scrollView);
}

// Returns the raw texts, untrimmed, at the same indexes as companyFields(); checkCompanyFields()
// and sendable() depend on that.
std::array<std::string, 8> PracticeCompanyForm::values() const
{
    std::array<std::string, 8> out;
    for (size_t i = 0; i < m_fields.size(); ++i)
        out[i] = m_fields[i]->text();
    return out;
}

void PracticeCompanyForm::setEditable(bool editable)
{
    for (auto& f : m_fields)
        f->setEnabled(editable);
}

void AddPraticeCompanyController::layoutNavigationBar()
{
    titleLabel()->setText("新增实习单位");
    showBackButton();
    rightBarButton()->setTitle("确认");
    rightBarButton()->setHidden(false);
}

namespace {
// Values in the order of the add and change functions' arguments.
struct Sendable {
    // All eight members are strings, so the compiler cannot notice two of them swapped; the member
    // order has to match the initialiser in sendable().
    std::string name, manager, dept, cont, addr, station, post, none;
};
// Reorders by position. The address, second in the form, becomes the fifth member; the department,
// sixth in the form, becomes the third.
Sendable sendable(const std::array<std::string, 8>& v)
{
    // Form order: name, addr, manager, post, cont, dept, station, duties.
    return { v[0], v[2], v[5], v[4], v[1], v[6], v[3], v[7] };
}
} // namespace

void AddPraticeCompanyController::clickRightBarButton()
{
    view()->endEditing(true);
    auto v = values();
    // Checked before the button is disabled, so a rejected input leaves it ready for another
    // press.
    if (auto why = checkCompanyFields(v)) {
        showToast(core::Value(*why));
        return;
    }
    Sendable s = sendable(v);
    // One company a press: inert while it is out.
    rightBarButton()->setEnabled(false);
    // Runs after a refused or a failed request. After success the button stays disabled, so the
    // same company cannot be added again in the half second before the screen closes.
    auto again = [](AddPraticeCompanyController& screen, const Reply&) { screen.rightBarButton()->setEnabled(true); };
    request<AddPraticeCompanyController>(
        [s](auto done) {
            // The "0" stands where the change request passes its default flag: a new company is
            // not sent as the default one.
            CPHttpManager::sendUserRollCallPracticeAddrsAdd(s.name, s.manager, s.dept, s.cont, s.addr, s.station, s.post, s.none, "0", done);
        },
        { .ok = [](AddPraticeCompanyController& screen, const Reply&) { popSoon(screen.shared_from_this()); },
            .refused = again,
            .failed = again },
        { .loading = true, .failureText = kFailure, .toastSuccess = true, .mustBeTold = true });
}

void EditPracticeCompanyController::viewDidLoad()
{
    PracticeCompanyForm::viewDidLoad();
    m_isEdit = false;
    std::string pk = pkexer;
    request<EditPracticeCompanyController>(
        [pk](auto done) { CPHttpManager::getUserRollCallPracticeAddrsItemWithPkExerAddrs(pk, done); },
        { .ok =
                [](EditPracticeCompanyController& s, const Reply& reply) {
                    // Kept whole because the form has no input for is_default;
                    // clickRightBarButton() reads the flag from here when it sends the change, and
                    // anything but "1" goes out as "0".
                    s.m_record = reply.json();
                    for (size_t i = 0; i < s.m_fields.size(); ++i)
                        s.m_fields[i]->setText(core::textAt(s.m_record, companyFields()[i].key));
                    s.setEditable(false);
                } },
        { .loading = true, .failureText = kFailure, .toastSuccess = true });
}

void EditPracticeCompanyController::layoutNavigationBar()
{
    titleLabel()->setText("单位详情");
    showBackButton();
    rightBarButton()->setTitle("修改");
    rightBarButton()->setHidden(false);
}

// One button serves two steps, told apart by m_isEdit. The first press unlocks the inputs and
// changes the title; the next one checks the values and sends them. A failed check returns with
// the form still unlocked.
void EditPracticeCompanyController::clickRightBarButton()
{
    view()->endEditing(true);
    if (!m_isEdit) {
        setEditable(true);
        rightBarButton()->setTitle("完成");
        m_isEdit = true;
        return;
    }
    auto v = values();
    if (auto why = checkCompanyFields(v)) {
        showToast(core::Value(*why));
        return;
    }
    // Locks the inputs while the change is out. The title keeps saying 完成 until the save is
    // accepted, so editAgain only has to restore the inputs and the flag.
    setEditable(false);
    m_isEdit = false;
    // Not saved: the form stays as it was typed, and 完成 sends it again.
    auto editAgain = [](EditPracticeCompanyController& screen, const Reply&) {
        screen.setEditable(true);
        screen.m_isEdit = true;
    };
    Sendable s = sendable(v);
    // The company keeps its own default flag.
    std::string isDefault = core::textAt(m_record, "is_default") == "1" ? "1" : "0";
    std::string pk = pkexer;
    request<EditPracticeCompanyController>(
        [s, pk, isDefault](auto done) {
            CPHttpManager::sendUserRollCallPracticeAddrsChangeWithPkExerAddrs(
                pk, s.name, s.manager, s.dept, s.cont, s.addr, s.station, s.post, s.none, isDefault, done);
        },
        { .ok =
                [](EditPracticeCompanyController& screen, const Reply&) {
                    screen.rightBarButton()->setTitle("修改");
                    // The list beneath loads the companies again when it reappears, so the saved
                    // values need not be handed back to it.
                    popSoon(screen.shared_from_this());
                },
            .refused = editAgain,
            .failed = editAgain },
        { .loading = true, .failureText = kFailure, .toastSuccess = true, .mustBeTold = true });
}

KESTRO_REGISTER_SCREEN(PracticeCompanyController)
KESTRO_REGISTER_SCREEN(AddPraticeCompanyController)
KESTRO_REGISTER_SCREEN(EditPracticeCompanyController)

} // namespace kestro
