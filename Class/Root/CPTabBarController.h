#pragma once
// The window's root while a user is signed in: four tabs (messages, study, apps, mine), each a
// navigation stack with a hidden bar; the unread chat count as the messages tab's badge; a sound and
// a vibration for new chat messages at most every 3 s; and the floating assistant button with the
// panel of the assistant's latest messages, both on the application window above every screen.
//
// Screens that cover the whole screen call hiddenHellper() when they appear and showHelper() when
// they leave, through CPTabBarController::current(). The button and panel float above the tabs and
// the screens pushed on them, not above a screen presented over the whole tab root (a photo picker,
// a web page): while one covers it they stay hidden whatever the screens beneath ask.

#include "Class/Service/Notifications.h"
#include "App/CPBaseViewController.h"
#include "UI/Message/CPHelperBtn.h"
#include "UI/Message/CPHelperContentView.h"
#include "Platform/Core/Clock.h"
#include "Platform/Services/IM/Delegate.h"
#include "Platform/UI/TabBarController.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace kestro {

class CPTabBarController : public ui::TabBarController, public im::ClientDelegate {
public:
    static constexpr double kSoundInterval = 3;
    static constexpr double kHelperShowSeconds = 3;

    CPTabBarController();
    ~CPTabBarController() override;

    // The tab root of the key window, when it is one.
    static std::shared_ptr<CPTabBarController> current();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void setupSubviews();
    // Recounts the unread messages (without the assistant's) off the main loop, then sets the badge
    // and the stored count. Counts may come back in any order: one that comes after a count asked
    // for later read the store before it did, and is dropped.
    void setTabbarUnreadBadge();
    // Where the counts run: `count` off the main loop, then `show` with its result on it (the global
    // pool by default; a test holds the results to hand them back out of order).
    using UnreadCounting = std::function<void(std::function<long long()> count, std::function<void(long long)> show)>;
    void setUnreadCounting(UnreadCounting counting) { m_unreadCounting = std::move(counting); }
    // Counts asked for whose results have not come back yet.
    int unreadCountsOut() const { return m_unreadCountsOut; }
    // The messages tab's badge for a total: "99+" from 100, nothing for 0 or less.
    static std::optional<std::string> badgeText(long long total);
    // "<pk_user>_unreadNum".
    static std::string unreadCountKey();

    // Messaging events.
    void didUnreadMessagesCountChanged() override;
    void didReceiveMessage(const im::MessagePtr& message) override;

    // One line for the message's last body.
    static std::string subTitleMessageByConversation(const im::MessagePtr& message);
    void dowithMsgWith(const im::MessagePtr& message);
    void playSoundAndVibration();

    // The assistant.
    void initCPHelper();
    void helperClick();
    void hiddenHellper();
    void showHelper();
    void alphaHelper();
    void openHelper();
    void closeHelper();

    void configureViews();
    void showLoading();
    void hideLoading();

    const std::string& assistantAccount() const { return m_assistantAccount; }
    bool cpHelperOpen() const { return m_cpHelperOpen; }
    bool cpHelperShow() const { return m_cpHelperShow; }
    const std::shared_ptr<CPHelperBtn>& helperBtn() const { return m_helperBtn; }
    const std::shared_ptr<CPHelperContentView>& helperContentView() const { return m_helperContentView; }
    const std::shared_ptr<ui::View>& tabbarBgView() const { return m_tabbarBgView; }
    std::optional<core::Date> lastPlaySoundDate() const { return m_lastPlaySoundDate; }

private:
    std::shared_ptr<CPTabBarController> self();
    void scheduleHelperFade();

    std::string m_assistantAccount;
    bool m_cpHelperOpen = false;
    bool m_cpHelperShow = false;
    bool m_covered = false; // a screen presented over the tab root hides the tabs, the button and the panel
    std::shared_ptr<CPHelperBtn> m_helperBtn;
    std::shared_ptr<CPHelperContentView> m_helperContentView;
    std::optional<core::Date> m_lastPlaySoundDate;
    std::shared_ptr<ui::View> m_tabbarBgView;
    UnreadCounting m_unreadCounting;
    // The unread counts asked for so far, the one whose result shows, and those still out.
    uint64_t m_unreadCountsAsked = 0;
    uint64_t m_unreadCountShown = 0;
    int m_unreadCountsOut = 0;
};

} // namespace kestro
