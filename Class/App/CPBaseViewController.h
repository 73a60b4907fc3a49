#pragma once
// The base of nearly every screen: its own 64-point bar (title and two buttons, hidden until a
// screen shows them) over a light grey background, the bar's theme colour, a network flag that
// follows reachability, the loading overlay, toasts and an empty-state text.
//
// A screen derives from it, sets its title and buttons in layoutNavigationBar(), answers the right
// button in clickRightBarButton() (the left one goes back unless clickLeftBarButton() says otherwise)
// and builds its controls in viewDidLoad() after calling the base.
//
// Requests go through request<Screen>() (Screen: the screen's own class, which the handlers get): it
// shows the loading overlay if asked, sends, holds the screen weakly, hides the overlay whatever
// happens, toasts what the options say, and calls the handler of the outcome only while the screen
// is still there (a late reply to a screen that is gone changes nothing on screen):
//
//   request<ModifyPwdController>(
//       [oldText, newText](auto done) { SessionService::changePassword(oldText, newText, done); },
//       { .ok = [](ModifyPwdController& s, const Reply&) { s.goBackSoon(); },
//         .refused = [](ModifyPwdController& s, const Reply&) { s.enableButton(); },
//         .failed = [](ModifyPwdController& s, const Reply&) { s.enableButton(); } },
//       { .loading = true, .failureText = "数据异常！", .toastSuccess = true });
//
// The options default to: no overlay, the server's info toasted on a refusal, "CP_DATAEXCEPTION" on
// a failure (a reply with a state other than 1 and -1 included), nothing on success. What must outlive the screen (a new password, a phone number) is
// stored by a service in Class/Service before the reply reaches the screen, never in these handlers.
// A request whose end the person must know of (a form's submit: sent or not) says `.mustBeTold`:
// its toast is then told where the person is when the screen has been left meanwhile (on the screen
// the back button led to), where another request's reply is dropped with its screen.

#include "Class/Service/Reply.h"

#include "Platform/Core/SharedFrom.h"
#include "Platform/Core/Value.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/ViewController.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui {
class LoadingOverlay;
class Window;
}

namespace kestro {

class SignUnderWay;

// How a screen takes a reply whose state is neither 1 nor -1 (Reply::otherState()).
enum class OtherState {
    // As a failure: the failure text is toasted and the failed handler runs.
    Failure,
    // As nothing: no toast, no outcome handler (done still runs).
    Ignored,
    // The reply's info toasted (nothing when it has none), no outcome handler (done still runs).
    ShowInfo,
};

// How request() treats a reply on screen.
struct RequestOptions {
    // Show the loading overlay while the request is out.
    bool loading = false;
    // The text toasted when the request fails ("" shows the localised "CP_DATAEXCEPTION"); a
    // screen names its own, e.g. "数据异常！" or "数据异常".
    std::string failureText {};
    bool toastFailure = true;
    // Toast the server's info on a refusal (the failure text when the refusal has none).
    bool toastRefusal = true;
    // Toast the server's info on success (nothing when it has none), or the screen's own text.
    bool toastSuccess = false;
    std::string successText {};
    // A reply with another state.
    OtherState otherState = OtherState::Failure;
    // The person must know how it ended (it sends what they made): its toast is told on the screen
    // they went back to when this one has been taken off or is gone by then.
    bool mustBeTold = false;
};

// The handlers of request(), each called with the screen (only while it exists) and the reply. `done`
// runs after the handler of the outcome, whatever it was.
template <class Screen>
struct ReplyHandlers {
    std::function<void(Screen&, const Reply&)> ok;
    std::function<void(Screen&, const Reply&)> refused;
    std::function<void(Screen&, const Reply&)> failed;
    std::function<void(Screen&, const Reply&)> done;
};

class CPBaseViewController : public ui::ViewController {
public:
    // Starts one request: calls its argument with the completion to pass to CPHttpManager.
    using Sender = std::function<void(std::function<void(const Reply&)>)>;

