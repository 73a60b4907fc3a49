#pragma once
// The freshman's personal-data form shared by the first-run screen and the later "资料修改" screen:
// identity card number, home address, next of kin, relation, contact, high school, arrival date and
// the new-phone switch, their checks in order, and sending them with "Member_Rookie_PersonInfo" (on
// success the session record loses "new_join"). The two screens differ in their title and in what
// follows an accepted form.
//
// Every row's value lives in the screen (not only in its cell), so a row that is rebuilt (scrolled
// out and back, reloaded when the address grows) shows and sends what was typed.

#include "Class/App/CPBaseViewController.h"
#include "Class/Service/AdmissionModels.h"
#include "Class/UI/Login/BookPhoneCell.h"

#include "Platform/UI/DatePicker.h"
#include "Platform/UI/KeyboardAvoidingScrollView.h"
#include "Platform/UI/TextField.h"
#include "Platform/UI/TextView.h"

#include <array>
#include <optional>

namespace kestro {

class FreshmanFormController : public CPBaseViewController,
                              public ui::TableViewDataSource,
                              public ui::TableViewDelegate,
                              public ui::TextViewDelegate,
                              public BookPhoneCellDelegate {
public:
    enum Row { IdCard, Address, Relatives, Relation, Contact, HighSchool, ArrivalDate, NewPhone, RowCount };
    static constexpr size_t kIdCardLimit = 18;

    void viewDidLoad() override;
    // "完成": checks the rows in order and sends the form.
    void clickRightBarButton() override;
    // The toast text of the first failed check, or nothing when the form may be sent.
    std::optional<std::string> firstFailedCheck() const;
    // Fills the rows from the data the server holds.
    void setupData(const FreshManDetailIfo& info);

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

protected:
    // What follows the server's acceptance of the form, after its text is told (also when the
    // student went back meanwhile).
    virtual void formAccepted() = 0;
    virtual std::string acceptedText() const = 0;

private:
    void rowTextChanged(Row row, ui::TextField& field);
    void buildDatePanel();
    void sizeAddressRow(ui::TextView& textView);
    void placeAddressView(ui::TextView& textView);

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
