/*
 * Shows the form as a table and keeps its contents in m_values and m_isbook, which the cells only
 * display. Edits reach m_values through the field callbacks, textViewDidChange and btnDateSelect,
 * and cells that are rebuilt read from there again. The address text view and the arrival-date
 * button are single views owned by the screen, added to whichever cell currently shows their row.
 * The address row's height goes from the text view through m_cellH to the table. Completing the
 * form runs firstFailedCheck and then sends a copy of the values. viewDidLoad must run before
 * setupData, because it creates the table.
 */
#include "Class/UI/Login/FreshmanFormController.h"

#include "Class/Category/EWUtils.h"
#include "Class/Service/SessionService.h"
#include "Class/UI/Login/CPRegistrationController.h"
#include "Class/UI/Login/PerfectInfoCell.h"
#include "Class/UI/Login/TextLimit.h"

#include "Platform/Core/Dates.h"
#include "Platform/Core/Dispatch.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/NavigationController.h"

namespace kestro {
namespace {

// The picker starts 50 points down the panel and is 200 high, so the open panel needs 250 points
// to contain it.
constexpr double kFreshmanFormPanelHeight = 250;
// Also the threshold in sizeAddressRow: a text view no higher than this leaves the row at 44
// points.
constexpr double kMinAddressHeight = 34;

// Titles are literal text, while rowPlaceholderKey returns keys that still have to go through
// core::L. NewPhone falls to the default because its row is a BookPhoneCell and doesn't use either
// function.
const char* rowTitle(FreshmanFormController::Row row)
{
    switch (row) {
    case FreshmanFormController::IdCard: return "身份证号";
    case FreshmanFormController::Address: return "家庭住址";
    case FreshmanFormController::Relatives: return "直系亲属姓名";
    case FreshmanFormController::Relation: return "与本人关系";
    case FreshmanFormController::Contact: return "联系方式";
    case FreshmanFormController::HighSchool: return "毕业高中";
    case FreshmanFormController::ArrivalDate: return "报到时间";
    default: return "";
    }
}

// What an empty row's field says it wants.
const char* rowPlaceholderKey(FreshmanFormController::Row row)
{
    switch (row) {
    case FreshmanFormController::IdCard: return "CP_INPUT_IDCARD";
    case FreshmanFormController::Address: return "CP_INPUT_HOMEADDRESS";
    case FreshmanFormController::Relatives: return "CP_INPUT_RELATIVENAME";
    case FreshmanFormController::Relation: return "CP_INPUT_RELATION";
    case FreshmanFormController::Contact: return "CP_INPUT_CONTACT";
    case FreshmanFormController::HighSchool: return "CP_INPUT_HIGHSCHOOL";
    case FreshmanFormController::ArrivalDate: return "CP_CHOOSE_ARRIVALDATE";
    default: return "";
    }
}

const ui::Color kFreshmanFormPlaceholder = ui::Color::rgb(153, 153, 153);

// The address view and the date button outlive the cells they sit in. A recycled cell may still
// hold one of them from its earlier row and would show it over another row's content. The
// descendant test leaves the view alone when it sits in a different cell.
void takeOutIfInside(const std::shared_ptr<ui::View>& view, const ui::TableViewCell& cell)
{
    if (view && view->superview() && view->isDescendantOf(&cell))
        view->removeFromSuperview();
}

} // namespace

void FreshmanFormController::viewDidLoad()
{
    CPBaseViewController::viewDidLoad();
    double width = screenWidth();
    double height = screenHeight();
    auto self = core::sharedFrom(*this);

    m_scrollView = std::make_shared<ui::KeyboardAvoidingScrollView>(ui::Rect { 0, kBarHeight, width, height - kBarHeight });
    m_scrollView->setBackgroundColor(ui::Color::clear());
    m_scrollView->showsVerticalScrollIndicator = false;
    m_scrollView->showsHorizontalScrollIndicator = false;
    // FreshmanFormController gets its scroll delegate through another base, so the cast goes by
    // way of TableViewDelegate to say which one is meant. The table gets the same object as its
    // delegate, so a drag on either view can end in scrollViewDidEndDragging.
    m_scrollView->setDelegate(std::static_pointer_cast<ui::ScrollViewDelegate>(std::static_pointer_cast<ui::TableViewDelegate>(self)));
    view()->addSubview(m_scrollView);

    m_tableView = std::make_shared<ui::TableView>(ui::Rect { 0, 0, width, m_scrollView->height() }, ui::TableViewStyle::Plain);
    m_tableView->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    m_tableView->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    m_tableView->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    m_tableView->showsVerticalScrollIndicator = false;
    m_tableView->setBackgroundColor(ui::Color::rgb(245, 245, 245));
    m_tableView->setTableFooterView(std::make_shared<ui::View>());
    m_tableView->registerClass<BookPhoneCell>(BookPhoneCell::kReuseIdentifier);
    m_scrollView->addSubview(m_tableView);

    // Built last so that the panel is added to the view after the scroll view and lies above the
    // form when it opens.
    buildDatePanel();
}

// Created on first use, since either a table row or setupData may ask for it first. The same view
// is returned from then on, so its text survives when the address cell is rebuilt.
const std::shared_ptr<ui::TextView>& FreshmanFormController::addressTextV()
{
    if (!m_addressTextV) {
        double left = 115; // the title label's right edge
        m_addressTextV = std::make_shared<ui::TextView>(ui::Rect { left, 10, screenWidth() - left, 20 });
        m_addressTextV->font = ui::Font::system(14);
        m_addressTextV->textColor = ui::Color::rgb(51, 51, 51);
        m_addressTextV->setBackgroundColor(ui::Color::clear());
        // The first line sits where the other rows' one-line fields put their text: 115 points
        // in and centred in a 44-point row.
        m_addressTextV->textContainerInset = { 14, 10, 2, 0 };
        m_addressTextV->placeholder = core::L(rowPlaceholderKey(Address));
        m_addressTextV->placeholderColor = kFreshmanFormPlaceholder;
        m_addressTextV->setDelegate(std::static_pointer_cast<ui::TextViewDelegate>(
            core::sharedFrom(*this)));
        // Sets the frame from the measured height at once, so the view already has a valid size
        // before text is typed or loaded.
        placeAddressView(*m_addressTextV);
    }
    return m_addressTextV;
}

ui::TableViewCellPtr FreshmanFormController::tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    auto row = static_cast<Row>(indexPath.row);
    if (row == NewPhone) {
        auto cell = std::dynamic_pointer_cast<BookPhoneCell>(tableView.dequeueReusableCellWithIdentifier(BookPhoneCell::kReuseIdentifier));
        if (!cell)
            cell = std::make_shared<BookPhoneCell>();
        cell->delegate = std::static_pointer_cast<BookPhoneCellDelegate>(core::sharedFrom(*this));
        // The switch shows the flag the form will send.
        cell->witch()->setOn(m_isbook == 1);
        // The switch owns this callback, so holding the switch strongly inside it would form a
        // cycle that keeps both alive. The field callback below uses a weak pointer for the same
        // reason.
        std::weak_ptr<ui::Switch> witch = cell->witch();
        cell->witch()->onValueChanged = ui::weakly(*this, [witch](FreshmanFormController& s) {
            if (auto sw = witch.lock())
                s.m_isbook = sw->isOn() ? 1 : 0;
        });
        return cell;
    }