    static constexpr double kBarHeight = 64;
    static constexpr double kToastDuration = 1.5;

    CPBaseViewController();
    ~CPBaseViewController() override;

    void viewDidLoad() override;

    // Builds the bar, the title label and the two hidden buttons.
    virtual void setupNavigationBar();
    // Hooks: set the title and the buttons; answer the buttons. The left button goes back one screen
    // on the navigation stack; a screen whose left button does something else overrides it.
    virtual void layoutNavigationBar() { }
    virtual void clickLeftBarButton();
    virtual void clickRightBarButton() { }
    // Colours the bar by the current theme (also on every theme change).
    virtual void configureViews();

    // Moves the bar out of sight / back, in 0.2 s.
    void hideNavigationBar();
    void showNavigationBar();

    // A loading overlay over the screen; it takes the touches of everything but the bar, whose buttons
    // (the way back) stay in front of it. Each hide removes the most recently shown overlay.
    std::shared_ptr<ui::LoadingOverlay> showLoading();
    void hideLoading();
    // An alert "提示" / "无法连接网络,请重试" with one button "确定".
    void showLoadingNoInteraction();
    void showLoadingWithTitle(const std::string& title) { (void)title; }

    // Sends a request and answers its reply on this screen (see the top of this file).
    template <class Screen>
    void request(const Sender& send, ReplyHandlers<Screen> handlers, RequestOptions options = {})
    {
        static_assert(std::is_base_of_v<CPBaseViewController, Screen>);
        std::weak_ptr<Screen> weak = core::sharedFrom<Screen>(*this);
        bool otherStateFails = options.otherState == OtherState::Failure;
        sendRequest(send, std::move(options), [weak, handlers = std::move(handlers), otherStateFails](const Reply& reply) {
            auto screen = weak.lock();
            if (!screen)
                return;
            const auto& handler = reply.ok() ? handlers.ok : reply.refused() ? handlers.refused : handlers.failed;
            if (handler && (otherStateFails || !reply.otherState()))
                handler(*screen, reply);
            if (handlers.done && weak.lock())
                handlers.done(*screen, reply);
        });
    }
    // The text a failed request shows under these options.
    static std::string failureTextOf(const RequestOptions& options);
    // The text a failed reply shows: a change whose fate is not known says so (Reply::kNotKnownIfTaken),
    // any other failure the options' text. For a screen that tells a failure itself.
    static std::string failureTextOf(const Reply& reply, const RequestOptions& options = {});

    // A text is shown as a toast for 1.5 s; anything else is ignored. Like everything told on a screen
    // (tellWhenShown), a toast of a screen out of sight is shown as the screen next appears; one of a
    // screen taken off (back pressed, its animation still running) is told on the screen the student
    // went back to.
    void showToast(const core::Value& object);
    void showToast(const std::string& text, double duration);

