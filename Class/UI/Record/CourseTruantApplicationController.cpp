/*
 * Shows the appeals waiting for the user's word and sends each answer. The cell builds its card
 * once and is refilled on reuse; its buttons pass the stored appeal id and the shown name through
 * a weak delegate to the screen, which turns them into a deal type and a request. Loaded data
 * lives in m_listData, from which the table reads its count and its rows, so each replacement is
 * followed by a reload. An accepted answer changes nothing locally: the list is fetched again to
 * show the new counts and state.
 */
#include "Class/UI/Record/CourseTruantApplicationController.h"

#include "Class/App/ScreenRegistry.h"

#include "Class/Service/CPHttpManager.h"

#include "Platform/Core/Dispatch.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Device/Environment.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/NavigationController.h"

namespace kestro {

namespace {
const ui::Color kLine = ui::Color::rgb(210, 210, 210);
const ui::Color kCourseTruantApplicationText = ui::Color::rgb(51, 51, 51);
const ui::Color kSoft = ui::Color::rgb(153, 153, 153);
constexpr const char* kFirstUseKey = "first";

// Creates a label, adds it to the parent and returns it, so the parent must exist before the first
// call.
std::shared_ptr<ui::Label> rowLabel(const std::shared_ptr<ui::View>& parent, ui::Rect frame, double size, ui::Color color)
{
    auto l = ui::make<ui::Label>(frame);
    l->font = ui::Font::system(size);
    l->textColor = color;
    parent->addSubview(l);
    return l;
}
}

// ---- Row -----------------------------------------------------------------------------------------

CourseTruantCell::CourseTruantCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
    // The frames are worked out here in the constructor from the screen width, not from the cell's
    // own size.
    const double W = device::Environment::current().screenSize().width;
    selectionStyle = ui::TableViewCellSelectionStyle::None;
    auto& c = contentView();
    // The card spans 10 to 240, which leaves a gap of 10 below it in the row height of 250 that
    // the screen reports.
    bgV = ui::make<ui::View>(ui::Rect { 10, 10, W - 20, 230 });
    bgV->setBackgroundColor(ui::Color::white());
    bgV->layer().borderWidth = 1;
    bgV->layer().borderColor = kLine;
    c->addSubview(bgV);
    const double w = bgV->width();

    appealMan = rowLabel(bgV, { 10, 8, 60, 20 }, 13, kSoft);
    appealMan->setText(core::L("CP_APPEALMAN"));
    // The name ends exactly where the time begins. On a 375 wide screen w is 355, so the name
    // covers 70 to 195 and the time 195 to 345.
    applicationMan = rowLabel(bgV, { 70, 8, w - 230, 20 }, 14, kCourseTruantApplicationText);
    timeL = rowLabel(bgV, { w - 160, 8, 150, 20 }, 12, kSoft);
    timeL->textAlignment = ui::TextAlignment::Right;
    lineV1 = ui::make<ui::View>(ui::Rect { 10, 34, w - 20, 0.5 });
    lineV1->setBackgroundColor(kLine);
    bgV->addSubview(lineV1);

    courseRQ = rowLabel(bgV, { 10, 42, 85, 20 }, 13, kCourseTruantApplicationText);
    courseXQ = rowLabel(bgV, { 95, 42, 50, 20 }, 13, kCourseTruantApplicationText);
    courseTime = rowLabel(bgV, { 145, 42, w - 155, 20 }, 13, kCourseTruantApplicationText);
    // Lesson and teacher share the inner width equally: with w = 355 each gets 167.5, and they
    // meet at 177.5.
    courseName = rowLabel(bgV, { 10, 66, (w - 20) / 2, 20 }, 14, kCourseTruantApplicationText);
    teacherName = rowLabel(bgV, { 10 + (w - 20) / 2, 66, (w - 20) / 2, 20 }, 13, kSoft);
    teacherName->textAlignment = ui::TextAlignment::Right;
    appealReason = rowLabel(bgV, { 10, 92, 70, 20 }, 13, kSoft);
    appealReason->setText(core::L("CP_APPEALREASON"));
    reasonL = rowLabel(bgV, { 80, 92, w - 90, 40 }, 13, kCourseTruantApplicationText);
    // The box is 40 high, enough for two lines at this size; a longer reason is cut off.
    reasonL->numberOfLines = 2;
    contentL = rowLabel(bgV, { 10, 134, 0, 0 }, 13, kCourseTruantApplicationText);

    witnessS = rowLabel(bgV, { 10, 138, 60, 20 }, 13, kSoft);
    witnessS->setText(core::L("CP_WITNESS"));
    noDeclearL = rowLabel(bgV, { 70, 138, (w - 80) / 2, 20 }, 13, kCourseTruantApplicationText);
    statusL = rowLabel(bgV, { w - 90, 138, 80, 20 }, 13, ui::Color::rgb(255, 150, 0));
    statusL->textAlignment = ui::TextAlignment::Right;
    auto agreeCaption = rowLabel(bgV, { 70, 160, 40, 20 }, 13, kSoft);
    agreeCaption->setText(core::L("CP_AGREE"));
    agreeL = rowLabel(bgV, { 110, 160, 40, 20 }, 13, ui::Color::rgb(130, 221, 100));
    auto refuseCaption = rowLabel(bgV, { 150, 160, 40, 20 }, 13, kSoft);
    refuseCaption->setText(core::L("CP_REFUSE"));
    refuseL = rowLabel(bgV, { 190, 160, 40, 20 }, 13, ui::Color::rgb(255, 0, 0));