    auto cell = PerfectInfoCell::cellWithTableView(tableView);
    // Must come before the row's own content is added. If this cell last showed the address and
    // now shows Relation, for example, the address view would otherwise stay on top of it.
    takeOutIfInside(m_addressTextV, *cell);
    takeOutIfInside(m_dateBtn, *cell);
    auto field = cell->contentT();
    cell->titleL()->setText(rowTitle(row));
    // The address row hides its field and the arrival row disables it, so both settings are
    // restored here for a cell that comes back for another row. The text likewise comes from
    // m_values, not from what the cell last showed.
    field->setHidden(false);
    field->setEnabled(true);
    field->setText(m_values[row]);
    field->placeholder = core::L(rowPlaceholderKey(row));
    field->placeholderColor = kFreshmanFormPlaceholder;
    // The callback captures the row, so it has to be replaced each time the cell is set up. One
    // left from an earlier row would store the typed text under the wrong entry of m_values.
    field->onEditingChanged = ui::weakly(*this, [row, f = std::weak_ptr<ui::TextField>(field)](FreshmanFormController& s) {
        if (auto fieldNow = f.lock())
            s.rowTextChanged(row, *fieldNow);
    });
    // The line sits at 43, the last point of a 44-point row. It is set again for each cell because
    // a recycled address cell may have carried it lower.
    auto lineFrame = cell->lineV()->frame();
    lineFrame.origin.y = 43;

