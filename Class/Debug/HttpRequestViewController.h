#pragma once
// The developer console "接口及数据库测试": a scrolling grid of one button per test (Debug/
// ConsoleTestCases.h). A tap runs its test at once: a local store test, a request wrapper
// (Debug/ConsoleWrappers.h) with fixed test values, or only a toast. Replies are shown by the
// wrapper's display rule: the server's "info" or "数据异常！" in a toast, or nothing.
//
// The test values that are data of a server (accounts, passwords, codes, record keys) come from the
// developer fixture file the configuration names ("developerFixture"); a test that needs one sends
// nothing without it. A wrapper whose request cannot be built (no session token for a function that
// carries one, no user number to log out) shows "数据异常！" and sends nothing.
//
// Only reachable in developer mode; no screen of the app opens it.

#include "Class/App/CPBaseViewController.h"
#include "Class/Debug/ConsoleTestCases.h"
#include "Class/Debug/ConsoleWrappers.h"

#include "Platform/UI/ScrollView.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro {

class HttpRequestViewController : public CPBaseViewController {
public:
    static constexpr const char* kTitle = "接口及数据库测试";
    static constexpr const char* kFailureText = "数据异常！";
    // The log line of the bar's left button.
    static constexpr const char* kLeftBarLog = "LeftBar Button";
    static constexpr double kButtonWidth = 150;
    static constexpr double kButtonHeight = 40;

    void viewDidLoad() override;
    void clickLeftBarButton() override;

    // Whether the configuration opens the developer tools; without it the screen shows no tests.
    static bool developerMode();

    // Runs the test of a number ("3_44"); nothing for an unknown number or outside developer mode.
    void runTest(std::string_view number);
    // Runs a wrapper with its arguments, texts in the wrapper's order. A wrong number of arguments
    // sends nothing and shows "数据异常！".
    void runWrapper(std::string_view selector, const std::vector<std::string>& args);
    // The reply alert "相应信息" with the text, a plain text field, "取消" and "确认".
    void showAlerViewWithResponseInfo(const std::string& text);

    const std::shared_ptr<ui::ScrollView>& scrollView() const { return m_scrollView; }
    // The button of a test (nullptr before the screen is built or for an unknown number).
    std::shared_ptr<ui::Button> buttonOfTest(std::string_view number) const;

    // The last accepted console login: its token, messaging account and the stored session record.
    const std::string& token() const { return m_token; }
    const std::string& userSingleKey() const { return m_userSingleKey; }
    const core::Value& userInfoDic() const { return m_userInfoDic; }

private:
    std::shared_ptr<ui::Button> makeTestButton(const ConsoleTestCase& test, ui::Rect frame);
    void runStoreTest(std::string_view number);
    // The test's values as texts; nothing (after telling the person why) when one is missing.
    std::optional<std::vector<std::string>> resolveValues(const ConsoleTestCase& test);
    // Shows a reply by the rule; `reply` is null for a request that failed.
    void showReply(const ConsoleWrapper& wrapper, const Reply& reply);
    void showLoginReply(const Reply& reply);
    void showFailure();
    void toastInfoOf(const core::Value& json);

    std::shared_ptr<ui::ScrollView> m_scrollView;
    std::map<std::string, std::shared_ptr<ui::Button>, std::less<>> m_buttons;
    std::string m_token;
    std::string m_userSingleKey;
    core::Value m_userInfoDic;
};

} // namespace kestro
