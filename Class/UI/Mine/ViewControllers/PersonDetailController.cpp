/*
 * Runs the profile editor as a small state machine over one set of model strings. Rows are drawn
 * from the model and the profile record; the panels, the signature cell and the phone binding
 * write to the model, so a row that is off screen shows the new value when it is next drawn. The
 * right bar button leads from Viewing to Editing to Saving, and an accepted save reloads the model
 * and returns to Viewing. The head picture goes its own way: it is shown and uploaded in any mode,
 * without touching the values being edited.
 */
#include "Class/UI/Mine/ViewControllers/PersonDetailController.h"
#include "Class/App/ScreenRegistry.h"

#include "Class/Service/LoginUserDetail.h"
#include "Class/Service/ProfileService.h"
#include "Class/Widget/MineCells.h"
#include "Class/UI/Mine/ViewControllers/HeadPicture.h"
#include "Class/UI/Mine/ViewControllers/PhotoCaptureController.h"
#include "Class/UI/Mine/ViewControllers/ProfileFormParts.h"

#include "Platform/Core/Dates.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/Device/PhotoLibrary.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/NavigationController.h"

#include <algorithm>

namespace kestro {

// Anything but an object becomes an empty object, so the field lookups always have an object to
// work on. The model strings don't change here; they follow when loadModelFromRecord next runs.
void PersonDetailController::setDetailInfo(const core::Value& detailInfo)
{
    m_detailInfo = detailInfo.is_object() ? detailInfo : core::Value::object();
}

void PersonDetailController::viewDidLoad()
{
    CPBaseTableViewController::viewDidLoad();
    double w = screenWidth(), h = screenHeight();
    auto& table = tableView();
    table->setFrame({ 0, 0, w, h - kBarHeight });
    m_array1 = { core::L("CP_NAME"), core::L("CP_SEX"), core::L("CP_BIRTH"), core::L("CP_PHONE") };
    // Must be filled before reloadAllComponents below, since the wheel takes its row count and
    // titles from this list.
    m_sexArray = { core::L("CP_MALE"), core::L("CP_FAMALE") };
    table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);

    m_scrollView = profileform::embedTable(*this, table, kBarHeight);

    // Starting at 50 and 200 high, the wheel fills the panel down to kPanelHeight (250) and leaves
    // a strip of 50 free above it. The date wheel uses the same frame.
    m_sexPicker = std::make_shared<ui::PickerView>(ui::Rect { 0, 50, w, 200 });
    m_sexPicker->accessibilityIdentifier = "sexPicker";
    auto self = core::sharedFrom(*this);
    m_sexPicker->setDataSource(std::static_pointer_cast<ui::PickerViewDataSource>(self));
    m_sexPicker->setDelegate(std::static_pointer_cast<ui::PickerViewDelegate>(self));
    m_sexPicker->reloadAllComponents();
    m_sexPickerBgView = buildPanel(m_sexPicker, true);

    m_datePicker = std::make_shared<ui::DatePicker>(ui::Rect { 0, 50, w, 200 });
    m_datePicker->accessibilityIdentifier = "datePicker";
    m_datePicker->setDatePickerMode(ui::DatePickerMode::Date);
    m_datePickerBgView = buildPanel(m_datePicker, false);
}

// Both panels share one layout; the flag picks the handler that receives the pressed button's tag
// and the name the panel is given.
std::shared_ptr<ui::View> PersonDetailController::buildPanel(std::shared_ptr<ui::View> wheel, bool sex)
{
    return profileform::makePickerPanel(*view(), std::move(wheel), core::L("CP_CANCLE"), core::L("CP_CONFIRM"),
        ui::weakly(*this, sex ? &PersonDetailController::btnSexSelect : &PersonDetailController::btnDateSelect), sex ? "sex" : "date");
}

void PersonDetailController::viewWillAppear(bool animated)
{
    CPBaseTableViewController::viewWillAppear(animated);
    // The record is refreshed in every mode, because the name and education rows are drawn
    // straight from it. Without a cached object the one from setDetailInfo stays.
    if (auto cached = LoginUserDetail::read(); cached && cached->is_object())
        m_detailInfo = *cached;
    // While editing (or after a save that did not go through) the user's own values stay.
    if (m_mode == Mode::Viewing)
        loadModelFromRecord();
    tableView()->reloadData();
}

