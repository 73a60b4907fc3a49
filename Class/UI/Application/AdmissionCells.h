#pragma once
// The rows of the admission checklist and details: the green three-tab header, an item with its
// status button, the closing tip, and an item of the details with its done mark.

#include "Class/Service/AdmissionModels.h"

#include "Platform/UI/Button.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/TableView.h"
#include "Platform/UI/TableViewCell.h"

#include <array>

namespace kestro {

class AdmissionTopCellDelegate {
public:
    virtual ~AdmissionTopCellDelegate() = default;
    virtual void admissionBtnClick(int tab) = 0;
};

class AdmissionCenterCellDelegate {
public:
    virtual ~AdmissionCenterCellDelegate() = default;
    // The item's key and the status it should take.
    virtual void changeBtnStatus(const std::string& pkItem, const std::string& itemKey) = 0;
};

// The three category tabs on green: an image button and a label each; the selected tab shows its
// selected image.
class AdmissionTopCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "AdmissionTopCell";
    static constexpr double kHeight = 120;

    explicit AdmissionTopCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
        std::string reuseIdentifier = kReuseIdentifier);
    static std::shared_ptr<AdmissionTopCell> cellWithTableView(ui::TableView& tableView);

    // Shows `tab` selected and the others plain.
    void selectTab(int tab);
    int selectedTab() const { return m_selected; }
    const std::shared_ptr<ui::Button>& button(int tab) const { return m_buttons[tab]; }
    const std::shared_ptr<ui::Label>& label(int tab) const { return m_labels[tab]; }

    std::weak_ptr<AdmissionTopCellDelegate> delegate;

private:
    void btnClick(int tab);

    int m_selected = 0;
    std::array<std::shared_ptr<ui::View>, 3> m_panels;
    std::array<std::shared_ptr<ui::Button>, 3> m_buttons;
    std::array<std::shared_ptr<ui::Label>, 3> m_labels;
};

// One checklist item: its name ("(可选)" after an optional one) and, for items of type 0, the
// status button: orange "before" while not done, white "after" once done.
class AdmissionCenterCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "AdmissionCenterCell";

    explicit AdmissionCenterCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
        std::string reuseIdentifier = kReuseIdentifier);
    static std::shared_ptr<AdmissionCenterCell> cellWithTableView(ui::TableView& tableView);

    void configData(const AdmissionProjectInfo& item);
    // The status the item has now ("0" not done, "1" done) and its key.
    const std::string& itemKey() const { return m_itemKey; }
    const std::string& pkItem() const { return m_pkItem; }

    const std::shared_ptr<ui::Label>& projectName() const { return m_projectName; }
    const std::shared_ptr<ui::Button>& projectStatus() const { return m_projectStatus; }

    std::weak_ptr<AdmissionCenterCellDelegate> delegate;

    // The tap: asks for the other status; the button keeps its look until the list says otherwise.
    void projectBtnClick();

private:
    std::string m_pkItem;
    std::string m_itemKey = "0";
    std::shared_ptr<ui::Label> m_projectName;
    std::shared_ptr<ui::Button> m_projectStatus;
};

// The closing tip under the checklist; the cell sizes itself to the tip's text.
class AdmissionBottomCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "AdmissionBottomCell";
    static const char* const kTip;

    explicit AdmissionBottomCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
        std::string reuseIdentifier = kReuseIdentifier);
    static std::shared_ptr<AdmissionBottomCell> cellWithTableView(ui::TableView& tableView);

    const std::shared_ptr<ui::Label>& contentL() const { return m_contentL; }

private:
    void resetFrame();

    std::shared_ptr<ui::ImageView> m_imgV;
    std::shared_ptr<ui::Label> m_tipL;
    std::shared_ptr<ui::Label> m_contentL;
};

// One item of the admission details: its name and a mark ("dui" done, "cuo" not done).
class AdmissionDetailCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "AdmissionDetailCell";

    explicit AdmissionDetailCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
        std::string reuseIdentifier = kReuseIdentifier);
    static std::shared_ptr<AdmissionDetailCell> cellWithTableView(ui::TableView& tableView);

    void configData(const AdmissionDetailInfo& item);

    const std::shared_ptr<ui::Label>& projectName() const { return m_projectName; }
    const std::shared_ptr<ui::ImageView>& projectStatus() const { return m_projectStatus; }

private:
    std::shared_ptr<ui::Label> m_projectName;
    std::shared_ptr<ui::ImageView> m_projectStatus;
};

// An item's name as the rows show it.
std::string admissionItemName(const std::string& name, const std::string& isRequired);

} // namespace kestro
