#include "UITest.h"

#include "Platform/UI/AlertView.h"
#include "Platform/UI/BluetoothCommands.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/CameraCommands.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/TabBarController.h"
#include "Platform/UI/TableViewCell.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/ScriptRunner.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/TextField.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/LoadingOverlay.h"
#include "Platform/UI/Toast.h"
#include "Platform/Core/Dispatch.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Core/Utf16.h"
#include "Platform/Net/HttpClient.h"
#include "LoopbackServer.h"

#include <filesystem>
#include <fstream>
#include <thread>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace ui;
using kestro::testing::UITest;

namespace {

class ScriptTest : public UITest {
protected:
    void SetUp() override
    {
        UITest::SetUp();
        home = std::make_shared<ViewController>();
        auto field = make<TextField>(Rect { 20, 100, 200, 40 });
        field->placeholder = "学号";
        home->view()->addSubview(field);
        auto go = make<Button>(Rect { 20, 200, 100, 40 });
        go->setTitle("登录");
        std::weak_ptr<TextField> weakField = field;
        go->onTouchUpInside = [this, weakField] {
            auto f = weakField.lock();
            if (f->text().empty()) {
                auto alert = std::make_shared<AlertView>("提示", "请输入学号", "确定");
                alert->show();
                return;
            }
            Toast::show(home->view(), "欢迎 " + f->text());
            auto next = std::make_shared<ViewController>();
            next->setTitle("首页");
            nav->pushViewController(next, true);
        };
        home->view()->addSubview(go);
        nav = std::make_shared<NavigationController>(home);
        nav->setNavigationBarHidden(true);
        window->setRootViewController(nav);
    }
    std::shared_ptr<ViewController> home;
    std::shared_ptr<NavigationController> nav;
    std::ostringstream out;
};

TEST_F(ScriptTest, RunsASessionLineByLine)
{
    ScriptRunner runner(out);
    std::istringstream script(R"(# empty number first
tap 登录
expect alert 提示
alert 确定
type 20160001 into 学号
done
tap 登录
expect toast "欢迎 20160001"
settle
expect screen ViewController
back
settle
screen
)");
    EXPECT_TRUE(runner.run(script)) << runner.lastError() << "\n" << out.str();
    EXPECT_NE(out.str().find("field \"20160001\""), std::string::npos) << out.str();
    EXPECT_EQ(driver.topController(), home);
}

// Toasts told together show one after another; `expect toast` finds each of them while it is shown
// or waits for its turn, and the dump lists the one waiting; `wait` lets the next one show.
TEST_F(ScriptTest, ExpectToastFindsEachOfToastsToldTogether)
{
    ScriptRunner runner(out);
    Toast::show(home->view(), "签退未完成");
    Toast::show(home->view(), "请靠近教室后重试");
    std::istringstream script(R"(expect toast 签退未完成
expect toast 请靠近教室后重试
screen
wait 1.5
expect toast 请靠近教室后重试
expect 请靠近教室后重试
)");
    EXPECT_TRUE(runner.run(script)) << runner.lastError() << "\n" << out.str();
    EXPECT_NE(out.str().find("Toast: \"签退未完成\"\nToast: \"请靠近教室后重试\" (waiting)"), std::string::npos) << out.str();
    EXPECT_FALSE(runner.runLine("expect toast 签退未完成")) << "gone, and not the last one told";
    EXPECT_NE(runner.lastError().find("last toast: \"请靠近教室后重试\""), std::string::npos) << runner.lastError();
}

TEST_F(ScriptTest, StopsAtTheFirstFailureWithItsLineNumber)
{
    ScriptRunner runner(out);
    std::istringstream script("tap 登录\ntap 登录\nwait 1\n");
    EXPECT_FALSE(runner.run(script));
    EXPECT_EQ(runner.lineNumber(), 2);
    EXPECT_NE(runner.lastError().find("in front"), std::string::npos) << runner.lastError();
    EXPECT_NE(out.str().find("line 2:"), std::string::npos);
}

TEST_F(ScriptTest, ReportsUnknownCommandsAndBadArguments)
{
    ScriptRunner runner(out);
    struct Case {
        const char* line;
        const char* error;
    };
    for (auto c : std::vector<Case> { { "jump", "unknown command" }, { "wait soon", "seconds" },
                                      { "tap 没有这个", "nothing visible" }, { "alert 确定", "no alert" },
                                      { "device network maybe", "on or off" }, { "device json {\"bogus\":1}", "bogus" },
                                      // Numbers and prefixes a person can get wrong: a plain error each, never a crash.
                                      { "tap #99999999999999999999", "tap #N" }, { "tap #abc", "tap #N" },
                                      { "tap #0", "tap #N" }, { "tap #7", "no element [7]" },
                                      { "tap tag:abc", "whole number" }, { "tap tag:99999999999", "whole number" },
                                      { "tap id:", "needs a value" }, { "tap key:", "needs a value" },
                                      { "tap \"\"", "no target" }, { "tap at:1", "two numbers" },
                                      { "wait nan", "seconds" }, { "wait inf", "seconds" }, { "wait -1", "seconds" },
                                      { "wait 1e300", "seconds" }, { "wait", "seconds" }, { "delete many", "count" },
                                      { "delete -3", "count" }, { "tab 0", "from 1" }, { "device screen 0x0", "WxH" },
                                      { "device timezone Mars/Base", "unknown time zone" },
                                      { "now tomorrow", "yyyy-MM-dd" } }) {
        bool ok = runner.runLine(c.line);
        EXPECT_FALSE(ok) << c.line;
        EXPECT_NE(runner.lastError().find(c.error), std::string::npos) << c.line << ": " << runner.lastError();
    }
    EXPECT_TRUE(runner.runLine("   "));
    EXPECT_TRUE(runner.runLine("# comment"));
}

TEST_F(ScriptTest, DeviceSettingsAndClockAndNumberedTaps)
{
    ScriptRunner runner(out);
    ASSERT_TRUE(runner.runLine("device network off"));
    EXPECT_FALSE(device::Environment::current().networkReachable());
    ASSERT_TRUE(runner.runLine("device background"));
    EXPECT_EQ(device::Environment::current().appState(), device::AppState::Background);
    ASSERT_TRUE(runner.runLine("device foreground"));
    EXPECT_EQ(device::Environment::current().appState(), device::AppState::Active);
    ASSERT_TRUE(runner.runLine("now 2026-03-02 09:00:00"));
    EXPECT_EQ(core::Clock::current().now(), kestro::testing::shanghai("2026-03-02 09:00:00"));
    ASSERT_TRUE(runner.runLine("screen"));
    ASSERT_TRUE(runner.runLine("tap #1")); // the field
    ASSERT_TRUE(runner.runLine("type \"a b\""));
    ASSERT_TRUE(runner.runLine("compose zh"));
    ASSERT_TRUE(runner.runLine("screen"));
    EXPECT_NE(out.str().find("composing=\"zh\""), std::string::npos) << out.str();
    ASSERT_TRUE(runner.runLine("commit"));
    ASSERT_TRUE(runner.runLine("expect \"a bzh\""));
}

TEST_F(ScriptTest, ShotWritesAPng)
{
    kestro::testing::TempDir dir;
    ScriptRunner runner(out);
    runner.screenshotDirectory = dir.path().string();
    ASSERT_TRUE(runner.runLine("shot screen.png")) << runner.lastError();
    auto img = Image::fromFile((dir.path() / "screen.png").string());
    ASSERT_TRUE(img);
    EXPECT_EQ(img->pixelWidth(), 750);
}

TEST_F(ScriptTest, AFailedAlertIndexIsAnErrorNotACrash)
{
    ScriptRunner runner(out);
    ASSERT_TRUE(runner.runLine("tap 登录"));
    ASSERT_TRUE(runner.runLine("expect alert 提示"));
    for (const char* line : { "alert #x", "alert #99999999999", "alert #5" })
        EXPECT_FALSE(runner.runLine(line)) << line;
    EXPECT_TRUE(runner.runLine("alert #0")) << runner.lastError();
    EXPECT_FALSE(driver.alert());
}

TEST_F(ScriptTest, ShotTakesBareAndRelativeNamesAndWritesOnlyRegularFiles)
{
    kestro::testing::TempDir dir;
    std::filesystem::create_directory(dir.path() / "shots");
    auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    ScriptRunner runner(out);
    EXPECT_TRUE(runner.runLine("shot bare.png")) << runner.lastError();
    EXPECT_TRUE(runner.runLine("shot shots/relative.png")) << runner.lastError();
    EXPECT_TRUE(runner.runLine("shot ./shots/../again.png")) << runner.lastError();
    // A regular file is replaced.
    std::ofstream(dir.path() / "old.png") << "old";
    EXPECT_TRUE(runner.runLine("shot old.png")) << runner.lastError();
    std::filesystem::create_symlink(dir.path() / "bare.png", dir.path() / "link.png");
    ASSERT_EQ(::mkfifo((dir.path() / "pipe.png").c_str(), 0600), 0);
    struct Case {
        std::string line;
        const char* error;
    };
    for (auto& c : std::vector<Case> { { "shot /dev/null", "not a regular file" },
                                       { "shot pipe.png", "not a regular file" },
                                       { "shot link.png", "not a regular file" },
                                       { "shot shots", "not a regular file" },
                                       { "shot missing/deeper/x.png", "does not exist" },
                                       { "shot shots/..", "names a folder" },
                                       { "shot", "needs a file name" } }) {
        EXPECT_FALSE(runner.runLine(c.line)) << c.line;
        EXPECT_NE(runner.lastError().find(c.error), std::string::npos) << c.line << ": " << runner.lastError();
    }
    std::filesystem::current_path(previous);
    for (const char* name : { "bare.png", "shots/relative.png", "again.png", "old.png" }) {
        auto img = Image::fromFile((dir.path() / name).string());
        EXPECT_TRUE(img) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
    EXPECT_TRUE(std::filesystem::is_fifo(dir.path() / "pipe.png"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "link.png"));
}

TEST_F(ScriptTest, FieldsAreFoundByPartOfTheirPlaceholder)
{
    auto field = driver.find<TextField>(Query::text("学号"));
    ASSERT_TRUE(field);
    field->placeholder = "请输入学号";
    // A button nearer the front whose title also contains the text does not take the typing.
    auto forgot = make<Button>(Rect { 20, 150, 100, 40 });
    forgot->setTitle("忘记学号");
    home->view()->addSubview(forgot);
    ScriptRunner runner(out);
    ASSERT_TRUE(runner.runLine("type 20160001 into 学号")) << runner.lastError();
    EXPECT_EQ(field->text(), "20160001");
}

// expect reads a text as a target's text is read (what tap takes): shown exactly, else contained.
// `expect no` follows the same rule the other way.
TEST_F(ScriptTest, ExpectFindsATextByTheRuleATapFollows)
{
    auto notice = make<Label>(Rect { 20, 260, 300, 30 });
    notice->setText("连不上消息服务，请检查网络");
    home->view()->addSubview(notice);
    ScriptRunner runner(out);
    const struct {
        const char* line;
        bool holds;
    } cases[] = {
        { "expect 连不上消息服务，请检查网络", true },
        { "expect 连不上消息服务", true },
        { "expect \"请检查网络\"", true },
        { "expect 学", true }, // the empty field's placeholder
        { "expect 连不上消息服务器", false },
        { "expect no 连不上消息服务", false },
        { "expect no 登", false },
        { "expect no 服务器", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(runner.runLine(c.line), c.holds) << c.line << ": " << runner.lastError();
    // What expect finds by a part of its text, a tap finds by the same part.
    EXPECT_TRUE(runner.runLine("tap 连不上消息服务")) << runner.lastError();
}

// expect looks at what a person sees: the screen and the alert or sheet in front of it, its title and
// message as well as its buttons. What the alert stands in front of still shows, dimmed around its box;
// `in PLACE` keeps to PLACE's row or card, which is the alert when PLACE is part of it.
TEST_F(ScriptTest, ExpectSeesTheAlertOrSheetInFrontOfTheScreen)
{
    auto notice = make<Label>(Rect { 20, 260, 300, 30 });
    notice->setText("连不上消息服务，请检查网络");
    home->view()->addSubview(notice);
    ScriptRunner runner(out);
    ASSERT_TRUE(runner.runLine("tap 登录")); // 提示 / 请输入学号 / 确定
    ASSERT_TRUE(driver.alert());
    const struct {
        const char* line;
        bool holds;
        const char* error;
    } cases[] = {
        { "expect 请输入学号", true, nullptr },
        { "expect 输入学", true, nullptr },
        { "expect 提示", true, nullptr },
        { "expect 确定", true, nullptr },
        { "expect no 请输入学号", false, "is visible: alert message \"请输入学号\"" },
        { "expect no 输入学", false, "is visible: alert message \"请输入学号\"" },
        { "expect no 提示", false, "is visible: alert title \"提示\"" },
        { "expect no 确定", false, "is visible: button \"确定\"" },
        { "expect no 请输入密码", true, nullptr },
        // Behind the alert, dimmed.
        { "expect 连不上消息服务", true, nullptr },
        { "expect no 连不上消息服务", false, "is visible: label" },
        // A place on the screen holds nothing of the alert; a place in the alert holds what it says.
        { "expect 请输入学号 in 连不上消息服务", false, "is not shown in label" },
        { "expect no 请输入学号 in 连不上消息服务", true, nullptr },
        { "expect 请输入学号 in 确定", true, nullptr },
        { "expect no 提示 in 确定", false, "which holds alert title \"提示\", alert message \"请输入学号\", button \"确定\"" },
        { "expect no 连不上消息服务 in 确定", true, nullptr },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(runner.runLine(c.line), c.holds) << c.line << ": " << runner.lastError();
        if (c.error) {
            EXPECT_NE(runner.lastError().find(c.error), std::string::npos) << c.line << ": " << runner.lastError();
        }
    }
    ASSERT_TRUE(runner.runLine("alert 确定"));
    EXPECT_TRUE(runner.runLine("expect no 请输入学号")) << runner.lastError();
    EXPECT_TRUE(runner.runLine("expect no 提示")) << runner.lastError();

    // A sheet's title, the same way.
    auto sheet = std::make_shared<ActionSheet>("选择身份", "取消", std::nullopt, std::vector<std::string> { "学生" });
    sheet->showInView(home->view());
    EXPECT_TRUE(runner.runLine("expect 选择身份")) << runner.lastError();
    EXPECT_FALSE(runner.runLine("expect no 身份"));
    EXPECT_NE(runner.lastError().find("sheet title \"选择身份\""), std::string::npos) << runner.lastError();
    ASSERT_TRUE(runner.runLine("alert 取消"));
    EXPECT_TRUE(runner.runLine("expect no 选择身份")) << runner.lastError();
}

TEST_F(ScriptTest, TextTypedIntoASecureFieldIsMaskedInTheEchoAndTheDump)
{
    auto field = driver.find<TextField>(Query::text("学号"));
    field->secureTextEntry = true;
    ScriptRunner runner(out);
    EXPECT_EQ(runner.echoOf("type abc123 into 学号"), "type \u2022\u2022\u2022\u2022\u2022\u2022 into 学号");
    ASSERT_TRUE(runner.runLine("type abc123 into 学号"));
    EXPECT_EQ(runner.echoOf("type \"a b\""), "type \u2022\u2022\u2022");
    EXPECT_EQ(runner.echoOf("paste 密码"), "paste \u2022\u2022");
    ASSERT_TRUE(runner.runLine("compose zh"));
    ASSERT_TRUE(runner.runLine("screen"));
    EXPECT_EQ(field->text(), "abc123zh");
    EXPECT_EQ(out.str().find("abc123"), std::string::npos) << out.str();
    EXPECT_EQ(out.str().find("zh"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("composing=\"\u2022\u2022\""), std::string::npos) << out.str();
    // Other lines and plain fields are shown as written (the field found by its placeholder again).
    field->secureTextEntry = false;
    field->setText("");
    EXPECT_EQ(runner.echoOf("type abc123 into 学号"), "type abc123 into 学号");
    EXPECT_EQ(runner.echoOf("tap 登录"), "tap 登录");
}

// A line that types into no field, or into one it cannot reach, fails; what it would have typed (a
// password, for all the runner knows) shows neither in the echo nor in the error, nor goes into
// whichever field was being edited.
TEST_F(ScriptTest, ALineThatTypesNowhereShowsItsTextNowhere)
{
    auto password = driver.find<TextField>(Query::text("学号"));
    password->placeholder = "密码";
    password->secureTextEntry = true;
    auto name = make<TextField>(Rect { 20, 40, 200, 40 });
    name->placeholder = "姓名";
    home->view()->addSubview(name);
    ScriptRunner runner(out);
    ASSERT_TRUE(runner.runLine("type 张三 into 姓名"));
    ASSERT_TRUE(name->isFirstResponder());
    // Later a cover lies over the password field.
    auto cover = make<Button>(Rect { 0, 90, 375, 60 });
    cover->setTitle("遮罩");
    int coverTaps = 0;
    cover->onTouchUpInside = [&coverTaps] { ++coverTaps; };

    struct Case {
        const char* line;
        const char* error; // part of the error
    };
    const Case cases[] = {
        { "type s3cret99 into 密码框", "nothing visible" },
        { "type s3cret99 into 登录", "not a text field" },
        { "type s3cret99 into #99", "no element" },
        { "type \"s3cret into 99\" into 密码框", "nothing visible" },
        { "type s3cret99 into 密码", "something in front took the touch meant for 密码: button \"遮罩\" was pressed" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        if (std::string(c.line).find("into 密码") != std::string::npos && std::string(c.line).find("密码框") == std::string::npos)
            home->view()->addSubview(cover);
        EXPECT_EQ(runner.echoOf(c.line).find("s3cret"), std::string::npos) << runner.echoOf(c.line);
        EXPECT_FALSE(runner.runLine(c.line));
        EXPECT_NE(runner.lastError().find(c.error), std::string::npos) << runner.lastError();
        EXPECT_EQ(runner.lastError().find("cret"), std::string::npos) << runner.lastError();
        EXPECT_EQ(name->text(), "张三");
        EXPECT_EQ(password->text(), "");
    }
    EXPECT_EQ(coverTaps, 1);
    // With nothing being edited a line without a field fails the same way.
    driver.endEditing();
    EXPECT_EQ(runner.echoOf("type \"s3cret into 99\""), "type \u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022");
    EXPECT_FALSE(runner.runLine("type \"s3cret into 99\""));
    EXPECT_EQ(runner.lastError().find("cret"), std::string::npos) << runner.lastError();
    EXPECT_EQ(out.str().find("cret"), std::string::npos) << out.str();
}

TEST_F(ScriptTest, LongTextIsTypedWholeIntoASecureField)
{
    auto field = driver.find<TextField>(Query::text("学号"));
    field->secureTextEntry = true;
    // Characters of one to four bytes, so every key is cut on a character boundary.
    std::string text;
    for (int i = 0; i < 8000; ++i)
        text += i % 4 == 0 ? "a" : i % 4 == 1 ? "é" : i % 4 == 2 ? "好" : "😀";
    driver.type(field, text);
    EXPECT_EQ(field->text(), text);
    EXPECT_EQ(core::codePointCount(field->textContent()), 8000u);
    driver.deleteBackward(2);
    EXPECT_EQ(field->text(), text.substr(0, text.size() - std::string("好😀").size()));
}

TEST_F(ScriptTest, TheDumpNamesUntitledButtonsAndSaysWhichAreDisabled)
{
    auto enter = make<Button>(Rect { 20, 300, 40, 40 });
    enter->accessibilityIdentifier = "guideEnter";
    enter->setImage(Image::named("enter"));
    auto arrow = make<Button>(Rect { 80, 300, 40, 40 });
    arrow->setImage(Image::named("left"));
    auto off = make<Button>(Rect { 140, 300, 100, 40 });
    off->setTitle("提交");
    off->setEnabled(false);
    for (auto& b : { enter, arrow, off })
        home->view()->addSubview(b);
    ScriptRunner runner(out);
    ASSERT_TRUE(runner.runLine("screen"));
    EXPECT_NE(out.str().find("button id:guideEnter"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("button image:left"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("button \"提交\" (disabled)\n"), std::string::npos) << out.str();
    EXPECT_EQ(out.str().find("button \"\""), std::string::npos) << out.str();
    EXPECT_EQ(out.str().find("(covered)"), std::string::npos) << out.str();
    // What the dump shows is what a script can name.
    int taps = 0;
    enter->onTouchUpInside = [&taps] { ++taps; };
    EXPECT_TRUE(runner.runLine("tap id:guideEnter")) << runner.lastError();
    EXPECT_EQ(taps, 1);
    EXPECT_FALSE(runner.runLine("tap 提交"));
    EXPECT_NE(runner.lastError().find("disabled"), std::string::npos) << runner.lastError();
}

TEST_F(ScriptTest, ATapOnTextInsideARowReachesTheRowButNotPastSomethingInFront)
{
    // A row is a control whose title is a label inside it: the touch on the label belongs to the row.
    auto row = make<Control>(Rect { 0, 400, 375, 44 });
    auto title = make<Label>(Rect { 15, 0, 100, 44 });
    title->setText("服务协议");
    row->addSubview(title);
    int rowTaps = 0;
    row->onTouchUpInside = [&rowTaps] { ++rowTaps; };
    home->view()->addSubview(row);
    ScriptRunner runner(out);
    EXPECT_TRUE(runner.runLine("tap 服务协议")) << runner.lastError();
    EXPECT_EQ(rowTaps, 1);
    // Something laid over it still takes the touch.
    auto cover = make<View>(Rect { 0, 380, 375, 100 });
    cover->setBackgroundColor(Color::black().withAlpha(0.5));
    home->view()->addSubview(cover);
    EXPECT_FALSE(runner.runLine("tap 服务协议"));
    EXPECT_NE(runner.lastError().find("in front"), std::string::npos) << runner.lastError();
    EXPECT_EQ(rowTaps, 1);
    // The message names what took the touch, as the dump names it; a button in front was pressed.
    struct Front {
        std::function<std::shared_ptr<View>()> make;
        std::string named;
    };
    int coverTaps = 0;
    const Front fronts[] = {
        { [&] {
             auto b = make<Button>(Rect { 0, 380, 375, 100 });
             b->setTitle("知道了");
             b->onTouchUpInside = [&coverTaps] { ++coverTaps; };
             return b;
         },
            "button \"知道了\" was pressed" },
        { [&] { return LoadingOverlay::showAddedTo(home->view(), false); }, "overlay was pressed" },
    };
    for (const auto& f : fronts) {
        cover->removeFromSuperview();
        cover = f.make();
        home->view()->addSubview(cover);
        EXPECT_FALSE(runner.runLine("tap 服务协议"));
        EXPECT_EQ(runner.lastError(), "something in front took the touch meant for 服务协议: " + f.named);
        EXPECT_FALSE(runner.runLine("longpress 服务协议"));
        EXPECT_EQ(runner.lastError(), "something in front took the touch meant for 服务协议: " + f.named);
    }
    EXPECT_EQ(coverTaps, 2);
    EXPECT_EQ(rowTaps, 1);
}

// Two company cards with a "设为默认" button each, a search field holding the name searched for and
// the result row showing that name.
class AmbiguousScriptTest : public ScriptTest {
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        for (int i = 0; i < 2; ++i) {
            auto card = make<View>(Rect { 0, 260.0 + 70 * i, 375, 60 });
            auto name = make<Label>(Rect { 15, 0, 200, 30 });
            name->setText(i == 0 ? "杭州甲公司" : "杭州乙公司");
            auto button = make<Button>(Rect { 15, 30, 100, 30 });
            button->setTitle("设为默认");
            button->accessibilityIdentifier = "companyDefault";
            button->onTouchUpInside = [this, i] { ++defaults[i]; };
            card->addSubview(name);
            card->addSubview(button);
            home->view()->addSubview(card);
        }
        auto search = make<TextField>(Rect { 20, 410, 200, 40 });
        search->setText("钱七");
        home->view()->addSubview(search);
        auto results = make<View>(Rect { 0, 460, 375, 50 });
        results->accessibilityIdentifier = "results";
        auto row = make<TableViewCell>();
        row->setFrame(Rect { 0, 0, 375, 50 });
        auto tap = std::make_shared<TapGestureRecognizer>();
        tap->onAction = [this](GestureRecognizer&) { ++rowTaps; };
        row->addGestureRecognizer(tap);
        auto name = make<Label>(Rect { 15, 0, 200, 50 });
        name->setText("钱七 (20150103)");
        row->contentView()->addSubview(name);
        results->addSubview(row);
        home->view()->addSubview(results);
        auto staff = make<TextField>(Rect { 20, 540, 200, 40 });
        staff->placeholder = "工号";
        staff->secureTextEntry = true;
        home->view()->addSubview(staff);
    }
    int defaults[2] = { 0, 0 };
    int rowTaps = 0;
};

TEST_F(AmbiguousScriptTest, ATargetMatchingSeveralThingsAPersonCouldPressIsRefusedWithThemListed)
{
    ScriptRunner runner(out);
    struct Case {
        const char* line;
        std::vector<const char*> says;
    };
    for (auto& c : std::vector<Case> {
             { "tap 设为默认", { "\"设为默认\" matches 2 things a person could press", "button \"设为默认\" at 65,305",
                                 "button \"设为默认\" at 65,375", "choose one with #N or in TARGET" } },
             { "tap id:companyDefault", { "id companyDefault matches 2 things" } },
             { "longpress 设为默认", { "matches 2 things" } },
             { "swipe left 设为默认", { "matches 2 things" } },
             { "pick 1 in 设为默认", { "matches 2 things" } },
             // What was typed into the search field names nothing by itself: the field or the result row?
             { "tap 钱七", { "text containing \"钱七\" matches 2 things", "field \"钱七\"", "row" } },
             // Two fields contain the text, and typing into one is not a guess either.
             { "type 5 into 号", { "text containing \"号\" matches 2 things", "field" } },
         }) {
        EXPECT_FALSE(runner.runLine(c.line)) << c.line;
        for (auto* text : c.says)
            EXPECT_NE(runner.lastError().find(text), std::string::npos) << c.line << ": " << runner.lastError();
    }
    EXPECT_EQ(defaults[0] + defaults[1] + rowTaps, 0) << "a refused target presses nothing";
    // The line is shown before it runs: what it would type stays hidden while a secure field is
    // among the fields it may mean.
    EXPECT_EQ(runner.echoOf("type 5 into 号"), "type \u2022 into 号");
    EXPECT_THROW(driver.tap(Query::text("设为默认")), DriverError);

    // The script says which.
    ASSERT_TRUE(runner.runLine("tap 设为默认 in 杭州乙公司")) << runner.lastError();
    EXPECT_EQ(defaults[1], 1);
    ASSERT_TRUE(runner.runLine("tap id:companyDefault in \"杭州甲公司\"")) << runner.lastError();
    EXPECT_EQ(defaults[0], 1);
    ASSERT_FALSE(runner.runLine("tap 设为默认"));
    // The numbers the message gives are those of the screen as it is: the second is the second card's.
    std::string error = runner.lastError();
    size_t second = error.find('#', error.find('#') + 1);
    ASSERT_NE(second, std::string::npos) << error;
    ASSERT_TRUE(runner.runLine("tap " + error.substr(second, error.find(' ', second) - second))) << runner.lastError();
    EXPECT_EQ(defaults[1], 2);
    ASSERT_TRUE(runner.runLine("tap 钱七 in id:results")) << runner.lastError();
    EXPECT_EQ(rowTaps, 1);
    ASSERT_TRUE(runner.runLine("tap \"钱七 (20150103)\"")) << runner.lastError();
    EXPECT_EQ(rowTaps, 2);
    ASSERT_TRUE(runner.runLine("type 5 into 工号")) << runner.lastError();
    EXPECT_EQ(driver.editingField()->placeholder, "工号");
    EXPECT_EQ(driver.editingField()->text(), "5");
    EXPECT_EQ(defaults[0], 1);
}

// Company entries laid out three ways: cards on the screen itself, cards in a scrolling list, rows
// (cells) side by side in one view. In each, the first company is the default one: its button says
// 默认单位 and it has no 设为默认; the second has 设为默认, a 删除 and a 备注 field.
class PlaceScriptTest : public ScriptTest {
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        home->view()->subviews().front()->setHidden(true); // the fixture's login field and button
        home->view()->subviews()[1]->setHidden(true);
        auto scroll = make<ScrollView>(Rect { 0, 220, 375, 150 });
        scroll->setContentSize({ 375, 300 });
        auto rows = make<View>(Rect { 0, 390, 375, 130 });
        home->view()->addSubview(scroll);
        home->view()->addSubview(rows);
        const std::vector<std::pair<std::string, View*>> companies {
            { "杭州甲公司", home->view().get() }, { "杭州乙公司", home->view().get() },
            { "宁波丙公司", scroll.get() }, { "宁波丁公司", scroll.get() },
            { "温州戊公司", rows.get() }, { "温州己公司", rows.get() },
        };
        for (size_t i = 0; i < companies.size(); ++i) {
            auto& [name, holder] = companies[i];
            bool isDefault = i % 2 == 0;
            double y = holder == home->view().get() ? 60.0 + 75 * i : holder == scroll.get() ? 75.0 * (i - 2) : 65.0 * (i - 4);
            std::shared_ptr<View> item;
            View* content;
            if (holder == rows.get()) {
                auto cell = make<TableViewCell>();
                cell->setFrame(Rect { 0, y, 375, 60 });
                content = cell->contentView().get();
                item = cell;
            } else {
                item = make<View>(Rect { 0, y, 375, 70 });
                content = item.get();
            }
            auto label = make<Label>(Rect { 15, 0, 150, 30 });
            label->setText(name);
            content->addSubview(label);
            auto button = make<Button>(Rect { 15, 30, 90, 30 });
            button->setTitle(isDefault ? "默认单位" : "设为默认");
            button->onTouchUpInside = [this, name = name] { pressed.push_back(name + " 默认"); };
            content->addSubview(button);
            if (!isDefault) {
                auto remove = make<Button>(Rect { 110, 30, 60, 30 });
                remove->setTitle("删除");
                remove->onTouchUpInside = [this, name = name] { pressed.push_back(name + " 删除"); };
                content->addSubview(remove);
                auto note = make<TextField>(Rect { 180, 30, 150, 30 });
                note->placeholder = "备注";
                note->accessibilityIdentifier = "note " + name;
                content->addSubview(note);
            }
            holder->addSubview(item);
        }
    }
    std::vector<std::string> pressed;
};

TEST_F(PlaceScriptTest, ATargetInAPlaceIsSoughtOnlyInWhatThePlaceBelongsTo)
{
    struct Case {
        const char* line;
        // What the line presses; nothing when it fails.
        const char* presses;
        std::vector<const char*> says;
    };
    const Case cases[] = {
        // Only outside the place: the other companies' 设为默认 is never taken for the default's.
        { "tap 设为默认 in 杭州甲公司", nullptr,
            { "nothing with text \"设为默认\" in label \"杭州甲公司\", which holds button \"默认单位\", label \"杭州甲公司\"" } },
        { "tap 设为默认 in 宁波丙公司", nullptr, { "in label \"宁波丙公司\", which holds button \"默认单位\", label \"宁波丙公司\"" } },
        { "tap 设为默认 in 温州戊公司", nullptr, { "in label \"温州戊公司\", which holds button \"默认单位\", label \"温州戊公司\"" } },
        { "longpress 删除 in 宁波丙公司", nullptr, { "nothing with text \"删除\" in label \"宁波丙公司\"" } },
        { "type 好 into 备注 in 温州戊公司", nullptr, { "nothing with text \"备注\" in label \"温州戊公司\"" } },
        // Only inside.
        { "tap 删除 in 杭州乙公司", "杭州乙公司 删除", {} },
        // Inside and outside: the place's own.
        { "tap 默认单位 in 宁波丙公司", "宁波丙公司 默认", {} },
        { "tap 设为默认 in 温州己公司", "温州己公司 默认", {} },
        { "tap 设为默认 in 宁波丁公司", "宁波丁公司 默认", {} },
        { "tap 默认单位 in 杭州甲公司", "杭州甲公司 默认", {} },
    };
    ScriptRunner runner(out);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        pressed.clear();
        bool ok = runner.runLine(c.line);
        EXPECT_EQ(ok, c.presses != nullptr) << runner.lastError();
        EXPECT_EQ(pressed, c.presses ? std::vector<std::string> { c.presses } : std::vector<std::string> {});
        for (auto* text : c.says)
            EXPECT_NE(runner.lastError().find(text), std::string::npos) << runner.lastError();
        EXPECT_FALSE(driver.editingField()) << "nothing is typed into on a failed line";
    }
    // A field is found in its place too, and only there.
    ASSERT_TRUE(runner.runLine("type 好 into 备注 in 温州己公司")) << runner.lastError();
    EXPECT_EQ(driver.editingField()->accessibilityIdentifier, "note 温州己公司");
    EXPECT_EQ(driver.editingField()->text(), "好");
}

// A check in a place looks at what the place belongs to only: the 设为默认 that other companies show
// is not the default company's, and a place that is not shown fails the check either way.
TEST_F(PlaceScriptTest, ACheckInAPlaceLooksOnlyAtWhatThePlaceBelongsTo)
{
    struct Case {
        const char* line;
        bool passes;
        const char* says;
    };
    const Case cases[] = {
        { "expect 设为默认", true, nullptr },
        { "expect 设为默认 in 杭州乙公司", true, nullptr },
        { "expect 设为默认 in 杭州甲公司", false,
            "\"设为默认\" is not shown in label \"杭州甲公司\", which holds button \"默认单位\", label \"杭州甲公司\"" },
        { "expect 默认单位 in 宁波丙公司", true, nullptr },
        { "expect 默认单位 in 宁波丁公司", false, "is not shown in label \"宁波丁公司\"" },
        { "expect 删除 in 温州己公司", true, nullptr },
        { "expect no 设为默认 in 温州戊公司", true, nullptr },
        { "expect no 设为默认 in 温州己公司", false, "\"设为默认\" is shown in label \"温州己公司\"" },
        { "expect 设为默认 in 上海庚公司", false, "nothing visible" },
        { "expect no 设为默认 in 上海庚公司", false, "nothing visible" },
        // A text holding " in " is quoted.
        { "expect \"设为默认 in 杭州乙公司\"", false, "is not visible" },
        // The rule of a target, for TEXT and PLACE alike: what shows it whole, else what contains it.
        // 温州己公司 is shown whole by its own row's label and contained in its branch's, which holds
        // 撤销 and no 删除: the whole name wins.
        { "expect 删除 in 温州己公司", true, nullptr },
        { "expect no 撤销 in 温州己公司", true, nullptr },
        { "expect 撤销 in 温州己公司", false, "\"撤销\" is not shown in label \"温州己公司\"" },
        { "expect 撤销 in 温州己公司分部", true, nullptr },
        // Only contained: the branch's label is the one place containing 分部, and 设为默认 the one
        // text containing 设为.
        { "expect 撤销 in 分部", true, nullptr },
        { "expect 设为 in 温州己公司", true, nullptr },
        { "expect no 设为 in 温州己公司", false, "\"设为\" is shown in label \"温州己公司\"" },
        { "expect no 设为 in 温州戊公司", true, nullptr },
    };
    // The branch: a row of its own below the companies.
    auto branches = make<View>(Rect { 0, 530, 375, 60 });
    auto branch = make<TableViewCell>();
    branch->setFrame(Rect { 0, 0, 375, 60 });
    auto branchName = make<Label>(Rect { 15, 0, 150, 30 });
    branchName->setText("温州己公司分部");
    auto withdraw = make<Button>(Rect { 15, 30, 90, 30 });
    withdraw->setTitle("撤销");
    branch->contentView()->addSubview(branchName);
    branch->contentView()->addSubview(withdraw);
    branches->addSubview(branch);
    home->view()->addSubview(branches);
    ScriptRunner runner(out);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(runner.runLine(c.line), c.passes) << runner.lastError();
        if (c.says) {
            EXPECT_NE(runner.lastError().find(c.says), std::string::npos) << runner.lastError();
        }
    }
    EXPECT_TRUE(pressed.empty()) << "a check presses nothing";
}

TEST_F(ScriptTest, TextBelongingToOnePressableThingOrCoveredByOneIsNotAChoice)
{
    // A title beside its own button, and the same title on a button something in front covers.
    auto caption = make<Label>(Rect { 20, 300, 80, 40 });
    caption->setText("提交");
    auto submit = make<Button>(Rect { 110, 300, 100, 40 });
    submit->setTitle("提交");
    int submits = 0, hidden = 0;
    submit->onTouchUpInside = [&submits] { ++submits; };
    auto behind = make<Button>(Rect { 20, 500, 100, 40 });
    behind->setTitle("提交");
    behind->onTouchUpInside = [&hidden] { ++hidden; };
    auto cover = make<View>(Rect { 0, 480, 375, 100 });
    // A row whose title sits beside the row's own button of the same title.
    auto row = make<TableViewCell>();
    row->setFrame(Rect { 0, 360, 375, 44 });
    auto title = make<Label>(Rect { 15, 0, 100, 44 });
    title->setText("删除");
    auto remove = make<Button>(Rect { 300, 0, 60, 44 });
    remove->setTitle("删除");
    int removes = 0;
    remove->onTouchUpInside = [&removes] { ++removes; };
    row->contentView()->addSubview(title);
    row->contentView()->addSubview(remove);
    for (auto& v : std::vector<std::shared_ptr<View>> { caption, submit, behind, cover, row })
        home->view()->addSubview(v);
    ScriptRunner runner(out);
    ASSERT_TRUE(runner.runLine("tap 提交")) << runner.lastError();
    EXPECT_EQ(submits, 1);
    EXPECT_EQ(hidden, 0);
    ASSERT_TRUE(runner.runLine("tap 删除")) << runner.lastError();
    EXPECT_EQ(removes, 1);
}

TEST_F(ScriptTest, ACommandThatCannotWorkSaysWhatWasWrongInsteadOfItsUsage)
{
    ScriptRunner runner(out);
    addCameraCommands(runner);
    addBluetoothCommands(runner);
    auto screen = device::Environment::current().screenSize();
    ASSERT_TRUE(runner.runLine("screen"));
    struct Case {
        const char* line;
        const char* says;
    };
    for (auto c : std::vector<Case> {
             { "type", "type needs the text to type" },
             { "type into 学号", "type needs the text to type" },
             { "type 5 into #99", "no element [99]" },
             { "type 5 into #x", "#N takes the number" },
             { "longpress at:1,2", "not a point" },
             { "tab 9", "no tab bar is shown" },
             { "camera orientation sideways", "portraitUpsideDown, landscapeLeft" },
             { "camera devices side", "not \"side\"" },
             { "peripheral notify P1 FFF1 zz", "hexadecimal digits (e.g. 01ff), not \"zz\"" },
             { "peripheral notify P1 FFF1 123", "not \"123\"" },
             { "peripheral notify P1", "needs the peripheral, the characteristic and the bytes" },
             // Screens already laid out would keep the old size: the size is the program's to start with.
             { "device screen 320x480", "--device" },
             { "device json {\"screen\":[320,480]}", "--device" },
         }) {
        EXPECT_FALSE(runner.runLine(c.line)) << c.line;
        EXPECT_NE(runner.lastError().find(c.says), std::string::npos) << c.line << ": " << runner.lastError();
        EXPECT_EQ(runner.lastError().find(" | "), std::string::npos) << c.line << " prints the usage: " << runner.lastError();
    }
    EXPECT_EQ(device::Environment::current().screenSize().width, screen.width);
    EXPECT_EQ(device::Environment::current().screenSize().height, screen.height);
    // A numbered field is a target like any other.
    ASSERT_TRUE(runner.runLine("type 20160001 into #1")) << runner.lastError();
    EXPECT_TRUE(driver.sees("20160001"));
}

TEST_F(ScriptTest, TabsAreCountedFromOneAndAMissingOneIsNamed)
{
    auto tabs = std::make_shared<TabBarController>();
    std::vector<std::shared_ptr<ViewController>> screens;
    for (const char* title : { "消息", "学习" }) {
        auto vc = std::make_shared<ViewController>();
        vc->tabBarItem()->title = title;
        screens.push_back(vc);
    }
    tabs->setViewControllers(screens);
    window->setRootViewController(tabs);
    ScriptRunner runner(out);
    EXPECT_FALSE(runner.runLine("tab 9"));
    EXPECT_EQ(runner.lastError(), "no tab 9: the tab bar has 2 tabs (1 to 2)");
    ASSERT_TRUE(runner.runLine("tab 2")) << runner.lastError();
    EXPECT_EQ(driver.selectedTab(), 1u);
    ASSERT_TRUE(runner.runLine("tab 消息")) << runner.lastError();
    EXPECT_EQ(driver.selectedTab(), 0u);
}

TEST_F(ScriptTest, WaitRunsWhatAReplyStartsWithinItsSpan)
{
    kestro::testing::LoopbackServer server;
    server.server.Post("/ask", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("{\"state\":1}", "application/json");
    });
    server.start();
    auto ask = make<Button>(Rect { 20, 300, 100, 40 });
    ask->setTitle("询问");
    std::string url = server.url("/ask");
    int shown = 0;
    ask->onTouchUpInside = [url, &shown] {
        net::HttpClient::shared().postForm(url, {}, [&shown](const core::Value&) {
            // The answer shows what it brings a moment later.
            core::RunLoop::main().postAfter(0.3, [&shown] { ++shown; });
        }, [](const net::HttpError&) {});
    };
    home->view()->addSubview(ask);
    ScriptRunner runner(out);
    ASSERT_TRUE(runner.runLine("tap 询问"));
    ASSERT_TRUE(runner.runLine("wait 1")) << runner.lastError();
    EXPECT_EQ(shown, 1);
    // A wait shorter than the delay leaves it for the next wait.
    ASSERT_TRUE(runner.runLine("tap 询问"));
    ASSERT_TRUE(runner.runLine("wait 0.1"));
    EXPECT_EQ(shown, 1);
    ASSERT_TRUE(runner.runLine("wait 0.2"));
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(server.hits.load(), 2);
}

TEST_F(ScriptTest, WaitLetsEveryPieceOfBackgroundWorkTakeItsTurn)
{
    kestro::testing::LoopbackServer server;
    server.server.Post("/rows", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("{\"state\":1}", "application/json");
    });
    server.start();
    // A chain as the app makes them: a private serial queue, the main loop, a request, the global
    // queue and the main loop again, each step taking a little real time.
    auto queue = core::dispatch::makeSerial("script test");
    std::string url = server.url("/rows");
    std::vector<std::string> steps;
    auto build = make<Button>(Rect { 20, 300, 100, 40 });
    build->setTitle("整理");
    build->onTouchUpInside = [queue, url, &steps] {
        queue->async([url, &steps] {
            std::this_thread::sleep_for(std::chrono::milliseconds(80));
            core::dispatch::main([url, &steps] {
                steps.push_back("formatted");
                net::HttpClient::shared().postForm(url, {}, [&steps](const core::Value&) {
                    steps.push_back("answered");
                    core::dispatch::global().async([&steps] {
                        std::this_thread::sleep_for(std::chrono::milliseconds(50));
                        core::dispatch::main([&steps] { steps.push_back("drawn"); });
                    });
                }, [](const net::HttpError&) {});
            });
        });
        // Work that hands nothing back still counts.
        queue->async([] { std::this_thread::sleep_for(std::chrono::milliseconds(30)); });
    };
    home->view()->addSubview(build);
    ScriptRunner runner(out);
    for (const char* wait : { "wait 0", "wait 1" }) {
        steps.clear();
        ASSERT_TRUE(runner.runLine("tap 整理"));
        ASSERT_TRUE(runner.runLine(wait)) << runner.lastError();
        EXPECT_EQ(steps, (std::vector<std::string> { "formatted", "answered", "drawn" })) << wait;
        EXPECT_EQ(core::dispatch::pendingJobs(), 0u) << wait;
    }
}

// `help` is what a person at the prompt reads: the commands that look within a place say they take
// one, in the form a line writes it.
TEST_F(ScriptTest, HelpShowsThePlaceTheCommandsThatTakeOneAreGiven)
{
    ScriptRunner runner(out);
    std::istringstream help(runner.help());
    std::map<std::string, std::string> usage;
    for (std::string line; std::getline(help, line);)
        usage[line.substr(0, line.find(' '))] = line.substr(0, line.find(" -- "));
    EXPECT_EQ(usage["tap"], "tap TARGET [in PLACE]");
    EXPECT_EQ(usage["expect"], "expect [no|toast|screen|alert] TEXT [in PLACE]");
    EXPECT_EQ(usage["pick"], "pick TEXT [in TARGET] [in wheel N]");
}

TEST_F(ScriptTest, CommandsComeFromOneTableThatProgramsExtend)
{
    ScriptRunner runner(out);
    std::string help = runner.help();
    for (const char* name : { "tap", "type", "wait", "shot", "expect", "device", "now", "help" })
        EXPECT_TRUE(runner.hasCommand(name)) << name;
    EXPECT_LT(help.find("tap TARGET"), help.find("help --"));
    int calls = 0;
    runner.addCommand("quit", [&calls](const std::string& args, std::ostream& o, std::string& error) {
        ++calls;
        o << "bye " << args << "\n";
        error = "stays";
        return args.empty();
    }, "leave the app");
    EXPECT_TRUE(runner.runLine("quit"));
    EXPECT_FALSE(runner.runLine("quit now"));
    EXPECT_EQ(runner.lastError(), "stays");
    EXPECT_EQ(calls, 2);
    EXPECT_NE(runner.help().find("quit -- leave the app"), std::string::npos);
    // A program can replace a built-in.
    runner.addCommand("echo", [](const std::string&, std::ostream& o, std::string&) { o << "mine\n"; return true; });
    ASSERT_TRUE(runner.runLine("echo hi"));
    EXPECT_NE(out.str().find("mine\n"), std::string::npos);
}

TEST(ScriptWords, SplitsQuotedWords)
{
    EXPECT_EQ(splitScriptWords("a \"b c\" d"), (std::vector<std::string> { "a", "b c", "d" }));
    EXPECT_EQ(splitScriptWords("\"say \\\"hi\\\"\\n\""), (std::vector<std::string> { "say \"hi\"\n" }));
}

} // namespace
