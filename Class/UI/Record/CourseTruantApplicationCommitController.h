#pragma once
// The absence appeal form: who appeals, for which lesson and teacher, and the reason. The bar's
// right button sends "RollCall_Explain_Apply" through AppealService, which marks the local sign
// record as appealed once the server accepts; a second after the acceptance the form tells its
// delegate (the lesson detail) and returns to the single-page lesson detail on the stack, or to the
// tab's root screen.
//
// The send button is inert while the appeal is out: a second tap sends nothing. An appeal whose answer
// was lost is told as what the platform holds (AppealService), never as failed while it may be there.

#include "Class/App/CPBaseViewController.h"
#include "Class/Service/LessonModels.h"

#include "Platform/UI/TextView.h"

#include <optional>

namespace kestro {

// What a screen that opens the form does once the appeal was accepted.
class CourseTruantApplicationCommitControllerDelegate {
public:
    virtual ~CourseTruantApplicationCommitControllerDelegate() = default;
    // Only ever told true: the appeal of the screen's lesson was accepted.
    virtual void upDate2DB(bool done) = 0;
};

class CourseTruantApplicationCommitController : public CPBaseViewController, public ui::TextViewDelegate {
public:
    void viewDidLoad() override;
    void layoutNavigationBar() override;
    // Submit (the right bar button).
    void clickRightBarButton() override { requestCommitAppeal(); }
    void requestCommitAppeal();

    void textViewDidChange(ui::TextView& textView) override;

    // The appealed lesson, set by the opener.
    std::optional<SourceInfo> info;
    // Told after an accepted appeal (kept until then, even when the opener has gone).
    std::shared_ptr<CourseTruantApplicationCommitControllerDelegate> delegate;

    const std::shared_ptr<ui::Label>& appliNameL() const { return m_appliNameL; }
    const std::shared_ptr<ui::Label>& courseNameL() const { return m_courseNameL; }
    const std::shared_ptr<ui::Label>& teacherNameL() const { return m_teacherNameL; }
    const std::shared_ptr<ui::TextView>& reasonTF() const { return m_reasonTF; }
    const std::shared_ptr<ui::Label>& placeholderL() const { return m_placeholderL; }
    const std::shared_ptr<ui::Label>& appealTip() const { return m_appealTip; }
    bool isSending() const { return m_sending; }

private:
    // Pops to the single-page lesson detail on the stack, else to the root.
    void backToSomeControlelr();

    bool m_sending = false;
    std::shared_ptr<ui::Label> m_appliNameL, m_courseNameL, m_teacherNameL, m_placeholderL, m_appealTip;
    std::shared_ptr<ui::TextView> m_reasonTF;
};

} // namespace kestro