// Overwrites all the values the user can edit, so it may only run when none of them are waiting to
// be saved: on appearing in Viewing mode and after an accepted save.
void PersonDetailController::loadModelFromRecord()
{
    m_sex = core::textAt(m_detailInfo, "sex");
    m_birthday = core::textAt(m_detailInfo, "birthday");
    m_phone = core::textAt(m_detailInfo, "user_phone");
    m_signature = core::textAt(m_detailInfo, "signature");
    m_photoUrl = core::textAt(m_detailInfo, "user_pic");
    // The birthday wheel starts at the stored birthday (today only when none is stored); while
    // editing it keeps wherever it was left.
    if (auto birthday = core::DateFormatter("yyyy-MM-dd").date(m_birthday); birthday && m_datePicker)
        m_datePicker->setDate(*birthday);
}

void PersonDetailController::layoutNavigationBar()
{
    titleLabel()->setText(core::L("CP_TITLE_PERSONDETAIL"));
    showBackButton();
    rightBarButton()->setTitle(core::L("CP_EDIT"));
    rightBarButton()->setHidden(false);
    navBackgroundView()->setHidden(false);
}

// Only Viewing leads to Editing. From Editing or Saving the press sends, so after a failed save,
// with the mode still Saving and m_saving false again, the same button tries once more.
void PersonDetailController::clickRightBarButton()
{
    if (m_mode == Mode::Viewing) {
        setMode(Mode::Editing);
        return;
    }
    // One save at a time: "完成" does nothing until the reply is in.
    if (m_saving)
        return;
    setMode(Mode::Saving);
    requestUserChangeInfo();
}

// The reload is part of the change: whether the signature can be edited and whether the phone row
// shows its arrow are decided from m_mode when the cells are configured.
void PersonDetailController::setMode(Mode mode)
{
    m_mode = mode;
    rightBarButton()->setTitle(core::L(mode == Mode::Viewing ? "CP_EDIT" : "CP_COMPLETE"));
    tableView()->reloadData();
}

void PersonDetailController::requestUserChangeInfo()
{
    // Ends typing before the values are copied below, so that the signature cell can still hand
    // its final text to m_signature.
    view()->endEditing(true);
    m_saving = true;
    // A copy, captured by value: changes to the model while the request is out do not alter what
    // is sent.
    ProfileService::Info info { m_sex, m_birthday, m_phone, m_signature };
    request<PersonDetailController>([info](auto done) { ProfileService::changeInfo(info, done); },
        { .ok =
                [](PersonDetailController& s, const Reply&) {
                    s.m_detailInfo = LoginUserDetail::dictionary();
                    // Loaded before setMode, whose reload then draws the rows from the saved
                    // record.
                    s.loadModelFromRecord();
                    s.setMode(Mode::Viewing);
                },
            // Not saved: the editor stays saving with the user's values; "完成" reads the rows and
            // sends them again, and sex and birthday wait for a success.
            .done = [](PersonDetailController& s, const Reply&) { s.m_saving = false; } },
        { .toastSuccess = true, .mustBeTold = true });
}

// ---- rows

int PersonDetailController::tableViewNumberOfRowsInSection(ui::TableView&, int section)
{
    // The 4 must match InfoRow, whose values index the identifier arrays in configureInfoCell.
    return section == InfoSection ? 4 : 1;
}

// The heights go with the frames set in the cells: the head row's rule lies at 87 of 88, and the
// signature's text view is 70 high.
double PersonDetailController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath)
{
    switch (indexPath.section) {
    case HeadSection:
        return 88;
    case InfoSection:
        return 44;
    case EducationSection:
        return 104;
    default:
        return 70;
    }
}

