#pragma once
// Signing out of a lesson: the student rates the teaching with stars and must write a comment (at
// most 100 UTF-16 units), then the button hands the sign-out to its flow (LessonSignFlow: the
// sign-out time, the classroom beacon, the request or the offline record) and shows what the flow
// does. An accepted sign-out may earn a round of the reward game, which the screen offers. The
// opener hears of every stored sign-out through the delegate.

#include "App/CPBaseViewController.h"
#include "Class/Service/LessonSignFlow.h"
#include "Class/Widget/EWTextView.h"
#include "Class/Widget/LHRatingView.h"
#include "Platform/UI/TextView.h"

#include <memory>
#include <optional>
#include <string>

namespace kestro {

class CrouseSignOutControllerDelegate {
public:
    virtual ~CrouseSignOutControllerDelegate() = default;
    // A sign-out stored on the phone (sent and accepted, or recorded offline).
    virtual void upDateDBAfterSignOutOK(const core::Value& record) = 0;
};

class CrouseSignOutController : public CPBaseViewController,
                                public ratingViewDelegate,
                                public ui::TextViewDelegate {
public:
    static constexpr size_t kMaxCommentUnits = 100;

    // The lesson row open for sign-out (the store's sign-out query).
    core::Value canBeSignedCourseDic;
    std::shared_ptr<CrouseSignOutControllerDelegate> delegate;
    // The sign-out flow the opener found the lesson with; a new one when it gives none.
    std::shared_ptr<LessonSignFlow> flow;

    void viewDidLoad() override;
    void layoutNavigationBar() override;

    void signOutClick();
    void ratingView(LHRatingView& view, double score) override;
    bool textViewShouldChangeText(ui::TextView& textView, ui::Range range, const std::string& text) override;
    void textViewDidChange(ui::TextView& textView) override;
    // The reward offer and its answer.
    void showAlert();
    void alertClickedButtonAtIndex(int tag, int index);

    const std::shared_ptr<ui::Label>& courseNameL() const { return m_courseNameL; }
    const std::shared_ptr<ui::Label>& studentNameL() const { return m_studentNameL; }
    const std::shared_ptr<ui::Label>& starL() const { return m_starL; }
    const std::shared_ptr<LHRatingView>& rView() const { return m_rView; }
    const std::shared_ptr<EWTextView>& textView() const { return m_textView; }
    const std::shared_ptr<ui::Button>& signOutBtn() const { return m_signOutBtn; }

private:
    void flowChanged(const LessonSignFlow& flow);
    void goBackSoon();

    std::shared_ptr<ui::Label> m_courseNameL;
    std::shared_ptr<ui::Label> m_studentNameL;
    std::shared_ptr<ui::Label> m_starL;
    std::shared_ptr<ui::View> m_starView;
    std::shared_ptr<LHRatingView> m_rView;
    std::shared_ptr<EWTextView> m_textView;
    std::shared_ptr<ui::Button> m_signOutBtn;
    bool m_busy = false;
};

} // namespace kestro
