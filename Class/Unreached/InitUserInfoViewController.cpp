/*
 * Runs a table form over one profile record, m_detailInfo, taken from the LoginUserDetail cache
 * or, failing that, fetched from the server. m_rowValues backs the four info rows, and setRowValue
 * writes it together with the cell on show, so the pickers, the phone screen and table reloads
 * agree. Two flags keep the sex and birthday row buttons from opening one panel over the other.
 * refreshUserInfo reads the rows back and submits them, while a picked picture goes separately
 * through didPickImage and requestUpdataPic. After an accepted reply, m_detailInfo is refreshed
 * before the table is reloaded.
 */
#include "Class/Unreached/InitUserInfoViewController.h"
#include "Class/App/ScreenRegistry.h"

#include "Class/Category/EWTextLayout.h"
#include "Class/Service/CPHttpManager.h"
#include "Class/Service/LoginUserDetail.h"
#include "Class/Service/LoginUserInfo.h"
#include "Class/Service/ProfileService.h"
#include "Class/UI/Mine/ViewControllers/HeadPicture.h"
#include "Class/UI/Mine/ViewControllers/PhotoCaptureController.h"
#include "Class/UI/Mine/ViewControllers/ProfileFormParts.h"

#include "Platform/Core/Dates.h"
#include "Platform/Core/Dispatch.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/Device/PhotoLibrary.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/NavigationController.h"

#include <algorithm>

namespace kestro {
namespace {

// Row numbers inside section 1, where row 0 is the name. The same number indexes kRowKeys,
// m_array1 and m_rowValues, so a new or moved row has to change in all of them.
constexpr int kSexRow = 1;
constexpr int kBirthdayRow = 2;
constexpr int kPhoneRow = 3;
// One pattern both writes and parses the birthday, so text such as "1999-04-05" set by dateChanged
// can be read back by dateBtnClick.
constexpr const char* kInitUserInfoDayPattern = "yyyy-MM-dd";

// The row keys of the profile record.
const char* const kRowKeys[] = { "user_name", "sex", "birthday", "user_phone" };

} // namespace

void InitUserInfoViewController::viewDidLoad()
{
    CPBaseTableViewController::viewDidLoad();
    const double W = screenWidth(), H = screenHeight();
    auto table = tableView();
    table->setFrame({ 0, 0, W, H - kBarHeight });
    table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);

    // An absent, non-object or empty cached record counts as no profile and starts a fetch. The
    // rows below are then filled from a record that may still be empty; the fetch's ok handler
    // fills them again and reloads the table.
    if (auto cached = LoginUserDetail::read(); cached && cached->is_object() && !cached->empty()) {
        m_detailInfo = *cached;
    } else {
        requestUserDetailInfoWithUserPk(LoginUserInfo::text("pk_user"), "");
    }
    for (int row = 0; row < 4; ++row)
        m_rowValues[static_cast<size_t>(row)] = core::textAt(m_detailInfo, kRowKeys[row]);
    m_signature = core::textAt(m_detailInfo, "signature");

    m_scrollView = profileform::embedTable(*this, table, kBarHeight);

    auto self = core::sharedFrom(*this);
    // The picker starts at 50 and is 200 high, so it ends at 250, the height showPanel and
    // hidePanel give the panel. The date picker below uses the same frame.
    m_sexPicker = std::make_shared<ui::PickerView>(ui::Rect { 0, 50, W, 200 });
    // The controller owns the picker, so the picker gets weak pointers back; shared ones would
    // form a cycle that keeps both alive.
    m_sexPicker->setDataSource(std::weak_ptr<ui::PickerViewDataSource>(self));
    m_sexPicker->setDelegate(std::weak_ptr<ui::PickerViewDelegate>(self));
    m_sexPickerBgView = makePanel(m_sexPicker, &InitUserInfoViewController::btnSexSelect);

    m_datePicker = std::make_shared<ui::DatePicker>(ui::Rect { 0, 50, W, 200 });
    m_datePicker->setDatePickerMode(ui::DatePickerMode::Date);
    m_datePicker->addTarget(ui::weakly(*this, &InitUserInfoViewController::dateChanged), ui::ValueChanged);
    m_datePickerBgView = makePanel(m_datePicker, &InitUserInfoViewController::btnDateSelect);
}