double PersonDetailController::tableViewHeightForHeaderInSection(ui::TableView&, int section)
{
    switch (section) {
    case HeadSection:
        return 10;
    case InfoSection:
        // No gap here, so the info rows follow directly below the head picture.
        return 0;
    default:
        return 17.5;
    }
}

std::shared_ptr<ui::View> PersonDetailController::tableViewViewForHeaderInSection(ui::TableView&, int)
{
    auto header = std::make_shared<ui::View>();
    header->setBackgroundColor(ui::Color::rgb(245, 245, 245));
    header->layer().borderWidth = 0.5;
    header->layer().borderColor = ui::Color::rgb(210, 210, 210);
    return header;
}

ui::TableViewCellPtr PersonDetailController::tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    switch (indexPath.section) {
    case HeadSection: {
        auto cell = PersonDetailHeadCell::cellWithTableView(tableView);
        // The order matters: configCell sets the recorded picture, then a picked one still being
        // uploaded covers it. The other way round, a reload during the upload would bring the old
        // picture back.
        cell->configCell(m_photoUrl, core::textAt(m_detailInfo, "user_name"));
        if (m_pickedPicture)
            cell->changeHeadPhotoWithImage(m_pickedPicture);
        cell->delegate = core::sharedFrom(*this);
        // Held weakly so that didPickImage can update the row directly without keeping a discarded
        // cell alive.
        m_headCell = cell;
        return cell;
    }
    case InfoSection: {
        auto cell = PersonDetailCell::cellWithTableView(tableView);
        configureInfoCell(*cell, static_cast<InfoRow>(indexPath.row));
        return cell;
    }
    case EducationSection: {
        auto cell = std::dynamic_pointer_cast<MineCell3>(tableView.dequeueReusableCellWithIdentifier("MineCell3"));
        if (!cell)
            cell = std::make_shared<MineCell3>();
        cell->configCell(m_detailInfo);
        return cell;
    }
    default: {
        auto cell = PersonDetailSignCell::cellWithTableView(tableView);
        cell->configPersonDetailSignCellWithstr(m_signature);
        // Editable in Saving as well as Editing, so the text can be corrected after a refused
        // save.
        cell->editTextV->setUserInteractionEnabled(m_mode != Mode::Viewing);
        cell->onTextChanged = ui::weakly(*this, [](PersonDetailController& s, const std::string& text) { s.m_signature = text; });
        return cell;
    }
    }
}

// A reused cell may have served another info row, so everything that differs between rows is set
// again here before the switch adds the row's own part.
void PersonDetailController::configureInfoCell(PersonDetailCell& cell, InfoRow row)
{
    double w = screenWidth();
    bool editing = m_mode == Mode::Editing;
    static const char* const ids[] = { "nameRow", "sexRow", "birthdayRow", "phoneRow" };
    static const char* const buttonIds[] = { "nameButton", "sexButton", "birthdayButton", "phoneButton" };
    cell.accessibilityIdentifier = ids[row];
    cell.overlayBtn->accessibilityIdentifier = buttonIds[row];
    // The fields only display values in every mode; changes come through the overlay button's
    // action.
    cell.contentTextF->setUserInteractionEnabled(false);
    cell.contentTextF->setEnabled(row != SexRow && row != BirthdayRow);
    cell.contentTextF->setFrame({ 95, 0, w - 115, 44 });
    cell.rightArows->setHidden(row != PhoneRow);
    for (auto& part : std::initializer_list<std::shared_ptr<ui::View>> { cell.titleL, cell.contentTextF, cell.lineV })
        part->setHidden(false);
    cell.overlayBtn->setHidden(row == NameRow);
    cell.overlayBtn->removeAllTargets();
    // Without this a reused cell could still run the action of the row it showed before.
    cell.overlayBtn->onTouchUpInside = nullptr;
    switch (row) {
    case NameRow:
        cell.configPersonCellWithstr(m_array1[0], core::textAt(m_detailInfo, "user_name"));
        break;
    case SexRow:
        cell.configPersonCellWithstr(m_array1[1], m_sex);
        cell.overlayBtn->onTouchUpInside = ui::weakly(*this, &PersonDetailController::sexBtnClick);
        break;
    case BirthdayRow:
        cell.configPersonCellWithstr(m_array1[2], m_birthday);
        cell.overlayBtn->onTouchUpInside = ui::weakly(*this, &PersonDetailController::dateBtnClick);
        break;
    case PhoneRow:
        cell.configPersonCellWithstr(m_array1[3], m_phone);
        if (editing) {
            // While editing the number is not changed here (only through its binding screen, outside
            // editing): the row takes no taps and shows no arrow, but it still shows the number that
            // "完成" sends, lined up with the values above it.
            cell.rightArows->setHidden(true);
            cell.overlayBtn->setHidden(true);
        } else {
            // Makes room for the arrow: at a width of 320 the field ends at 100 + 180 = 280 and
            // the arrow starts at 290. The frame set above would end at 300.
            cell.contentTextF->setFrame({ 100, 0, w - 140, 44 });
            cell.overlayBtn->onTouchUpInside = ui::weakly(*this, &PersonDetailController::goBoundPhoneVC);
        }
        break;
    }
}

