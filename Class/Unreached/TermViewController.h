#pragma once
// The term chooser of the week-grid timetable: the school years and terms of "terms.json" as a list,
// more pairs added with a two-column picker (they last until the screen closes; swipe a row to
// delete it), and the pair to show chosen with a tap on its row or the row's check button. The choice is stored in the
// user defaults ("CURRENTYEAR", "CURRENTTERM"), which the timetable's loads read; after a confirmed
// choice the screen pops itself and runs its back block.

#include "Class/Widget/LoadingHUD.h"

#include "Platform/Core/Value.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/PickerView.h"
#include "Platform/UI/TableView.h"
#include "Platform/UI/TableViewCell.h"
#include "Platform/UI/ViewController.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestro {

// The system navigation bar the timetable and the term chooser put their titles and buttons on,
// in the app's bar colour with white titles (their bar texts are white and yellow).
void styleTimetableNavigationBar(ui::ViewController& screen);

// One school year and term.
class Term {
public:
    static std::shared_ptr<Term> initWithPropertiesDictionary(const core::Value& dictionary);
    std::string description() const;
    std::string year; // "2015-2016"
    std::string term; // "1" or "2"
    bool isChecked = false;
};

class TermCellDelegate {
public:
    virtual ~TermCellDelegate() = default;
    // The check button, whose tag is the row.
    virtual void choseTerm(ui::Button& checkButton) = 0;
};

class TermCell : public ui::TableViewCell {
public:
    static constexpr const char* kIdentifier = "termCell";
    TermCell();
    void checkAction();
    void layoutSubviews() override;

    std::shared_ptr<ui::Button> checkButton;
    std::shared_ptr<ui::Label> termLabel;
    bool isChecked = false;
    std::weak_ptr<TermCellDelegate> delegate;
};

class TermViewController : public ui::ViewController,
                           public ui::TableViewDataSource,
                           public ui::TableViewDelegate,
                           public TermCellDelegate,
                           public ui::PickerViewDataSource,
                           public ui::PickerViewDelegate,
                           public ui::AlertViewDelegate {
public:
    static constexpr const char* kYearKey = "CURRENTYEAR";
    static constexpr const char* kTermKey = "CURRENTTERM";

    TermViewController();
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // The rows of "terms.json"; an unreadable file gives none. Hides the loading overlay.
    void loadTermDatas();
    void initTermView();
    void addTermAction();
    void overLayClick();
    void doneAction();
    void choseTerm(ui::Button& checkButton) override;
    void alertViewClickedButtonAtIndex(ui::AlertView& alert, int index) override;
    void backAction();
    void showHUD(const std::string& text, bool dim);
    void hideHUD();

    // List.
    int tableViewNumberOfRowsInSection(ui::TableView& tableView, int section) override;
    ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return 64; }
    double tableViewHeightForHeaderInSection(ui::TableView&, int) override { return 88; }
    std::shared_ptr<ui::View> tableViewViewForHeaderInSection(ui::TableView& tableView, int section) override;
    // A tap anywhere on a row asks to choose its term.
    void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    bool tableViewCanEditRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return true; }
    void tableViewCommitEditingStyle(ui::TableView& tableView, ui::TableViewCellEditingStyle style, const ui::IndexPath& indexPath) override;

    // Picker.
    int numberOfComponentsInPickerView(ui::PickerView&) override { return 2; }
    int pickerViewNumberOfRowsInComponent(ui::PickerView&, int component) override;
    std::optional<std::string> pickerViewTitleForRow(ui::PickerView&, int row, int component) override;
    std::shared_ptr<ui::View> pickerViewViewForRow(ui::PickerView&, int row, int component, std::shared_ptr<ui::View> reusing) override;
    double pickerViewWidthForComponent(ui::PickerView&, int component) override;
    void pickerViewDidSelectRow(ui::PickerView&, int row, int component) override;

    std::function<void()> backBlock;
    const std::vector<std::string>& years() const { return m_years; }
    const std::vector<std::shared_ptr<Term>>& termsArray() const { return m_termsArray; }
    const std::shared_ptr<ui::TableView>& tableView() const { return m_tableView; }
    const std::shared_ptr<ui::View>& overLayView() const { return m_overLayView; }
    const std::shared_ptr<ui::View>& termView() const { return m_termView; }
    const std::shared_ptr<ui::PickerView>& pickerView() const { return m_pickerView; }
    const std::shared_ptr<ui::Button>& createButton() const { return m_createButton; }
    const std::shared_ptr<ui::Button>& backButton() const { return m_backButton; }
    const std::shared_ptr<ui::LoadingOverlay>& hud() const { return m_HUD.overlay(); }
    int clickIndex() const { return m_clickIndex; }

private:
    // Asks whether to make the row's pair the current term (the answer comes to the alert delegate).
    void askToChoose(int row);

    std::vector<std::string> m_years;
    std::vector<std::string> m_terms { "1", "2" };
    std::vector<std::shared_ptr<Term>> m_termsArray;
    int m_clickIndex = 0;
    std::shared_ptr<ui::TableView> m_tableView;
    std::shared_ptr<ui::View> m_overLayView;
    std::shared_ptr<ui::View> m_termView;
    std::shared_ptr<ui::PickerView> m_pickerView;
    std::shared_ptr<ui::Button> m_createButton;
    std::shared_ptr<ui::Button> m_backButton;
    LoadingHUD m_HUD;
};

} // namespace kestro