// Both pickers share this builder; the member pointer decides whether the panel's buttons report
// their tag to btnSexSelect or btnDateSelect.
std::shared_ptr<ui::View> InitUserInfoViewController::makePanel(const std::shared_ptr<ui::View>& picker,
    void (InitUserInfoViewController::*select)(int))
{
    return profileform::makePickerPanel(*view(), picker, "取消", "确定", ui::weakly(*this, select));
}

void InitUserInfoViewController::layoutNavigationBar()
{
    titleLabel()->setText(core::L("CP_TITLE_PERSONDETAIL"));
    showBackButton();
    rightBarButton()->setTitle("完成");
    rightBarButton()->setHidden(false);
    navBackgroundView()->setHidden(false);
}

// ---- table

double InitUserInfoViewController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath)
{
    // Section 0 is the head picture, 1 the four info rows, 2 the signature. The 44 must agree with
    // the height of the overlay button and phone field set in tableViewCellForRowAtIndexPath.
    return indexPath.section == 0 ? 88 : indexPath.section == 1 ? 44 : 55;
}

std::shared_ptr<ui::View> InitUserInfoViewController::tableViewViewForHeaderInSection(ui::TableView& tableView, int section)
{
    // The heights 10 and 17.5 repeat those of tableViewHeightForHeaderInSection and have to change
    // with them.
    auto header = std::make_shared<ui::View>(ui::Rect { 0, 0, tableView.width(), section == 0 ? 10 : 17.5 });
    header->layer().borderWidth = 0.5;
    header->layer().borderColor = ui::Color::rgb(210, 210, 210);
    header->setBackgroundColor(ui::Color::rgb(245, 245, 245));
    return header;
}

ui::TableViewCellPtr InitUserInfoViewController::tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    const double W = screenWidth();
    if (indexPath.section == 0) {
        auto cell = PersonDetailHeadCell::cellWithTableView(tableView);
        cell->delegate = core::sharedFrom(*this);
        // The required-picture check in refreshUserInfo reads m_photoUrl, which is taken from the
        // record whenever the head row is built.
        m_photoUrl = core::textAt(m_detailInfo, "user_pic");
        cell->configCell(m_photoUrl);
        // While an upload is pending, the picked picture covers the one from the record, so a
        // reload in between does not bring the old picture back.
        if (m_pickedPicture)
            cell->changeHeadPhotoWithImage(m_pickedPicture);
        // Kept as a weak pointer so that didPickImage can change the picture directly without
        // holding on to a cell the table has dropped.
        m_headCell = cell;
        return cell;
    }
    if (indexPath.section == 2) {
        auto cell = PersonDetailSignCell::cellWithTableView(tableView);
        cell->configPersonDetailSignCellWithstr(m_signature);
        // Each edit is copied into m_signature at once, so submitting and rebuilding the row need
        // no access to the cell.
        cell->onTextChanged = ui::weakly(*this, [](InitUserInfoViewController& s, const std::string& text) { s.m_signature = text; });
        return cell;
    }
    int row = indexPath.row;
    auto cell = PersonDetailCell::cellWithTableView(tableView);
    cell->configPersonCellWithstr(m_array1.at(static_cast<size_t>(row)), m_rowValues.at(static_cast<size_t>(row)));
    // Cells are reused across rows, so the earlier row's action must go first; otherwise one tap
    // could run both that action and the new one.
    cell->overlayBtn->removeAllTargets();
    cell->overlayBtn->setHidden(true);
    // No info row is typed into: sex, birthday and phone change through the overlay button, and
    // the name row, whose button stays hidden, is display only.
    cell->contentTextF->setUserInteractionEnabled(false);
    cell->rightArows->setHidden(row != kPhoneRow);
    if (row == kSexRow || row == kBirthdayRow || row == kPhoneRow) {
        cell->contentTextF->setEnabled(false);
        cell->overlayBtn->setFrame({ 0, 0, W, 44 });
        cell->overlayBtn->setHidden(false);
        cell->overlayBtn->accessibilityIdentifier = row == kSexRow ? "sexButton" : row == kBirthdayRow ? "birthdayButton" : "phoneButton";
        // The row chooses the member function to run: the sex panel, the date panel or the phone
        // binding screen.
        auto action = row == kSexRow ? &InitUserInfoViewController::sexBtnClick
            : row == kBirthdayRow    ? &InitUserInfoViewController::dateBtnClick
                                     : &InitUserInfoViewController::goBoundPhoneVC;
        cell->overlayBtn->addTarget(ui::weakly(*this, action), ui::TouchUpInside);
    }
    // The phone row is the one that shows the arrow, so its field stops 40 short of the right
    // edge: at W = 375 it runs from 100 to 335.
    if (row == kPhoneRow)
        cell->contentTextF->setFrame({ 100, 0, W - 140, 44 });
    return cell;
}

