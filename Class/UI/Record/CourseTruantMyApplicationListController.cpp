/*
 * Lists the witnesses of one appeal with their answers and sends the appeal to a witness again on
 * request. The opener sets record_id before the screen appears, since viewWillAppear loads the
 * list with it. Each cell keeps a copy of its entry; a tap on its button passes that entry's item
 * code through a weak delegate to reAppealWith. The flag m_resending lets one re-send out at a
 * time, and after an accepted one the screen closes itself instead of reloading.
 */
#include "Class/UI/Record/CourseTruantMyApplicationListController.h"

#include "Class/App/ScreenRegistry.h"

#include "Class/Service/CPHttpManager.h"

#include "Platform/Core/Dispatch.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/Device/Environment.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/ImageService.h"
#include "Platform/UI/NavigationController.h"

namespace kestro {

// ---- Row -----------------------------------------------------------------------------------------

CourseTruantMyApplicationListCell::CourseTruantMyApplicationListCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
    // Positions come from the screen width. At 375 the name covers 60 to 265 and the button 275 to
    // 360, so a gap of 10 remains between them.
    const double W = device::Environment::current().screenSize().width;
    selectionStyle = ui::TableViewCellSelectionStyle::None;
    m_icon = ui::make<ui::ImageView>(ui::Rect { 15, 6, 34, 34 });
    // Needed for the round picture: the corner radius set in configWith cuts the image only when
    // clipping is on.
    m_icon->setClipsToBounds(true);
    m_name = ui::make<ui::Label>(ui::Rect { 60, 0, W - 170, 46 });
    m_name->font = ui::Font::system(14);
    m_name->textColor = ui::Color::rgb(51, 51, 51);
    m_button = ui::Button::create();
    m_button->setFrame({ W - 100, 8, 85, 30 });
    m_button->titleLabel()->font = ui::Font::system(13);
    // The title a new cell carries until configWith meets a state that it knows.
    m_button->setTitle(core::L("CP_TOBE_AGREE"));
    m_button->setTitleColor(ui::Color::rgb(85, 85, 85));
    m_button->layer().cornerRadius = 4;
    m_button->layer().borderWidth = 0.5;
    m_button->layer().borderColor = ui::Color::rgb(210, 210, 210);
    // A plain this is enough here, because the button belongs to the cell; a shared pointer would
    // keep the cell alive through its own button.
    m_button->addTarget([this] { cellBtnClick(); }, ui::TouchUpInside);
    contentView()->addSubview(m_icon);
    contentView()->addSubview(m_name);
    contentView()->addSubview(m_button);
}

// Fills the row and maps the witness's state to the button's title and colour: 1 is still to
// agree, 2 has agreed, 3 offers to send again. The state arrives as text, so it is converted
// before the switch.
void CourseTruantMyApplicationListCell::configWith(const MyAbsentAppealInfo& entry)
{
    // Kept because cellBtnClick reads the item code from it later; a reused cell must not send the
    // code of its former row.
    info = entry;
    ui::setImageWithURL(m_icon, entry.user_pic, gfx::Image::named("mrtx_n"), {});
    // Half the width of the square icon, 17 for 34, turns it into a circle.
    m_icon->layer().cornerRadius = m_icon->width() / 2;
    m_name->setText(entry.user_name);
    const char* key = nullptr;
    ui::Color color;
    switch (core::intValue(entry.explain_item_status)) {
    case 1: key = "CP_TOBE_AGREE"; color = ui::Color::rgb(85, 85, 85); break;
    case 2: key = "CP_HAVEAGREE"; color = ui::Color::rgb(170, 170, 170); break;
    case 3: key = "CP_RETRANSMISSION"; color = ui::Color::rgb(0, 255, 0); break;
    default: return; // the button stays as it was
    }
    m_button->setTitle(core::L(key));
    m_button->setTitleColor(color);
    m_button->setEnabled(true);
}

// Reports the tap with the item code, whatever state is shown. With the screen gone the weak
// delegate is empty and nothing is sent.
void CourseTruantMyApplicationListCell::cellBtnClick()
{
    if (auto d = delegate.lock())
        d->CourseTruantMyApplicationListCellDidClickReSend(info.explain_item_code);
}

// ---- Screen --------------------------------------------------------------------------------------

