#pragma once
// One leave record with the action the viewer's role and the record's state allow: a student may
// cancel an approved leave that has not ended; a teacher or administrator approves or refuses a
// pending one ("RollCall_DealLeaveRecord" 2, 3 and 4). The action buttons are inert while an action
// is out; the screen closes a second after the server accepts.

#include "Class/App/CPBaseViewController.h"
#include "Class/Service/LessonModels.h"

#include "Platform/UI/ScrollView.h"

namespace kestro {

class CPApproveController : public CPBaseViewController {
public:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void layoutNavigationBar() override;

    // 0 opened from the pending list, 1 from the handled list.
    int statusType = 0;
    RecordInfo info;

    void agreeBtnClick();
    void refuseBtnClick();

    const std::shared_ptr<ui::Button>& agreeBtn() const { return m_agreeBtn; }
    const std::shared_ptr<ui::Button>& refuseBtn() const { return m_refuseBtn; }
    const std::shared_ptr<ui::Label>& statusL() const { return m_statusL; }
    const std::shared_ptr<ui::Label>& reasonTypeL() const { return m_reasonTypeL; }
    const std::shared_ptr<ui::Label>& reasonL() const { return m_reasonL; }
    bool isSending() const { return m_sending; }

private:
    void applyButtonRules();
    void requestUserDealLeaveRecordInfo(const std::string& recordId, const std::string& action);

    std::shared_ptr<ui::ScrollView> m_scrollView;
    std::shared_ptr<ui::Label> m_applierL, m_reasonL, m_startTimeL, m_endTimeL, m_reasonTypeL, m_statusL;
    std::shared_ptr<ui::View> m_reasonBox, m_lowerBox;
    std::shared_ptr<ui::Button> m_agreeBtn, m_refuseBtn;
    bool m_sending = false;
};

} // namespace kestro