std::shared_ptr<PersonDetailCell> InitUserInfoViewController::infoCell(int row)
{
    // Gives null when the table has no cell for the row or the cell is of another type, so callers
    // must check the result.
    return std::dynamic_pointer_cast<PersonDetailCell>(tableView()->cellForRowAtIndexPath({ 1, row }));
}

std::string InitUserInfoViewController::rowValue(int row)
{
    // A cell on show wins; otherwise the stored text stands in, so a row scrolled out of view can
    // still be read. A row outside 0 to 3 without a cell makes at() throw.
    if (auto cell = infoCell(row))
        return cell->contentTextF->text();
    return m_rowValues.at(static_cast<size_t>(row));
}

void InitUserInfoViewController::setRowValue(int row, const std::string& text)
{
    // The stored text is written whether or not a cell exists, because a cell built later takes
    // its text from here.
    m_rowValues.at(static_cast<size_t>(row)) = text;
    if (auto cell = infoCell(row))
        cell->contentTextF->setText(text);
}

// ---- panels

void InitUserInfoViewController::showPanel(const std::shared_ptr<ui::View>& panel)
{
    const double W = screenWidth(), H = screenHeight();
    panel->addAnimation(ui::KeyAnimation::makeTransition("push", "fromTop", 0.3), "Transition");
    // The panel sits against the bottom edge: with H = 667 its top is at 417.
    panel->setFrame({ 0, H - 250, W, 250 });
    // Without this the table's scroll view or the other panel could cover it.
    view()->bringSubviewToFront(panel.get());
}

void InitUserInfoViewController::hidePanel(const std::shared_ptr<ui::View>& panel)
{
    const double W = screenWidth(), H = screenHeight();
    panel->addAnimation(ui::KeyAnimation::makeTransition("push", "fromBottom", 0.3), "Transition");
    // Parks the panel fully below the screen: with H = 667 its top moves to 917. It stays in the
    // view tree for the next showPanel.
    panel->setFrame({ 0, H + 250, W, 250 });
}

void InitUserInfoViewController::sexBtnClick()
{
    // Ignores the tap while the date panel is open. The flag is cleared in
    // hideDatePickerViewWithAnimate, so every way of closing that panel has to go through it.
    if (m_isDateViewShow)
        return;
    m_isSexViewShow = true;
    // Ends text entry, such as in the signature, before the panel takes the bottom of the screen.
    view()->endEditing(true);
    showPanel(m_sexPickerBgView);
}

void InitUserInfoViewController::dateBtnClick()
{
    if (m_isSexViewShow)
        return;
    m_isDateViewShow = true;
    view()->endEditing(true);
    // Starts the picker at the birthday on show. Text that does not parse, such as an empty row,
    // leaves the picker on the date it already has.
    if (auto date = core::DateFormatter(kInitUserInfoDayPattern).date(rowValue(kBirthdayRow)))
        m_datePicker->setDate(*date);
    showPanel(m_datePickerBgView);
}

// Opens the sex panel directly, without the date-panel check and the end of editing that
// sexBtnClick performs.
void InitUserInfoViewController::showClassPickerViewWithAnimate()
{
    m_sexPicker->reloadAllComponents();
    m_isSexViewShow = true;
    showPanel(m_sexPickerBgView);
}

void InitUserInfoViewController::hideClassPickerViewWithAnimate()
{
    // Clearing the flag is what lets dateBtnClick open its panel again.
    m_isSexViewShow = false;
    hidePanel(m_sexPickerBgView);
}

void InitUserInfoViewController::showDatePickerViewWithAnimate()
{
    m_isDateViewShow = true;
    showPanel(m_datePickerBgView);
}

void InitUserInfoViewController::hideDatePickerViewWithAnimate()
{
    m_isDateViewShow = false;
    hidePanel(m_datePickerBgView);
}

// The row must be below the size of m_sexArray or at() throws; the fixed count of 2 in
// pickerViewNumberOfRowsInComponent has to follow that array.
std::optional<std::string> InitUserInfoViewController::pickerViewTitleForRow(ui::PickerView&, int row, int)
{
    return m_sexArray.at(static_cast<size_t>(row));
}