    // Both buttons get the same width with gaps of 10 around and between them. With w = 355 they
    // cover 10 to 172.5 and 182.5 to 345.
    auto makeButton = [&](double x, const char* key, ui::Color color) {
        auto b = ui::Button::create();
        b->setFrame({ x, 188, (w - 30) / 2, 34 });
        b->setTitle(core::L(key));
        b->setTitleColor(ui::Color::white());
        b->setBackgroundColor(color);
        b->layer().cornerRadius = 4;
        b->titleLabel()->font = ui::Font::system(14);
        bgV->addSubview(b);
        return b;
    };
    agreeBtn = makeButton(10, "CP_AGREE", ui::Color::rgb(0, 201, 33));
    refuseBtn = makeButton(20 + (w - 30) / 2, "CP_REFUSE", ui::Color::rgb(255, 100, 80));
    // The cell owns its buttons, so these targets hold a plain this; a shared pointer to the cell
    // would make the two keep each other alive.
    agreeBtn->addTarget([this] { agreeBtnClick(); }, ui::TouchUpInside);
    refuseBtn->addTarget([this] { refuseBtnClick(); }, ui::TouchUpInside);
}

// Sends the id stored by the last fill of the row, with the name as shown, which the screen needs
// for its toast. If the screen has gone, the weak delegate is empty and the tap does nothing.
void CourseTruantCell::agreeBtnClick()
{
    if (auto d = delegate.lock())
        d->handleA(strId, applicationMan->text());
}

void CourseTruantCell::refuseBtnClick()
{
    if (auto d = delegate.lock())
        d->handleR(strId, applicationMan->text());
}

// ---- Screen --------------------------------------------------------------------------------------

void CourseTruantApplicationController::viewDidLoad()
{
    CPBaseTableViewController::viewDidLoad();
    auto& defaults = core::UserDefaults::standard();
    // Only a stored "0" brings up the help; a key that was never written reads as "" and doesn't.
    // Writing "1" first means the next opening skips it.
    if (defaults.stringForKey(kFirstUseKey).value_or("") == "0") {
        defaults.setString("1", kFirstUseKey);
        showHelpV();
    }
    // The identifier must match the one used for dequeuing in tableViewCellForRowAtIndexPath.
    tableView()->registerClass<CourseTruantCell>("CourseTruantCell");
    tableView()->setSeparatorStyle(ui::TableViewCellSeparatorStyle::SingleLine);
    m_listData.clear();
}

void CourseTruantApplicationController::viewWillAppear(bool animated)
{
    CPBaseTableViewController::viewWillAppear(animated);
    requestList();
}

void CourseTruantApplicationController::layoutNavigationBar()
{
    titleLabel()->setText(core::L("CP_ABSENTEEISM_APPROL"));
    showBackButton();
}

std::string CourseTruantApplicationController::getStatus(long long status)
{
    switch (status) {
    case 1: return core::L("CP_APPLY");
    case 2: return core::L("CP_SURE");
    case 3: return core::L("CP_REJECT");
    default: return "";
    }
}

// The limits are exclusive: a height of 480 takes the first picture, 568 the second, and 600 or
// more the last.
std::string CourseTruantApplicationController::helpImageName(double H)
{
    if (H < 500)
        return "iphone4s.jpg";
    if (H < 600)
        return "iphone6.jpg";
    return "iphone6p.jpg";
}

// The picture ignores touches and the clear button is added after it, so the button lies on top
// and receives the tap that dismisses both.
void CourseTruantApplicationController::showHelpV()
{
    const double W = screenWidth(), H = screenHeight();
    m_helpButton = ui::Button::create();
    m_helpButton->setFrame({ 0, W / 2, W, H / 2 });
    m_helpButton->setBackgroundColor(ui::Color::clear());
    m_helpButton->accessibilityIdentifier = "inbox.help";
    m_helpButton->addTarget(ui::weakly(*this, &CourseTruantApplicationController::helpDismiss), ui::TouchUpInside);
    m_helpV = ui::make<ui::ImageView>(ui::Rect { 0, 20, W, H - 20 });
    m_helpV->setImage(gfx::Image::named(helpImageName(H)));
    m_helpV->setUserInteractionEnabled(false);
    view()->addSubview(m_helpV);
    view()->addSubview(m_helpButton);
}

// Does nothing when no help is showing, so it may be called more than once.
void CourseTruantApplicationController::hideHelpV()
{
    if (m_helpV)
        m_helpV->removeFromSuperview();
    m_helpV.reset();
    // The transparent button has no use once the picture is gone.
    if (m_helpButton)
        m_helpButton->removeFromSuperview();
    m_helpButton.reset();
}