    if (row == Address) {
        field->setHidden(true);
        field->onEditingChanged = nullptr;
        cell->contentView()->addSubview(addressTextV());
        // Matches sizeAddressRow: with a text view 60 points high the row is 67 and the line is at
        // 66. While m_cellH is still 0 or 44, the line stays at 43.
        if (m_cellH > 44)
            lineFrame.origin.y = m_addressTextV->height() + 6;
    } else if (row == ArrivalDate) {
        // The disabled field just displays the date. The clear button laid over the whole row
        // takes the tap and opens the date panel.
        field->setEnabled(false);
        field->onEditingChanged = nullptr;
        if (!m_dateBtn) {
            m_dateBtn = ui::Button::create();
            m_dateBtn->setFrame({ 0, 0, screenWidth(), 44 });
            m_dateBtn->setBackgroundColor(ui::Color::clear());
            m_dateBtn->accessibilityLabel = "报到时间";
            m_dateBtn->accessibilityIdentifier = "arrivalDateButton";
            m_dateBtn->onTouchUpInside = ui::weakly(*this, &FreshmanFormController::dateBtnClick);
        }
        cell->contentView()->addSubview(m_dateBtn);
    }
    cell->lineV()->setFrame(lineFrame);
    return cell;
}

double FreshmanFormController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath)
{
    // Nothing is measured here. The height is the one sizeAddressRow stored last, or 44 before it
    // has run, so a change in the address text must go through sizeAddressRow to affect the table.
    if (indexPath.row == Address)
        return addressRowHeight();
    if (indexPath.row == NewPhone)
        return BookPhoneCell::kRowHeight;
    return 44;
}

void FreshmanFormController::rowTextChanged(Row row, ui::TextField& field)
{
    // The text is cut before it is stored, so m_values never receives more than 18 characters from
    // typing. A 19th character brings the toast, the first 18 are kept, and the field gives up the
    // focus.
    if (row == IdCard && characterCount(field.text()) > kIdCardLimit) {
        showToast(std::string("身份证号不能超过18位"), kToastDuration);
        field.setText(prefixCharacters(field.text(), kIdCardLimit));
        field.resignFirstResponder();
    }
    m_values[row] = field.text();
}

// The address row's text field is hidden and has no callback, so this is how a typed address
// reaches m_values.
void FreshmanFormController::textViewDidChange(ui::TextView& textView)
{
    m_values[Address] = textView.text();
    sizeAddressRow(textView);
}

void FreshmanFormController::placeAddressView(ui::TextView& textView)
{
    // As high as its text needs with its insets, so no line is cut.
    double width = screenWidth() - 100;
    // Measured at the same width the frame gets, since a different width would wrap the text
    // differently and give the wrong height. A measured 30 becomes 34, and a measured 60 stays 60.
    double measured = textView.sizeThatFits({ width, 0 }).height;
    textView.setFrame({ 100, 0, width, std::max(measured, kMinAddressHeight) });
}

