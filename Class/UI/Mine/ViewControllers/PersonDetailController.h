#pragma once
// The profile editor of the signed-in user: the head picture; name, sex, birthday and phone; school,
// department and class; the signature. "编辑" starts editing (sex and birthday open their panels, the
// signature becomes editable, the phone row shows its number but opens nothing); "完成" sends sex,
// birthday, phone and signature together and, once the server accepts, the editor is back to
// viewing (a refused or failed save leaves it saving: the rows keep the user's values, the signature
// and the phone can still change, and "完成" sends again). Outside editing the phone row opens the
// phone binding screen, whose new number comes back into the row. The head
// picture (in or out of editing) is picked from the album or taken with the camera and uploaded at
// once.
//
// The values shown and sent live in the screen's model, which starts from the cached profile record
// and takes every pick, typed signature and bound number; a save sends the model (a value the user
// never had goes as the empty text, which leaves it unchanged on the server).

#include "Class/App/CPBaseTableViewController.h"
#include "Class/UI/Login/LoginRoutes.h"
#include "Class/UI/Mine/ViewControllers/PersonDetailCells.h"

#include "Platform/UI/AlertView.h"
#include "Platform/UI/DatePicker.h"
#include "Platform/UI/KeyboardAvoidingScrollView.h"
#include "Platform/UI/PickerView.h"

#include <string>
#include <vector>

namespace kestro {

class PersonDetailController : public CPBaseTableViewController,
                               public PersonDetailHeadCellDelegate,
                               public BoundPhoneViewControllerDelegate,
                               public ui::PickerViewDataSource,
                               public ui::PickerViewDelegate {
public:
    enum class Mode { Viewing, Editing, Saving };
    enum Section { HeadSection = 0, InfoSection, EducationSection, SignatureSection };
    enum InfoRow { NameRow = 0, SexRow, BirthdayRow, PhoneRow };
    static constexpr double kPanelHeight = 250;

    // The record the opener holds; the screen reads the cached record again each time it appears.
    void setDetailInfo(const core::Value& detailInfo);
    const core::Value& detailInfo() const { return m_detailInfo; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void layoutNavigationBar() override;
    // "编辑" starts editing; "完成" sends the values (not while a save is out).
    void clickRightBarButton() override;

    Mode mode() const { return m_mode; }
    bool isEdit() const { return m_mode != Mode::Viewing; }
    // The values the next save sends.
    const std::string& sex() const { return m_sex; }
    const std::string& birthday() const { return m_birthday; }
    const std::string& phone() const { return m_phone; }
    const std::string& signature() const { return m_signature; }

    // The rows' actions.
    void sexBtnClick();
    void dateBtnClick();
    void goBoundPhoneVC();
    // The panels' buttons: 0 cancel, 1 confirm.
    void btnSexSelect(int tag);
    void btnDateSelect(int tag);
    bool isSexViewShow() const { return m_isSexViewShow; }
    bool isDateViewShow() const { return m_isDateViewShow; }
    const std::shared_ptr<ui::PickerView>& sexPicker() const { return m_sexPicker; }
    const std::shared_ptr<ui::DatePicker>& datePicker() const { return m_datePicker; }

    // PersonDetailHeadCellDelegate: offers the album and the camera.
    void headClick() override;
    // The source sheet's answer: 0 album, 1 camera, anything else nothing.
    void actionSheetClickedButtonAtIndex(int index);
    // A picked or taken picture: shown at once and uploaded.
    void didPickImage(const ui::ImagePtr& image);

    // BoundPhoneViewControllerDelegate.
    void changeTextFieldTo(const std::string& phone) override;

    // Table.
    int numberOfSectionsInTableView(ui::TableView&) override { return 4; }
    int tableViewNumberOfRowsInSection(ui::TableView& tableView, int section) override;
    ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    double tableViewHeightForHeaderInSection(ui::TableView& tableView, int section) override;
    std::shared_ptr<ui::View> tableViewViewForHeaderInSection(ui::TableView& tableView, int section) override;
    void scrollViewDidScroll(ui::ScrollView& scrollView) override;

    // Sex wheel.
    int numberOfComponentsInPickerView(ui::PickerView&) override { return 1; }
    int pickerViewNumberOfRowsInComponent(ui::PickerView&, int) override { return static_cast<int>(m_sexArray.size()); }
    std::optional<std::string> pickerViewTitleForRow(ui::PickerView&, int row, int component) override;
    void pickerViewDidSelectRow(ui::PickerView&, int row, int component) override;

    // The cell of an info row while it is shown.
    std::shared_ptr<PersonDetailCell> infoCell(InfoRow row);
    std::shared_ptr<PersonDetailHeadCell> headCell() const { return m_headCell.lock(); }

private:
    void loadModelFromRecord();
    void setMode(Mode mode);
    void requestUserChangeInfo();
    void requestUpdataPic(const ui::ImagePtr& image);
    std::shared_ptr<ui::View> buildPanel(std::shared_ptr<ui::View> wheel, bool sex);
    void showPanel(const std::shared_ptr<ui::View>& panel);
    void hidePanel(const std::shared_ptr<ui::View>& panel);
    void configureInfoCell(PersonDetailCell& cell, InfoRow row);

    core::Value m_detailInfo = core::Value::object();
    Mode m_mode = Mode::Viewing;
    bool m_saving = false;
    std::vector<std::string> m_array1;
    std::vector<std::string> m_sexArray;
    std::string m_tempSex;
    std::string m_sex, m_birthday, m_phone, m_signature;
    std::string m_photoUrl;
    // The picture picked last, shown by the head row until its upload has ended.
    ui::ImagePtr m_pickedPicture;
    std::weak_ptr<PersonDetailHeadCell> m_headCell;
    bool m_isSexViewShow = false;
    bool m_isDateViewShow = false;
    std::shared_ptr<ui::View> m_sexPickerBgView, m_datePickerBgView;
    std::shared_ptr<ui::PickerView> m_sexPicker;
    std::shared_ptr<ui::DatePicker> m_datePicker;
    std::shared_ptr<ui::KeyboardAvoidingScrollView> m_scrollView;
};

} // namespace kestro