void CourseTruantMyApplicationListController::viewDidLoad()
{
    CPBaseTableViewController::viewDidLoad();
    // The same identifier is used to dequeue the cells below; the two must stay equal.
    tableView()->registerClass<CourseTruantMyApplicationListCell>("CourseTruantMyApplicationListCell");
    tableView()->setSeparatorStyle(ui::TableViewCellSeparatorStyle::SingleLine);
    m_listData.clear();
}

void CourseTruantMyApplicationListController::viewWillAppear(bool animated)
{
    CPBaseTableViewController::viewWillAppear(animated);
    requestList();
}

void CourseTruantMyApplicationListController::layoutNavigationBar()
{
    titleLabel()->setText(core::L("CP_ABSENTEEISM_APPROL"));
    showBackButton();
}

void CourseTruantMyApplicationListController::requestList()
{
    // Copied so that the request closure has its own id and doesn't refer to the screen.
    const std::string id = record_id;
    request<CourseTruantMyApplicationListController>(
        [id](auto done) { CPHttpManager::getUserExplainItemWithId(id, done); },
        { .ok =
                [](CourseTruantMyApplicationListController& s, const Reply& r) {
                    // Replaces all entries at once, then reloads, as the table takes its row count
                    // from this vector.
                    s.m_listData = r.model<MyAbsentAppealInfoList>().record_item_list;
                    s.tableView()->reloadData();
                },
            .refused =
                [](CourseTruantMyApplicationListController& s, const Reply& r) {
                    // Shows the server's reason in place of the request's own refusal toast, which
                    // is switched off below. A refusal without a reason shows nothing, and the old
                    // rows stay.
                    if (!r.info().empty())
                        s.showToast(r.info(), kToastDuration);
                } },
        { .loading = true, .toastRefusal = false });
}

void CourseTruantMyApplicationListController::CourseTruantMyApplicationListCellDidClickReSend(const std::string& code)
{
    reAppealWith(code);
}

// Sends the appeal to the witness behind this item code once more. A refusal or failure lowers the
// flag for another try; success leaves it raised, so no second re-send can start in the second
// before the screen closes.
void CourseTruantMyApplicationListController::reAppealWith(const std::string& code)
{
    // One re-send at a time.
    if (m_resending)
        return;
    m_resending = true;
    request<CourseTruantMyApplicationListController>(
        [code](auto done) { CPHttpManager::sendUserExplainReplayWithCode(code, done); },
        { .ok =
                [](CourseTruantMyApplicationListController& s, const Reply&) {
                    // The wait leaves the success toast a moment on this screen. The navigation
                    // controller is looked up only when the time is up, as the screen may have
                    // left the stack by then.
                    core::dispatch::after(1.0, ui::weakly(s, [](CourseTruantMyApplicationListController& screen) {
                        if (auto* nav = screen.navigationController())
                            nav->popViewController(true);
                    }));
                },
            .refused = [](CourseTruantMyApplicationListController& s, const Reply&) { s.m_resending = false; },
            .failed = [](CourseTruantMyApplicationListController& s, const Reply&) { s.m_resending = false; } },
        // Whether the appeal went again is told also when the student went back meanwhile.
        { .toastSuccess = true, .successText = core::L("CP_SUBMIT_SUCCESS"), .mustBeTold = true });
}

int CourseTruantMyApplicationListController::tableViewNumberOfRowsInSection(ui::TableView&, int)
{
    return static_cast<int>(m_listData.size());
}

ui::TableViewCellPtr CourseTruantMyApplicationListController::tableViewCellForRowAtIndexPath(ui::TableView& tableView,
    const ui::IndexPath& indexPath)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier("CourseTruantMyApplicationListCell", indexPath);
    auto row = std::dynamic_pointer_cast<CourseTruantMyApplicationListCell>(cell);
    // An index outside the data gives back the cell unfilled instead of reading past the vector.
    if (row && size_t(indexPath.row) < m_listData.size()) {
        // Cells are reused, so the delegate is set only when it is missing or has expired.
        if (!row->delegate.lock())
            row->delegate = core::sharedFrom(*this);
        row->configWith(m_listData[size_t(indexPath.row)]);
    }
    return cell;
}

void CourseTruantMyApplicationListController::tableViewDidSelectRowAtIndexPath(ui::TableView& tableView,
    const ui::IndexPath& indexPath)
{
    // Selecting a row has no action of its own; this only clears the highlight.
    tableView.deselectRowAtIndexPath(indexPath, true);
}

KESTRO_REGISTER_SCREEN(CourseTruantMyApplicationListController)

} // namespace kestro