void CourseTruantApplicationController::helpDismiss()
{
    hideHelpV();
}

void CourseTruantApplicationController::requestList()
{
    request<CourseTruantApplicationController>([](auto done) { CPHttpManager::getUserExplainRecordWithCode("", done); },
        { .ok =
                [](CourseTruantApplicationController& s, const Reply& r) {
                    // The reply replaces the whole list. The reload has to follow directly,
                    // because the table's row count comes from this vector.
                    s.m_listData = r.model<AbsentAppealInfoList>().record_list;
                    s.tableView()->reloadData();
                },
            .refused =
                [](CourseTruantApplicationController& s, const Reply& r) {
                    // The request's own refusal toast is switched off below, so the server's text
                    // is shown here, and a refusal without a text stays silent. The rows already
                    // loaded are kept.
                    if (!r.info().empty())
                        s.showToast(r.info(), kToastDuration);
                } },
        { .toastRefusal = false });
}

void CourseTruantApplicationController::handleA(const std::string& appealId, const std::string& name)
{
    // "2" stands for agreeing and "3" for refusing; the same value also selects the toast text in
    // requestUserExplainDealInfo.
    requestUserExplainDealInfo("2", appealId, name);
}

void CourseTruantApplicationController::handleR(const std::string& appealId, const std::string& name)
{
    requestUserExplainDealInfo("3", appealId, name);
}

// The record id and deal type go to the server, while the name is used only in the success text.
// The flag m_answering is raised before the request and lowered in its done handler, not in the ok
// handler, so that a refused answer can be tried again.
void CourseTruantApplicationController::requestUserExplainDealInfo(const std::string& dealType, const std::string& recordId,
    const std::string& name)
{
    // One answer at a time: a second tap while one is out would answer twice.
    if (m_answering)
        return;
    m_answering = true;
    // Any deal type other than "2" gets the text for a refusal.
    const std::string toastKey = dealType == "2" ? "CP_V_THANKSMUCH" : "CP_V_FRATRICIDAL";
    request<CourseTruantApplicationController>(
        [recordId, dealType](auto done) { CPHttpManager::sendUserExplainDealWithId(recordId, dealType, done); },
        { .ok =
                [](CourseTruantApplicationController& s, const Reply&) {
                    // The shared pointer keeps the screen alive for the 0.3 seconds until the list
                    // is requested again.
                    auto self = core::sharedFrom(s);
                    core::dispatch::after(0.3, [self] { self->requestList(); });
                },
            .done = [](CourseTruantApplicationController& s, const Reply&) { s.m_answering = false; } },
        // Whether the answer was sent is told also when the student went back meanwhile.
        { .loading = true, .toastSuccess = true, .successText = core::LF(toastKey, { name }), .mustBeTold = true });
}

int CourseTruantApplicationController::tableViewNumberOfRowsInSection(ui::TableView&, int)
{
    return static_cast<int>(m_listData.size());
}

ui::TableViewCellPtr CourseTruantApplicationController::tableViewCellForRowAtIndexPath(ui::TableView& tableView,
    const ui::IndexPath& indexPath)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier("CourseTruantCell", indexPath);
    auto row = std::dynamic_pointer_cast<CourseTruantCell>(cell);
    // A row past the end of the data is returned unfilled instead of reading outside the vector. A
    // negative row becomes a huge number in the cast and fails the same test.
    if (!row || size_t(indexPath.row) >= m_listData.size())
        return cell;
    const auto& a = m_listData[size_t(indexPath.row)];
    // The cell keeps this as a weak pointer, so rows don't hold the screen alive.
    row->delegate = core::sharedFrom(*this);
    row->applicationMan->setText(a.explain_user);
    row->timeL->setText(a.explain_time);
    row->courseRQ->setText(a.lesson_date);
    row->courseXQ->setText(a.week_day);
    row->courseTime->setText(a.lesson_time);
    row->courseName->setText(a.lesson_name);
    row->teacherName->setText(a.teacher_name);
    row->reasonL->setText(a.explain_reason);
    // This count is set into a localized phrase, while the agree and refuse counts below are bare
    // numbers because the cell has fixed captions beside them.
    row->noDeclearL->setText(core::LF("CP_NODECLEAR_V", { a.commit_num }));
    row->agreeL->setText(a.ok_num);
    row->refuseL->setText(a.no_num);
    // The state arrives as text and is turned into a number first; an unknown state leaves the
    // label empty.
    row->statusL->setText(getStatus(core::intValue(a.explain_status)));
    // Must be renewed on each fill. The buttons send this id, so a reused cell with an old one
    // would answer a different appeal.
    row->strId = a.explain_code;
    // The identifiers carry the row number, for example "inbox.agree.0" for the first row, and so
    // have to follow the cell to its new row.
    row->agreeBtn->accessibilityIdentifier = "inbox.agree." + std::to_string(indexPath.row);
    row->refuseBtn->accessibilityIdentifier = "inbox.refuse." + std::to_string(indexPath.row);
    return cell;
}

KESTRO_REGISTER_SCREEN(CourseTruantApplicationController)

} // namespace kestro