// Places the text view first, because the line position and m_cellH are both derived from its new
// height. At 60 points the line goes to 66 and the row to 67; at the minimum of 34 they are 43 and
// 44.
void FreshmanFormController::sizeAddressRow(ui::TextView& textView)
{
    placeAddressView(textView);
    auto cell = std::dynamic_pointer_cast<PerfectInfoCell>(m_tableView->cellForRowAtIndexPath(ui::IndexPath::forRow(Address, 0)));
    double lineY = 43;
    if (textView.height() > kMinAddressHeight) {
        lineY = textView.height() + 6;
        m_cellH = textView.height() + 7;
    } else {
        m_cellH = 44;
    }
    // There is no cell while the address row is off screen. m_cellH is stored all the same, and
    // tableViewCellForRowAtIndexPath places the line from it when the row is built again.
    if (cell) {
        auto frame = cell->lineV()->frame();
        frame.origin.y = lineY;
        cell->lineV()->setFrame(frame);
    }
    // Reloading the row below makes the table take the address row's new height.
    m_tableView->reloadRowsAtIndexPaths({ ui::IndexPath::forRow(Relatives, 0) }, ui::TableViewRowAnimation::None);
}

void FreshmanFormController::setupData(const FreshManDetailIfo& info)
{
    m_values[IdCard] = info.id_card;
    m_values[Address] = info.home_adress;
    // The text view keeps its own copy of the address, so it is filled along with m_values;
    // rebuilding the cell doesn't copy the text into it.
    addressTextV()->setText(info.home_adress);
    m_values[Relatives] = info.parents;
    m_values[Relation] = info.relationship;
    m_values[Contact] = info.contact;
    m_values[HighSchool] = info.high_school;
    // The server's arrival date is sent again unless another is confirmed in the date panel.
    m_values[ArrivalDate] = info.anticipate_date;
    // Anything but "0" (also nothing) means a new number is wanted.
    m_isbook = info.want_new_phone == "0" ? 0 : 1;
    m_tableView->reloadData();
    // A long address from the server needs its row height before anything is typed, so the row is
    // sized here as it is after an edit.
    sizeAddressRow(*addressTextV());
}

// Doesn't look at which view was dragged: letting go of the table or of the scroll view around it
// closes the keyboard.
void FreshmanFormController::scrollViewDidEndDragging(ui::ScrollView&, bool)
{
    view()->endEditing(true);
}

void FreshmanFormController::buildDatePanel()
{
    double width = screenWidth();
    double height = screenHeight();
    // Starts below the bottom edge of the screen and so out of sight. dateBtnClick moves it up and
    // gives it its full height.
    m_datePickerBgView = std::make_shared<ui::View>(ui::Rect { 0, height + 230, width, 230 });
    m_datePickerBgView->setBackgroundColor(ui::Color::white());
    auto bar = std::make_shared<ui::View>(ui::Rect { 0, 0, width, 30 });
    bar->setBackgroundColor(ui::Color::clear());
    auto makeButton = [&](double x, const std::string& titleKey, ui::Color color, int tag) {
        auto button = ui::Button::create();
        button->setFrame({ x, 0, 60, 30 });
        button->setTitle(core::L(titleKey));
        button->setTitleColor(color);
        button->setTag(tag);
        // The tag is captured by value because the callback outlives this function, unlike
        // makeButton itself, which can safely refer to local variables.
        button->onTouchUpInside = ui::weakly(*this, [tag](FreshmanFormController& s) { s.btnDateSelect(tag); });
        bar->addSubview(button);
    };
    makeButton(0, "CP_CANCLE", ui::Color::black(), 0);
    makeButton(width - 60, "CP_CONFIRM", ui::Color::red(), 1);
    m_datePickerBgView->addSubview(bar);
    m_datePicker = std::make_shared<ui::DatePicker>(ui::Rect { 0, 50, width, 200 });
    m_datePicker->setDatePickerMode(ui::DatePickerMode::Date);
    m_datePickerBgView->addSubview(m_datePicker);
    view()->addSubview(m_datePickerBgView);
}