// The choice appears in the row as soon as the wheel stops on it, before it is confirmed;
// cancelling is handled by btnSexSelect.
void InitUserInfoViewController::pickerViewDidSelectRow(ui::PickerView&, int row, int)
{
    m_sex = m_sexArray.at(static_cast<size_t>(row));
    setRowValue(kSexRow, m_sex);
}

void InitUserInfoViewController::btnSexSelect(int tag)
{
    // Cancel undoes the wheel's live changes by putting back the record's value. Confirm has
    // nothing to write, since pickerViewDidSelectRow has already set the row.
    if (tag == 0)
        setRowValue(kSexRow, core::textAt(m_detailInfo, "sex"));
    hideClassPickerViewWithAnimate();
}

// Previews the date in the row while the wheel turns; nothing is stored in the profile until
// btnDateSelect gets a confirm.
void InitUserInfoViewController::dateChanged()
{
    setRowValue(kBirthdayRow, core::DateFormatter(kInitUserInfoDayPattern).string(m_datePicker->date()));
}

void InitUserInfoViewController::btnDateSelect(int tag)
{
    if (tag == 0) {
        setRowValue(kBirthdayRow, core::textAt(m_detailInfo, "birthday"));
    } else {
        // Read from the picker rather than the row, so confirming without turning the wheel still
        // takes the date on show.
        m_birthday = core::DateFormatter(kInitUserInfoDayPattern).string(m_datePicker->date());
        setRowValue(kBirthdayRow, m_birthday);
        // The confirmed birthday is kept in the profile at once, form or no form.
        LoginUserDetail::setValue("birthday", m_birthday);
    }
    hideDatePickerViewWithAnimate();
}

// ---- picture

namespace {
// These titles are both the sheet's labels and the keys choosePictureFrom compares, so the two
// uses must share the constants.
constexpr const char* kAlbumButton = "从相册选择";
constexpr const char* kCameraButton = "相机";
}

void InitUserInfoViewController::headClick()
{
    auto sheet = std::make_shared<ui::ActionSheet>("", "取消", std::nullopt, std::vector<std::string> { kAlbumButton, kCameraButton });
    // The sheet orders its buttons its own way (cancel last): the source follows the pressed title.
    std::weak_ptr<ui::ActionSheet> pressed = sheet;
    // The handler is stored in the sheet itself; capturing the sheet by shared pointer would make
    // it own itself and never be freed.
    sheet->onButton = ui::weakly(*this, [pressed](InitUserInfoViewController& s, int index) {
        if (auto sheet = pressed.lock())
            s.choosePictureFrom(sheet->buttonTitleAtIndex(index));
    });
    sheet->showInView(view());
}

void InitUserInfoViewController::choosePictureFrom(const std::string& source)
{
    // Cancel, or any other title, ends here with no picture chosen.
    if (source != kAlbumButton && source != kCameraButton)
        return;
    bool camera = source == kCameraButton;
    // The album counts as available only when it holds at least one photo; an empty one leads to
    // the same alert as a blocked one.
    bool available = camera ? PhotoCaptureController::isCameraAvailable() : !device::PhotoLibrary::current().photos().empty();
    if (!available) {
        ew_showAlert(camera ? "您的相机不可用，请到设置中打开相机功能！" : "您的相册不可用，请到设置中打开相册功能！");
        return;
    }
    headpicture::choose(*this, camera, ui::weakly(*this, &InitUserInfoViewController::didPickImage));
}

void InitUserInfoViewController::didPickImage(const ui::ImagePtr& image)
{
    if (!image)
        return;
    // Remembered before the upload starts, so that head cells built while it runs show the new
    // picture too.
    m_pickedPicture = image;
    if (auto cell = m_headCell.lock())
        cell->changeHeadPhotoWithImage(image);
    requestUpdataPic(image);
}

void InitUserInfoViewController::requestUpdataPic(const ui::ImagePtr& image)
{
    // The service keeps both records (and the helper the image cache) right whatever happens to this
    // screen.
    headpicture::upload(*this, image, kFailureText, true,
        ui::weakly(*this, [image](InitUserInfoViewController& s, const Reply& upload) {
            // Only the upload of the current picture may clear it. If A is picked and then B, A's
            // reply finds B here and leaves it, so B stays on show until its own reply.
            if (s.m_pickedPicture == image)
                s.m_pickedPicture.reset();
            if (upload.ok()) {
                s.m_photoUrl = core::textAt(upload.json(), "imgUrl");
                // Refreshed before the reload, because building the head row takes m_photoUrl from
                // this record's "user_pic" again.
                s.m_detailInfo = LoginUserDetail::dictionary();
            }
            // Runs after a failure too: with the picked picture cleared, the head row falls back
            // to the picture in the record.
            s.tableView()->reloadData();
        }));
}

