#pragma once
// One absence appeal shown to a reviewer: who appeals, for which lesson and teacher, and why; the
// reviewer agrees or refuses, and the screen closes a second after the server accepts the answer.
// A refused or failed answer leaves both buttons usable, so it can be sent again.

#include "Class/App/CPBaseViewController.h"
#include "Class/Service/LessonModels.h"

#include "Platform/UI/TextView.h"

namespace kestro {

class CourseTruantApplicationApproveController : public CPBaseViewController, public ui::TextViewDelegate {
public:
    void viewDidLoad() override;
    void layoutNavigationBar() override;
    void clickRightBarButton() override { }

    // The appeal, set by the opener before the screen loads.
    AbsentAppealInfo info;

    void agreeClick() { requestCommitAgree(true); }
    void refuseClick() { requestCommitAgree(false); }
    // Sends the answer: deal type "2" to agree, "3" to refuse.
    void requestCommitAgree(bool agree);
    // Back to the first lesson detail screen on the stack, or to the root.
    void backToSomeControlelr();

    const std::shared_ptr<ui::Label>& headTitleL() const { return m_headTitleL; }
    const std::shared_ptr<ui::Label>& appliNameL() const { return m_appliNameL; }
    const std::shared_ptr<ui::Label>& courseNameL() const { return m_courseNameL; }
    const std::shared_ptr<ui::Label>& teacherNameL() const { return m_teacherNameL; }
    const std::shared_ptr<ui::TextView>& reasonTF() const { return m_reasonTF; }
    const std::shared_ptr<ui::Button>& agreeButton() const { return m_agreeButton; }
    const std::shared_ptr<ui::Button>& refuseButton() const { return m_refuseButton; }

private:
    void setButtonsEnabled(bool enabled);
    std::shared_ptr<ui::Label> m_headTitleL, m_appealMan, m_courseName, m_teacherName;
    std::shared_ptr<ui::Label> m_appliNameL, m_courseNameL, m_teacherNameL;
    std::shared_ptr<ui::TextView> m_reasonTF;
    std::shared_ptr<ui::Button> m_agreeButton, m_refuseButton;
};

} // namespace kestro
