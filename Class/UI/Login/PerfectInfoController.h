#pragma once
// The second screen of a freshman's first run: identity card number, home address, next of kin,
// relation, contact, high school, arrival date and the new-phone switch. Sends
// "Member_Rookie_PersonInfo"; on success the session record loses "new_join" and the admission menu
// is presented.
//
// Every row's value lives in the screen (not only in its cell), so a row that is rebuilt (scrolled
// out and back, reloaded when the address grows) shows and sends what was typed.

#include "Class/App/CPBaseViewController.h"
#include "Class/UI/Login/BookPhoneCell.h"

#include "Platform/UI/DatePicker.h"
#include "Platform/UI/KeyboardAvoidingScrollView.h"
#include "Platform/UI/TextField.h"
#include "Platform/UI/TextView.h"

#include <array>

namespace kestro {

class PerfectInfoController : public CPBaseViewController,
                              public ui::TableViewDataSource,
                              public ui::TableViewDelegate,
                              public ui::TextViewDelegate,
                              public BookPhoneCellDelegate {
public:
    enum Row { IdCard, Address, Relatives, Relation, Contact, HighSchool, ArrivalDate, NewPhone, RowCount };
    static constexpr size_t kIdCardLimit = 18;

    void viewDidLoad() override;
    void layoutNavigationBar() override;
    void clickLeftBarButton() override;
    // "完成": checks the rows in order and sends the form.
    void clickRightBarButton() override;

    // The value of a text row as the screen keeps it.
    const std::string& valueOfRow(Row row) const { return m_values[row]; }
    bool wantsNewPhone() const { return m_isbook == 1; }
    double addressRowHeight() const { return m_cellH == 0 ? 44 : m_cellH; }

    const std::shared_ptr<ui::TableView>& tableView() const { return m_tableView; }
    const std::shared_ptr<ui::KeyboardAvoidingScrollView>& scrollView() const { return m_scrollView; }
    const std::shared_ptr<ui::TextView>& addressTextV();
    const std::shared_ptr<ui::View>& datePickerBgView() const { return m_datePickerBgView; }
    const std::shared_ptr<ui::DatePicker>& datePicker() const { return m_datePicker; }

    void dateBtnClick();
    // 1: confirm (takes the picked day), 0: cancel; both hide the panel.
    void btnDateSelect(int tag);
    void hideDatePickerViewWithAnimate();

    // Table.
    int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return RowCount; }
    ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath) override;
    void scrollViewDidEndDragging(ui::ScrollView&, bool decelerate) override;

    void textViewDidChange(ui::TextView& textView) override;
    // The product page of the new phone number.
    void lookClick() override;

    void requestUserRookiePersonInfo();

private:
    void rowTextChanged(Row row, ui::TextField& field);
    void buildDatePanel();
    void presentAdmissionMenu();

    std::array<std::string, RowCount> m_values;
    int m_isbook = 0;
    double m_cellH = 0;
    std::shared_ptr<ui::KeyboardAvoidingScrollView> m_scrollView;
    std::shared_ptr<ui::TableView> m_tableView;
    std::shared_ptr<ui::TextView> m_addressTextV;
    std::shared_ptr<ui::Button> m_dateBtn;
    std::shared_ptr<ui::View> m_datePickerBgView;
    std::shared_ptr<ui::DatePicker> m_datePicker;
};

} // namespace kestro