// Gives null when the table has no cell for the row, so callers store the value in the model first
// and treat the cell as optional.
std::shared_ptr<PersonDetailCell> PersonDetailController::infoCell(InfoRow row)
{
    return std::dynamic_pointer_cast<PersonDetailCell>(tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(row, InfoSection)));
}

void PersonDetailController::scrollViewDidScroll(ui::ScrollView&)
{
    view()->endEditing(true);
}

// ---- sex and birthday panels

void PersonDetailController::sexBtnClick()
{
    // The button also lies over the row in Viewing and Saving, so the mode is checked here. The
    // two flags let only one panel be open at a time.
    if (m_mode != Mode::Editing || m_isDateViewShow)
        return;
    m_isSexViewShow = true;
    showPanel(m_sexPickerBgView);
}

void PersonDetailController::dateBtnClick()
{
    if (m_mode != Mode::Editing || m_isSexViewShow)
        return;
    m_isDateViewShow = true;
    showPanel(m_datePickerBgView);
}

void PersonDetailController::showPanel(const std::shared_ptr<ui::View>& panel)
{
    // Closes the keyboard first, as the panel takes the bottom of the screen. At a height of 667
    // the panel's top goes to 417.
    view()->endEditing(true);
    panel->setFrame({ 0, screenHeight() - kPanelHeight, screenWidth(), kPanelHeight });
    panel->addAnimation(ui::KeyAnimation::makeTransition("push", "fromTop", 0.3), "Transition");
}

void PersonDetailController::hidePanel(const std::shared_ptr<ui::View>& panel)
{
    // One panel height below the edge: at 667 the top goes to 917, so the whole panel is off
    // screen.
    panel->setFrame({ 0, screenHeight() + kPanelHeight, screenWidth(), kPanelHeight });
    panel->addAnimation(ui::KeyAnimation::makeTransition("push", "fromBottom", 0.3), "Transition");
}

std::optional<std::string> PersonDetailController::pickerViewTitleForRow(ui::PickerView&, int row, int)
{
    if (row < 0 || static_cast<size_t>(row) >= m_sexArray.size())
        return std::nullopt;
    return m_sexArray[static_cast<size_t>(row)];
}

void PersonDetailController::pickerViewDidSelectRow(ui::PickerView&, int row, int)
{
    // Only a pending choice; m_sex changes on confirm. It outlives a cancel, so confirming later
    // without turning the wheel takes the row chosen last.
    if (row >= 0 && static_cast<size_t>(row) < m_sexArray.size())
        m_tempSex = m_sexArray[static_cast<size_t>(row)];
}

void PersonDetailController::btnSexSelect(int tag)
{
    if (tag == 1) {
        // Confirmed without turning the wheel: the wheel's first row.
        if (m_tempSex.empty())
            m_tempSex = "男";
        m_sex = m_tempSex;
        if (auto cell = infoCell(SexRow))
            cell->contentTextF->setText(m_sex);
    }
    // Cleared on cancel as well as confirm; left set, it would keep dateBtnClick from opening its
    // panel.
    m_isSexViewShow = false;
    hidePanel(m_sexPickerBgView);
}