    // Tells the person something on this screen: at once while it is shown, else as it next appears
    // (a toast drawn on a screen out of sight is never seen). Each is told once, in order. A screen
    // that went with the window's root (replaceRoot) tells at once, its toasts over what shows now.
    void tellWhenShown(std::function<void()> tell);
    // The window's root becomes `root` (the login screen at a logout or a login elsewhere, the tabs
    // at a sign-in). The screens of the old one (its tabs, their stacks and what they present) are
    // never shown again: what they kept to tell until then is told now, over the new root, once, in
    // the order it was told; the news of a sign that a logout has told (SignsUnderWay) is not told
    // again.
    static void replaceRoot(ui::Window& window, std::shared_ptr<ui::ViewController> root);
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    // The screens the back button leads to, nearest first: the base screens below this one on its
    // navigation stack.
    std::vector<std::shared_ptr<CPBaseViewController>> screensBelow() const;
    // Whether the screen, once shown, has been taken off: popped (also while the animation that takes
    // it away runs), or its stack dismissed or replaced, or it went with the window's root. It is
    // never seen again.
    bool isTakenOff();
    // Where what this screen tells reaches the student: this screen, or once it is taken off the
    // nearest of the screens below it (as it was last shown) that is still there; none when all went.
    std::shared_ptr<CPBaseViewController> placeOfTelling();
    // What tells a text where the student is when it comes, for a flow of several steps that may
    // outlive the screen: this screen (showToast), or once it is gone the nearest screen below it
    // that is still there; nothing when all went.
    std::function<void(const std::string&)> teller();
    // Tells `tell` on `screen`'s place of telling, when it is shown (at once while it is), once.
    static void tellOn(const std::shared_ptr<CPBaseViewController>& screen, std::function<void(CPBaseViewController&)> tell);
    // Has the screens below this one stand in for it with `flow` (a LessonSignFlow or a
    // PracticeSignFlow), which may end after this screen is gone: the nearest of them still there then
    // hears each change, and what `news` makes of it (nothing for a change the person need not know
    // of) is told on it when it is shown.
    template <class Flow>
    void letScreensBelowTell(Flow& flow, std::function<std::function<void(CPBaseViewController&)>(const Flow&)> news)
    {
        for (const auto& below : screensBelow())
            flow.standIn(below, [weak = std::weak_ptr<CPBaseViewController>(below), news](const Flow& f) {
                auto screen = weak.lock();
                if (screen && news)
                    tellOn(screen, news(f));
            });
    }

    // Replaces any empty-state view by one showing `content` (grey 12-point text at a third of the
    // screen height); hideNoDataView removes it.
    void showNoDataWithContent(const std::string& content);
    void hideNoDataView();

    // Reachability: not reachable sets networkStatus 0, reachable sets 1.
    void createReachability();
    void reachabilityChanged(bool reachable);

    void regitserAsObserver();
    // Ends every notification observation of the screen.
    void unregisterAsObserver();

    const std::shared_ptr<ui::ImageView>& navBackgroundView() const { return m_navBackgroundView; }
    const std::shared_ptr<ui::Label>& titleLabel() const { return m_titleLabel; }
    const std::shared_ptr<ui::Button>& leftBarButton() const { return m_leftBarButton; }
    const std::shared_ptr<ui::Button>& rightBarButton() const { return m_rightBarButton; }
    const std::shared_ptr<ui::View>& noDataView() const { return m_noDataView; }
    int networkStatus() const { return m_networkStatus; }
    void setNetworkStatus(int status) { m_networkStatus = status; }
    bool isBackMain = false;

protected:
    // Shows the left button with the image "left" (the usual back button).
    void showBackButton();
    // The screen's width and height.
    static double screenWidth();
    static double screenHeight();

private:
    // request() without the screen type: the overlay, the toasts, then `handle` (skipped once the
    // screen is gone).
    void sendRequest(const Sender& send, RequestOptions options, std::function<void(const Reply&)> handle);
    // A toast over this screen now; once it went with the window's root, over what the window shows.
    void toastNow(const std::string& text, double duration);

    std::shared_ptr<ui::ImageView> m_navBackgroundView;
    std::shared_ptr<ui::Label> m_titleLabel;
    std::shared_ptr<ui::Button> m_leftBarButton;
    std::shared_ptr<ui::Button> m_rightBarButton;
    std::shared_ptr<ui::View> m_noDataView;
    int m_networkStatus = 1;
    bool m_observingTheme = false;
    // What tellWhenShown keeps until the screen appears: in the order told (across screens), and the
    // sign it is news of, if any.
    struct Untold {
        std::uint64_t order = 0;
        std::function<void()> tell;
        std::weak_ptr<const SignUnderWay> newsOf;
    };
    std::vector<Untold> m_untold;
    // Gone with the window's root: never shown again.
    bool m_leftWithRoot = false;
    // Shown at least once; the screens below it as it was last shown, nearest first.
    bool m_shown = false;
    std::vector<std::weak_ptr<CPBaseViewController>> m_below;
};

} // namespace kestro