void FreshmanFormController::dateBtnClick()
{
    // Closes the keyboard first, as the panel takes the bottom 250 points of the screen. On a
    // screen 800 points high it opens at 550, and hiding moves it to 1050.
    view()->endEditing(true);
    m_datePickerBgView->setFrame({ 0, screenHeight() - kFreshmanFormPanelHeight, screenWidth(), kFreshmanFormPanelHeight });
    m_datePickerBgView->addAnimation(ui::KeyAnimation::makeTransition("push", "fromTop", 0.3), "datePanel");
}

// Tag 1 stores the picked day as year-month-day text; with tag 0 the earlier value stays and is
// what the form sends.
void FreshmanFormController::btnDateSelect(int tag)
{
    if (tag == 1) {
        m_values[ArrivalDate] = core::DateFormatter("yyyy-MM-dd").string(m_datePicker->date());
        // The arrival row may be scrolled out and have no cell. The stored value is then shown
        // when the row is next built.
        if (auto cell = std::dynamic_pointer_cast<PerfectInfoCell>(
                m_tableView->cellForRowAtIndexPath(ui::IndexPath::forRow(ArrivalDate, 0))))
            cell->contentT()->setText(m_values[ArrivalDate]);
    }
    hideDatePickerViewWithAnimate();
}

void FreshmanFormController::hideDatePickerViewWithAnimate()
{
    m_datePickerBgView->setFrame({ 0, screenHeight() + kFreshmanFormPanelHeight, screenWidth(), kFreshmanFormPanelHeight });
    m_datePickerBgView->addAnimation(ui::KeyAnimation::makeTransition("push", "fromBottom", 0.3), "datePanel");
}

void FreshmanFormController::lookClick()
{
    auto page = std::make_shared<CPRegistrationController>();
    // Index 3 selects the product page in CPRegistrationController.
    page->setBtnIndex(3);
    presentViewController(page, true);
}

// The order of the list decides which message is shown, as the first failure returns. The arrival
// date isn't in the list, so leaving it empty doesn't stop the form.
std::optional<std::string> FreshmanFormController::firstFailedCheck() const
{
    struct Check {
        Row row;
        const char* emptyText;
    };
    static const Check checks[] = {
        { IdCard, "身份证号不能为空" },
        { Address, "地址不能为空" },
        { Relatives, "亲属姓名不能为空" },
        { Relation, "关系不能为空" },
        { Contact, "联系方式不能为空" },
        { HighSchool, "毕业学校不能为空" },
    };
    for (const auto& check : checks) {
        if (m_values[check.row].empty())
            return std::string(check.emptyText);
        // The number's format is checked right after its emptiness, before the later rows. A
        // malformed number together with an empty high school therefore reports the number.
        if (check.row == Contact && !ew_checkPhoneNumber(m_values[Contact]))
            return std::string("手机号格式不正确");
    }
    return std::nullopt;
}

void FreshmanFormController::clickRightBarButton()
{
    view()->endEditing(true);
    if (auto failed = firstFailedCheck()) {
        showToast(*failed, kToastDuration);
        return;
    }
    requestUserRookiePersonInfo();
}

void FreshmanFormController::requestUserRookiePersonInfo()
{
    // Values and flag are copied into the request, so edits made after this point don't change
    // what is sent.
    request<FreshmanFormController>(
        [v = m_values, isbook = m_isbook](auto done) {
            // The arguments don't follow the order of Row: the high school comes first and the
            // identity card last. They are all strings, so the compiler would not notice two of
            // them swapped. The flag goes out as "1" or "0".
            SessionService::submitFreshmanInfo(v[HighSchool], v[Address], v[Relatives], v[Relation], v[Contact],
                v[ArrivalDate], std::to_string(isbook), v[IdCard], done);
        },
        { .ok = [](FreshmanFormController& s, const Reply&) { s.formAccepted(); } },
        { .loading = true, .failureText = "数据异常！", .toastSuccess = true, .successText = acceptedText(),
            .otherState = OtherState::Ignored, .mustBeTold = true });
}

} // namespace kestro
