#pragma once
// Signing out of a lesson: the student rates the teaching with stars and must write a comment (at
// most 100 UTF-16 units), then the button takes the sign-out time (the server's; the phone's clock
// when the server does not answer, and then the sign-out is kept on the phone), proves presence
// with the classroom beacon and classes the sign-out as early or normal. Online it is sent, and an
// accepted one is stored and may earn a round of the reward game; offline it is stored flagged for
// the offline list. The opener hears of every stored sign-out through the delegate.

#include "App/CPBaseViewController.h"
#include "Class/UI/Study/CiBeacons.h"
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
                                public CiBeaconsDelegate,
                                public ratingViewDelegate,
                                public ui::TextViewDelegate {
public:
    static constexpr size_t kMaxCommentUnits = 100;

    // The lesson row open for sign-out (the store's sign-out query).
    core::Value canBeSignedCourseDic;
    std::shared_ptr<CrouseSignOutControllerDelegate> delegate;

    void viewDidLoad() override;
    void layoutNavigationBar() override;
    void clickLeftBarButton() override;

    void signOutClick();
    void beaconsScanning();
    void ciBeaconsScanTo() override;
    void ciBeaconsNotToScan() override;
    void ciBeaconsErrorScan() override;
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
    const std::string& nowTimeStr() const { return m_nowTimeStr; }
    bool isOffLine() const { return m_isOffLine; }
    const std::optional<core::Value>& updateSignOutParameter() const { return m_updateSignOutParameter; }
    const std::string& gamePoints() const { return m_gamePoints; }
    long long gameType() const { return m_gameType; }

private:
    void goBackSoon();
    void finishOffline(const core::Value& record);

    std::shared_ptr<ui::Label> m_courseNameL;
    std::shared_ptr<ui::Label> m_studentNameL;
    std::shared_ptr<ui::Label> m_starL;
    std::shared_ptr<ui::View> m_starView;
    std::shared_ptr<LHRatingView> m_rView;
    std::shared_ptr<EWTextView> m_textView;
    std::shared_ptr<ui::Button> m_signOutBtn;
    std::string m_nowTimeStr;
    bool m_isOffLine = false;
    bool m_scanning = false;
    // The running scan reported that it cannot go on; only its time-out report is still to come.
    bool m_scanFailed = false;
    std::optional<core::Value> m_updateSignOutParameter;
    std::string m_gamePoints;
    long long m_gameType = 0;
};

} // namespace kestro
