#pragma once
// The first screen of a freshman's first run: shows the name and sex, takes a mobile number, sends
// an SMS code to it, verifies the code and stores the number as the user's phone; then (or at once
// when the user skips) the personal-data form follows.

#include "Class/App/CPBaseTableViewController.h"

#include "Platform/UI/CountDownButton.h"
#include "Platform/UI/TextField.h"

namespace kestro {

class PhoneVerificationController : public CPBaseTableViewController, public ui::TextFieldDelegate {
public:
    static constexpr size_t kPhoneLimit = 11;

    void viewDidLoad() override;
    void layoutNavigationBar() override;
    // The next button: verifies the code as the fields stand.
    void clickRightBarButton() override;
    void skipBtnClick();

    const std::shared_ptr<ui::TextField>& phoneField();
    const std::shared_ptr<ui::TextField>& codeField();
    const std::shared_ptr<ui::CountDownButton>& codeBtn();

    // Table: one section of four rows (name, sex, phone with the code button, code).
    int tableViewNumberOfRowsInSection(ui::TableView& tableView, int section) override;
    ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return 44; }
    double tableViewHeightForFooterInSection(ui::TableView&, int) override { return 100; }
    std::shared_ptr<ui::View> tableViewViewForFooterInSection(ui::TableView& tableView, int section) override;
    void scrollViewDidScroll(ui::ScrollView&) override;

    void requestSendSmsCodeWithPhoneNum(const std::string& phone, const std::string& smsType);
    void requestSmsVerify(const std::string& phone, const std::string& smsType, const std::string& smsCode);
    void requestUserChangeInfo(const std::string& phone);

private:
    void textFieldDidChange();
    void codeBtnClick();
    void pushPerfectInfo();

    std::shared_ptr<ui::TextField> m_phoneField;
    std::shared_ptr<ui::TextField> m_codeField;
    std::shared_ptr<ui::CountDownButton> m_codeBtn;
    std::shared_ptr<ui::View> m_footer;
};

} // namespace kestro
