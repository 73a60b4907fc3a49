#pragma once
// The student's leave application: a reason, a start and an end picked on a date-and-time wheel (the
// start from tomorrow 00:00, the end from tomorrow 01:00 and at least an hour after the start), and
// the type (sick or personal leave) on a one-column wheel. The bar's complete button checks the form
// in order and sends "RollCall_LeaveApply" through LeaveService; the form closes a second after the
// server accepts (or, its answer lost, once the application is found on the student's leave lists).
//
// Whether a type was chosen is a flag of the form, not a reading of the type field's title; the
// complete button is inert while the application is out.

#include "Class/App/CPBaseViewController.h"

#include "Platform/UI/DatePicker.h"
#include "Platform/UI/KeyboardAvoidingScrollView.h"
#include "Platform/UI/PickerView.h"
#include "Platform/UI/TextView.h"

#include <optional>

namespace kestro {

class AskLeaveViewController : public CPBaseViewController,
                               public ui::PickerViewDataSource,
                               public ui::PickerViewDelegate {
public:
    void viewDidLoad() override;
    void layoutNavigationBar() override;
    // Submit ("CP_COMPLETE").
    void clickRightBarButton() override;

    // A time field tapped (tag 0 start, 1 end) / a date panel button (0 cancel, 1 confirm).
    void clickAction(int tag);
    void btnSelect(int tag);
    // The type field tapped / a type panel button (0 cancel, 1 confirm).
    void typeAction();
    void btnClassSelect(int tag);

    int numberOfComponentsInPickerView(ui::PickerView&) override { return 1; }
    int pickerViewNumberOfRowsInComponent(ui::PickerView&, int) override { return 2; }
    std::optional<std::string> pickerViewTitleForRow(ui::PickerView&, int row, int) override;
    void pickerViewDidSelectRow(ui::PickerView&, int row, int) override;

    // "yyyy-MM-dd HH:mm" of a moment in the phone's zone, and back.
    static std::string minuteText(core::Date date);
    // 1 when a is earlier than b, 0 when equal or either is unreadable, -1 when later.
    static int compareDate(const std::string& a, const std::string& b);

    const std::shared_ptr<ui::TextView>& reasonView() const { return m_reason; }
    const std::shared_ptr<ui::Button>& startButton() const { return m_startBtn; }
    const std::shared_ptr<ui::Button>& endButton() const { return m_endBtn; }
    const std::shared_ptr<ui::Button>& typeButton() const { return m_typeBtn; }
    const std::shared_ptr<ui::DatePicker>& datePicker() const { return m_datePicker; }
    const std::shared_ptr<ui::PickerView>& typePicker() const { return m_typePicker; }
    const std::shared_ptr<ui::View>& dateView() const { return m_dateView; }
    const std::shared_ptr<ui::View>& classView() const { return m_classView; }
    const std::shared_ptr<ui::KeyboardAvoidingScrollView>& formView() const { return m_bgView; }
    const std::optional<std::string>& startTimeData() const { return m_start; }
    const std::optional<std::string>& endTimeData() const { return m_end; }
    bool isDateViewShow() const { return m_dateShown; }
    bool isClassViewShow() const { return m_classShown; }
    int selectType() const { return m_selectType; }
    bool typeChosen() const { return m_typeChosen; }

private:
    std::shared_ptr<ui::View> makePanel(bool datePanel);
    void showPanel(const std::shared_ptr<ui::View>& panel);
    void hidePanel(const std::shared_ptr<ui::View>& panel);
    void hideDatePickerViewWithAnimate();
    void hideClassPickerViewWithAnimate();
    void moveBgViewWithAnimate();
    void setField(const std::shared_ptr<ui::Button>& field, const std::string& title, bool placeholder);
    void requestUserLeaveApplyInfo(const std::string& start, const std::string& end, const std::string& reason,
        const std::string& type);

    std::shared_ptr<ui::KeyboardAvoidingScrollView> m_bgView;
    std::shared_ptr<ui::TextView> m_reason;
    std::shared_ptr<ui::Label> m_reasonPlaceholder;
    std::shared_ptr<ui::View> m_reasonBox, m_timeBox, m_typeBox;
    std::shared_ptr<ui::Button> m_startBtn, m_endBtn, m_typeBtn;
    std::shared_ptr<ui::View> m_dateView, m_classView;
    std::shared_ptr<ui::DatePicker> m_datePicker;
    std::shared_ptr<ui::PickerView> m_typePicker;
    std::vector<std::string> m_types;
    std::optional<std::string> m_start, m_end;
    int m_selectType = 0;
    std::string m_typeStr;
    bool m_typeChosen = false;
    int m_selBtn = 0;
    bool m_dateShown = false;
    bool m_classShown = false;
    bool m_sending = false;
};

} // namespace kestro
