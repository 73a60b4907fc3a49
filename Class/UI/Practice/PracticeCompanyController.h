#pragma once
// The student's internship companies: the list (default toggle and delete on each row), the add
// form and the company form that shows one company and edits it.

#include "Class/App/CPBaseTableViewController.h"

#include "Platform/UI/Button.h"
#include "Platform/UI/KeyboardAvoidingScrollView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/TableViewCell.h"
#include "Platform/UI/TextField.h"

#include <array>
#include <optional>

namespace kestro {

class PracticeCompanyCellDelegate {
public:
    virtual ~PracticeCompanyCellDelegate() = default;
    virtual void deleteData(const std::string& pk) = 0;
    virtual void defaultData(const ui::IndexPath& path, const std::string& value) = 0;
};

class PracticeCompanyCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "PracticeCompanyCell";
    PracticeCompanyCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default, std::string reuseIdentifier = kReuseIdentifier);
    // Fills the row from a company record (the flag follows the record).
    void configCell(const core::Value& record, const ui::IndexPath& path, bool last);

    std::weak_ptr<PracticeCompanyCellDelegate> delegate;
    const std::string& pk() const { return m_pk; }
    bool isDefault() const { return m_default; }
    const std::shared_ptr<ui::Button>& defaultBtn() const { return m_defaultBtn; }
    const std::shared_ptr<ui::Button>& deleteBtn() const { return m_deleteBtn; }
    const std::shared_ptr<ui::Label>& companyNameL() const { return m_labels[0]; }
    std::string textContent() const override { return m_labels[0]->text(); }

    void defaultClick();
    void deleteClick();

private:
    std::string m_pk;
    ui::IndexPath m_path;
    bool m_default = false;
    std::array<std::shared_ptr<ui::Label>, 8> m_labels;
    std::shared_ptr<ui::Button> m_defaultBtn, m_deleteBtn;
    std::shared_ptr<ui::View> m_bottomV;
};

class PracticeCompanyController : public CPBaseTableViewController, public PracticeCompanyCellDelegate {
public:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void layoutNavigationBar() override;
    // Opens the add form.
    void clickRightBarButton() override;
    // `tellSuccess`: the platform's word on the list is toasted (not when the list is only read again
    // as the student comes back to it).
    void loadCompanies(bool tellSuccess = true);

    void deleteData(const std::string& pk) override;
    void defaultData(const ui::IndexPath& path, const std::string& value) override;

    ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return 325; }
    void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

private:
    bool m_shownBefore = false;
};

// The eight fields of a company, in form order: key, placeholder, empty-field message.
struct CompanyField {
    const char* key;
    const char* placeholder;
    const char* emptyText;
};
const std::array<CompanyField, 8>& companyFields();
// The first failing check of the eight texts (in form order), or nothing when all pass.
std::optional<std::string> checkCompanyFields(const std::array<std::string, 8>& values);

// What both forms share: eight one-line fields in a keyboard-avoiding scroll view.
class PracticeCompanyForm : public CPBaseViewController, public ui::ScrollViewDelegate {
public:
    void viewDidLoad() override;
    void scrollViewDidEndDecelerating(ui::ScrollView&) override { view()->endEditing(true); }

    const std::array<std::shared_ptr<ui::TextField>, 8>& fields() const { return m_fields; }
    std::array<std::string, 8> values() const;
    void setEditable(bool editable);

protected:
    std::shared_ptr<ui::KeyboardAvoidingScrollView> m_scrollView;
    std::array<std::shared_ptr<ui::TextField>, 8> m_fields;
};

class AddPraticeCompanyController : public PracticeCompanyForm {
public:
    void layoutNavigationBar() override;
    void clickRightBarButton() override;
};

class EditPracticeCompanyController : public PracticeCompanyForm {
public:
    std::string pkexer;
    bool isEdit() const { return m_isEdit; }

    void viewDidLoad() override;
    void layoutNavigationBar() override;
    void clickRightBarButton() override;
    const core::Value& record() const { return m_record; }

private:
    bool m_isEdit = false;
    core::Value m_record = core::Value::object();
};

} // namespace kestro