// ---- phone

void InitUserInfoViewController::goBoundPhoneVC()
{
    // The new number comes back through changeTextFieldTo, for which this screen is set as
    // delegate before the push.
    auto bind = std::make_shared<BoundPhoneViewController>();
    bind->delegate = core::sharedFrom(*this);
    if (auto* nav = navigationController())
        nav->pushViewController(bind, true);
}

void InitUserInfoViewController::changeTextFieldTo(const std::string& phone)
{
    m_phone = phone;
    setRowValue(kPhoneRow, phone);
}

// ---- submitting

void InitUserInfoViewController::refreshUserInfo()
{
    // A second tap while a submission is running must not send the profile twice.
    if (m_submitting)
        return;
    // Takes the values as the rows show them, whichever way they were set. The name is neither
    // checked nor sent, and the signature may be empty.
    m_sex = rowValue(kSexRow);
    m_birthday = rowValue(kBirthdayRow);
    m_phone = rowValue(kPhoneRow);
    if (m_sex.empty() || m_birthday.empty() || m_phone.empty() || m_photoUrl.empty()) {
        showToast(std::string(kRequiredText), kToastDuration);
        return;
    }
    ProfileService::Info info { m_sex, m_birthday, m_phone, m_signature };
    m_submitting = true;
    rightBarButton()->setEnabled(false);
    request<InitUserInfoViewController>(
        // The service keeps the completed profile whether or not the form is still open.
        [info](auto done) { ProfileService::completeProfile(info, done); },
        { .ok =
                [](InitUserInfoViewController& s, const Reply&) {
                    s.view()->endEditing(true);
                    // Takes over the completed profile from the cache so that the reloaded rows
                    // show what was saved. m_submitting stays true and the button disabled, which
                    // blocks another submission in the second before the form closes.
                    s.m_detailInfo = LoginUserDetail::dictionary();
                    s.tableView()->reloadData();
                    // Bound weakly, so if the user leaves within that second, the delayed call
                    // does not touch a destroyed screen.
                    core::dispatch::after(1.0, ui::weakly(s, [](InitUserInfoViewController& screen) {
                        if (auto* nav = screen.navigationController())
                            nav->popViewController(true);
                    }));
                },
            .refused =
                [](InitUserInfoViewController& s, const Reply&) {
                    // Unlocks the form so the user can correct the values and submit again; the
                    // failed handler does the same.
                    s.m_submitting = false;
                    s.rightBarButton()->setEnabled(true);
                },
            .failed =
                [](InitUserInfoViewController& s, const Reply&) {
                    s.m_submitting = false;
                    s.rightBarButton()->setEnabled(true);
                } },
        { .failureText = kFailureText, .toastSuccess = true, .mustBeTold = true });
}

void InitUserInfoViewController::requestUserDetailInfoWithUserPk(const std::string& userPk, const std::string& emId)
{
    request<InitUserInfoViewController>(
        [userPk, emId](auto done) {
            // The record is cached here rather than in the ok handler, because that handler needs
            // the screen while this step uses only captured values.
            CPHttpManager::watchUserDetailInfoWithUserpk(userPk, emId, [done](const Reply& reply) {
                if (reply.ok()) {
                    const core::Value* detail = core::member(reply.json(), "detail");
                    if (detail && detail->is_object())
                        LoginUserDetail::store(*detail);
                }
                // Passed on for every reply, good or bad, since the handlers and the failure text
                // depend on it.
                done(reply);
            });
        },
        { .ok =
                [](InitUserInfoViewController& s, const Reply& reply) {
                    const core::Value* detail = core::member(reply.json(), "detail");
                    // A successful reply without a "detail" object leaves the form as it is.
                    if (!detail || !detail->is_object())
                        return;
                    s.m_detailInfo = *detail;
                    for (int row = 0; row < 4; ++row)
                        s.m_rowValues[static_cast<size_t>(row)] = core::textAt(s.m_detailInfo, kRowKeys[row]);
                    s.m_signature = core::textAt(s.m_detailInfo, "signature");
                    s.tableView()->reloadData();
                } },
        { .failureText = kFailureText });
}

KESTRO_REGISTER_SCREEN(InitUserInfoViewController)

} // namespace kestro
