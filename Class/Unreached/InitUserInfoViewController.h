#pragma once
// A profile form on which the user completes the head picture, sex, birthday and phone number, all
// four required, and may add a signature. The picture is uploaded as soon as it is picked; "完成"
// sends the other values. Once the server accepts them the cached profile takes them, the session
// record's "initUser" becomes 2, and the form closes a second later.

#include "Class/App/CPBaseTableViewController.h"
#include "Class/UI/Login/BoundPhoneViewController.h"
#include "Class/UI/Mine/ViewControllers/PersonDetailCells.h"

#include "Platform/UI/DatePicker.h"
#include "Platform/UI/KeyboardAvoidingScrollView.h"
#include "Platform/UI/PickerView.h"

#include <string>
#include <vector>

namespace kestro {

class InitUserInfoViewController : public CPBaseTableViewController,
                                   public PersonDetailHeadCellDelegate,
                                   public BoundPhoneViewControllerDelegate,
                                   public ui::PickerViewDataSource,
                                   public ui::PickerViewDelegate {
public:
    static constexpr const char* kRequiredText = "头像,性别,生日,手机号,缺一不可";
    static constexpr const char* kFailureText = "数据异常！";
    static constexpr double kPanelHeight = 230;

    void viewDidLoad() override;
    void layoutNavigationBar() override;
    // "完成": refreshUserInfo.
    void clickRightBarButton() override { refreshUserInfo(); }

    // Reads the rows and sends the four values and the signature when all four are there.
    void refreshUserInfo();
    void requestUserDetailInfoWithUserPk(const std::string& userPk, const std::string& emId);

    // Rows and panels.
    void sexBtnClick();
    void dateBtnClick();
    void goBoundPhoneVC();
    // The panels' buttons: tag 0 cancel, 1 confirm.
    void btnSexSelect(int tag);
    void btnDateSelect(int tag);
    void dateChanged();
    void showClassPickerViewWithAnimate();
    void hideClassPickerViewWithAnimate();
    void showDatePickerViewWithAnimate();
    void hideDatePickerViewWithAnimate();
    bool isSexViewShow() const { return m_isSexViewShow; }
    bool isDateViewShow() const { return m_isDateViewShow; }

    // Picture.
    void headClick() override;
    // The source sheet's answer, by the pressed button's title: the album, the camera, or nothing.
    void choosePictureFrom(const std::string& source);
    void didPickImage(const ui::ImagePtr& image);

    // Phone binding's answer.
    void changeTextFieldTo(const std::string& phone) override;

    // Table.
    int numberOfSectionsInTableView(ui::TableView&) override { return 3; }
    int tableViewNumberOfRowsInSection(ui::TableView&, int section) override { return section == 1 ? 4 : 1; }
    ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath) override;
    double tableViewHeightForHeaderInSection(ui::TableView&, int section) override { return section == 0 ? 10 : 17.5; }
    std::shared_ptr<ui::View> tableViewViewForHeaderInSection(ui::TableView& tableView, int section) override;

    // Sex wheel.
    int numberOfComponentsInPickerView(ui::PickerView&) override { return 1; }
    int pickerViewNumberOfRowsInComponent(ui::PickerView&, int) override { return 2; }
    std::optional<std::string> pickerViewTitleForRow(ui::PickerView&, int row, int component) override;
    void pickerViewDidSelectRow(ui::PickerView&, int row, int component) override;

    const core::Value& detailInfo() const { return m_detailInfo; }
    const std::string& sex() const { return m_sex; }
    const std::string& birthday() const { return m_birthday; }
    const std::string& phone() const { return m_phone; }
    const std::string& signature() const { return m_signature; }
    const std::string& photoUrl() const { return m_photoUrl; }
    const std::shared_ptr<ui::PickerView>& sexPicker() const { return m_sexPicker; }
    const std::shared_ptr<ui::DatePicker>& datePicker() const { return m_datePicker; }
    const std::shared_ptr<ui::View>& sexPickerBgView() const { return m_sexPickerBgView; }
    const std::shared_ptr<ui::View>& datePickerBgView() const { return m_datePickerBgView; }
    // The value field of a row of the second section (0 name, 1 sex, 2 birthday, 3 phone).
    std::string rowValue(int row);
    std::shared_ptr<PersonDetailCell> infoCell(int row);

private:
    std::shared_ptr<ui::View> makePanel(const std::shared_ptr<ui::View>& picker, void (InitUserInfoViewController::*select)(int));
    void showPanel(const std::shared_ptr<ui::View>& panel);
    void hidePanel(const std::shared_ptr<ui::View>& panel);
    void setRowValue(int row, const std::string& text);
    void requestUpdataPic(const ui::ImagePtr& image);

    core::Value m_detailInfo = core::Value::object();
    std::string m_sex, m_birthday, m_phone, m_signature;
    std::string m_photoUrl;
    std::vector<std::string> m_array1 { "姓名", "性别", "生日", "手机号" };
    std::vector<std::string> m_sexArray { "男", "女" };
    // What each info row shows (the cells are rebuilt from it).
    std::vector<std::string> m_rowValues = std::vector<std::string>(4);
    std::weak_ptr<PersonDetailHeadCell> m_headCell;
    ui::ImagePtr m_pickedPicture;
    std::shared_ptr<ui::KeyboardAvoidingScrollView> m_scrollView;
    std::shared_ptr<ui::View> m_sexPickerBgView, m_datePickerBgView;
    std::shared_ptr<ui::PickerView> m_sexPicker;
    std::shared_ptr<ui::DatePicker> m_datePicker;
    bool m_isSexViewShow = false;
    bool m_isDateViewShow = false;
    bool m_submitting = false;
};

} // namespace kestro