void PersonDetailController::btnDateSelect(int tag)
{
    if (tag == 1) {
        // No pending value is needed, as the wheel itself holds the date. 5 March 1990 becomes
        // "1990-03-05".
        m_birthday = core::DateFormatter("yyyy-MM-dd").string(m_datePicker->date());
        if (auto cell = infoCell(BirthdayRow))
            cell->contentTextF->setText(m_birthday);
    }
    m_isDateViewShow = false;
    hidePanel(m_datePickerBgView);
}

// ---- phone

void PersonDetailController::goBoundPhoneVC()
{
    // Allowed in Saving too, so the number can still be changed after a save that failed.
    if (m_mode == Mode::Editing)
        return;
    auto bind = login_routes::boundPhone(core::sharedFrom(*this));
    if (auto* nav = navigationController())
        nav->pushViewController(bind, true);
}

void PersonDetailController::changeTextFieldTo(const std::string& phone)
{
    // Lasts in the model while the mode is Saving; in Viewing the next appearance takes the phone
    // from the record again.
    m_phone = phone;
    if (auto cell = infoCell(PhoneRow))
        cell->contentTextF->setText(phone);
}

// ---- picture

void PersonDetailController::headClick()
{
    // The order of the two titles fixes the indices that actionSheetClickedButtonAtIndex reads:
    // album first, camera second.
    auto sheet = std::make_shared<ui::ActionSheet>("", core::L("CP_CANCLE"), std::nullopt,
        std::vector<std::string> { core::L("CP_FROMALBUM"), core::L("CP_CAMERA") });
    sheet->onButton = ui::weakly(*this, [](PersonDetailController& s, int index) { s.actionSheetClickedButtonAtIndex(index); });
    sheet->showInView(view());
}

void PersonDetailController::actionSheetClickedButtonAtIndex(int index)
{
    if (index != 0 && index != 1)
        return;
    bool camera = index == 1;
    // For the album, available means that it holds at least one photo; an empty one leads to the
    // alert, just like a missing camera.
    bool available = camera ? PhotoCaptureController::isCameraAvailable() : !device::PhotoLibrary::current().photos().empty();
    if (!available) {
        auto alert = std::make_shared<ui::AlertView>(core::L(camera ? "CP_OPENCAMERA" : "CP_OPENALBUM"), "",
            std::nullopt, std::vector<std::string> { core::L("CP_CONFIRM") });
        alert->show();
        return;
    }
    headpicture::choose(*this, camera, ui::weakly(*this, &PersonDetailController::didPickImage));
}

void PersonDetailController::didPickImage(const ui::ImagePtr& image)
{
    if (!image)
        return;
    // Remembered before the upload starts, because a reload in the meantime draws the row from it
    // and the reply compares against it.
    m_pickedPicture = image;
    if (auto cell = m_headCell.lock())
        cell->changeHeadPhotoWithImage(image);
    requestUpdataPic(image);
}

void PersonDetailController::requestUpdataPic(const ui::ImagePtr& image)
{
    // The service keeps the records (and the helper the image cache) right whatever happens to this
    // screen; the screen only redraws, and the helper says what went wrong.
    headpicture::upload(*this, image, core::L("CP_DATAEXCEPTION"), false,
        ui::weakly(*this, [image](PersonDetailController& s, const Reply& upload) {
            // Compares pointers: if a second picture was picked before the first upload ended, the
            // first reply leaves the second one showing.
            if (s.m_pickedPicture == image)
                s.m_pickedPicture.reset();
            if (upload.ok()) {
                // Only the address and the record are taken over. Calling loadModelFromRecord here
                // would throw away sex, birthday, phone and signature values not yet saved.
                s.m_photoUrl = core::textAt(upload.json(), "imgUrl");
                s.m_detailInfo = LoginUserDetail::dictionary();
            }
            // Not uploaded: the recorded picture again.
            s.tableView()->reloadData();
        }));
}

KESTRO_REGISTER_SCREEN(PersonDetailController)

} // namespace kestro
