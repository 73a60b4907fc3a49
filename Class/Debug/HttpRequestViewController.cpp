/*
 * Builds the console's buttons and carries a tap through to its outcome. runTest() chooses between
 * a toast, a store call and a request; for a request, resolveValues() turns the test's values into
 * texts, and runWrapper() sorts them into the server function's argument order and sends them. The
 * reply comes back to showReply(), or to showLoginReply() for a login, which also keeps the token,
 * messaging key and session record in members. Reply callbacks hold the screen weakly, so a reply
 * that arrives after the console has closed shows nothing, though an accepted logout still runs to
 * its end.
 */
#include "Class/Debug/HttpRequestViewController.h"

#include "Class/App/Navigator.h"
#include "Class/App/ScreenRegistry.h"
#include "Class/Category/EWUtils.h"
#include "Class/Debug/DeveloperFixture.h"
#include "Class/Service/AppConfig.h"
#include "Class/Service/BaseModel.h"
#include "Class/Service/CPHttpManager.h"
#include "Class/Service/DeviceIDManager.h"
#include "Class/Service/LessonModels.h"
#include "Class/Service/LessonStore.h"
#include "Class/Service/LoginUserInfo.h"
#include "Class/Service/SessionService.h"
#include "Class/Service/UserModels.h"

#include "Platform/Core/Bundle.h"
#include "Platform/Core/Dates.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/Log.h"
#include "Platform/Services/IM/Client.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/NavigationController.h"

namespace kestro {

namespace {

constexpr double kColumnX = 10;
constexpr double kFirstY = 10;
constexpr double kButtonGap = 5;
constexpr double kColumnGap = 20;
// Added under the last button of the first column, so that it can be scrolled well clear of the
// screen's lower edge.
constexpr double kSpaceBelow = 100;

// The state of a reply through the model the wrapper names.
long long stateOf(ReplyModelKind kind, const Reply& reply)
{
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // here when a model kind is added. Base leaves the switch and is read by the last line.
    switch (kind) {
    case ReplyModelKind::UserInfo:
        return reply.model<UserInfo>().state;
    case ReplyModelKind::PersonTotalSignInfo:
        return reply.model<PersonTotalSignInfo>().state;
    case ReplyModelKind::LessonSignDetailInfoList:
        return reply.model<LessonSignDetailInfoList>().state;
    case ReplyModelKind::AllSourceInfoList:
        return reply.model<AllSourceInfoList>().state;
    case ReplyModelKind::SourceSignDetailInfoList:
        return reply.model<SourceSignDetailInfoList>().state;
    case ReplyModelKind::ClassSignCountInfoList:
        return reply.model<ClassSignCountInfoList>().state;
    case ReplyModelKind::Base:
        break;
    }
    return reply.model<BaseModel>().state;
}

// Whether the server answered with something the rules can read (a reply the client calls
// malformed, such as one with state 0, still counts: only the state decides what it shows).
bool answered(const Reply& reply)
{
    return reply.received();
}

// Asked both before sending and when the reply arrives, so the overlay is taken down for exactly
// the rules that put it up.
bool usesOverlay(DisplayRule rule)
{
    return rule == DisplayRule::OverlayInfoToast || rule == DisplayRule::OverlayRefusalToast;
}

// The day as the store keeps it.
std::string todayText()
{
    return core::DateFormatter("yyyy-MM-dd").string(core::Date::now());
}

} // namespace

void HttpRequestViewController::viewDidLoad()
{
    CPBaseViewController::viewDidLoad();
    titleLabel()->setText(kTitle);

    double width = screenWidth();
    m_scrollView = std::make_shared<ui::ScrollView>(ui::Rect { 0, kBarHeight, width, screenHeight() - kBarHeight });
    m_scrollView->setScrollEnabled(true);
    m_scrollView->accessibilityIdentifier = "console.grid";
    view()->addSubview(m_scrollView);

    // The bar's left button is an empty tap area that goes back; a script finds it as id:back.
    leftBarButton()->setImage(nullptr);
    leftBarButton()->setHidden(false);
    leftBarButton()->accessibilityIdentifier = "back";

    // The tests reach any server function with fixed values: only a developer configuration has them.
    if (!developerMode()) {
        // The scroll view stays empty and m_buttons has no entries, so buttonOfTest() gives
        // nullptr for every number.
        showNoDataWithContent(core::L("CP_DEBUG_DISABLED"));
        return;
    }

    const auto& tests = consoleTestCases();
    double y = kFirstY;
    double bottom = 0;
    std::vector<std::shared_ptr<ui::Button>> firstColumn;
    // The first pass lays out the left column and steps over the store tests, whose numbers begin
    // with "0_". The first button spans y 10 to 50, the next starts at 55, then 100, and so on.
    for (const auto& test : tests) {
        if (test.number.starts_with("0_"))
            continue;
        auto button = makeTestButton(test, { kColumnX, y, kButtonWidth, kButtonHeight });
        firstColumn.push_back(button);
        bottom = button->frame().maxY();
        y = bottom + kButtonGap;
    }
    m_scrollView->setContentSize({ width, bottom + kSpaceBelow });

    // The store tests stand beside the first five buttons.
    size_t row = 0;
    // The second pass needs the finished left column, because each store button copies the y of
    // its neighbour. Its x is 10 + 150 + 20 = 180. The row advances only when a button is placed,
    // and store tests beyond the length of the left column get no button.
    for (const auto& test : tests) {
        if (!test.number.starts_with("0_") || row >= firstColumn.size())
            continue;
        const auto& neighbour = firstColumn[row++];
        makeTestButton(test, { neighbour->frame().maxX() + kColumnGap, neighbour->frame().origin.y, kButtonWidth, kButtonHeight });
    }
}

std::shared_ptr<ui::Button> HttpRequestViewController::makeTestButton(const ConsoleTestCase& test, ui::Rect frame)
{
    auto button = ui::Button::create(ui::ButtonType::Custom);
    button->setTitle(std::string(test.title));
    button->titleLabel()->font = ui::Font::system(12);
    button->setBackgroundColor(ui::Color::white(0.5, 1.0));
    button->setTitleColor(ui::Color::white());
    button->setFrame(frame);
    button->accessibilityIdentifier = "console." + std::string(test.number);
    // The handler owns this copy, so it does not depend on the test row it came from.
    std::string number(test.number);
    // The screen owns the button through m_buttons, so a handler that held the screen strongly
    // would keep both alive for good.
    button->addTarget(ui::weakly(*this, [number](HttpRequestViewController& s) { s.runTest(number); }), ui::TouchUpInside);
    m_scrollView->addSubview(button);
    m_buttons[number] = button;
    return button;
}

std::shared_ptr<ui::Button> HttpRequestViewController::buttonOfTest(std::string_view number) const
{
    // The map compares with std::less<>, so the view is looked up directly without building a
    // string first.
    auto it = m_buttons.find(number);
    return it == m_buttons.end() ? nullptr : it->second;
}

void HttpRequestViewController::clickLeftBarButton()
{
    core::log::info("console", kLeftBarLog);
    if (auto* nav = navigationController())
        nav->popViewController(true);
}

bool HttpRequestViewController::developerMode()
{
    return AppConfig::current()->developerMode;
}

void HttpRequestViewController::runTest(std::string_view number)
{
    const ConsoleTestCase* test = findConsoleTestCase(number);
    // Tested again here because this method is public and can be called with no button on screen.
    if (!test || !developerMode())
        return;
    // Only a wrapper test leaves the switch; the other kinds are finished inside it and need no
    // values.
    switch (test->kind) {
    case ConsoleTestCase::Kind::Nothing:
        return;
    case ConsoleTestCase::Kind::Toast:
        showToast(std::string(test->toast), kToastDuration);
        return;
    case ConsoleTestCase::Kind::Store:
        runStoreTest(number);
        return;
    case ConsoleTestCase::Kind::Wrapper:
        break;
    }
    auto values = resolveValues(*test);
    // resolveValues() has already shown the reason, so a second toast here would hide or repeat
    // it.
    if (!values)
        return;
    runWrapper(test->selector, *values);
}

void HttpRequestViewController::runStoreTest(std::string_view number)
{
    // The store's results are not shown: these buttons exercise it, the store logs what fails.
    if (number == "0_1") {
        // A number that has no branch in this chain does nothing.
        LessonStore::createTable(LessonStore::kDatabaseFileName);
    } else if (number == "0_2") {
        (void)LessonStore::todayCourseCount();
    } else if (number == "0_3") {
        (void)LessonStore::selectData(LessonStore::createSelectSql(
            { { "key", "lesson_date" }, { "value", todayText() } }, LessonStore::kRecordTable));
    } else if (number == "0_5") {
        (void)LessonStore::selectData(LessonStore::createSelectSql(
            { { "key", "lesson_date" }, { "value", "2016-04-27" } }, LessonStore::kCourseTable));
    }
}

std::optional<std::vector<std::string>> HttpRequestViewController::resolveValues(const ConsoleTestCase& test)
{
    std::optional<core::Value> fixture;
    // Loaded afresh on each run, so a changed fixture takes effect at the next tap. Tests that use
    // no fixture value also run where there is none.
    if (test.needsFixture()) {
        fixture = DeveloperFixture::load();
        if (!fixture) {
            showToast(core::L("CP_DEBUG_NOFIXTURE"), kToastDuration);
            return std::nullopt;
        }
    }
    std::vector<std::string> values;
    for (const auto& v : test.values) {
        std::optional<std::string> text;
        switch (v.source) {
        case ConsoleValue::Source::Literal:
            text = std::string(v.text);
            break;
        case ConsoleValue::Source::Fixture:
            // The dereference relies on needsFixture() being true for any test that holds a
            // fixture value.
            text = DeveloperFixture::value(*fixture, v.text);
            break;
        case ConsoleValue::Source::SessionUserCode:
            text = LoginUserInfo::text("user_code");
            // Without a session the text is empty; it is turned into a missing value so that no
            // request goes out with a blank user number.
            if (text->empty())
                text.reset();
            break;
        case ConsoleValue::Source::DeviceId:
            text = DeviceIDManager::getSSID();
            break;
        }
        // One missing value gives up the whole list, since a shorter one would shift the later
        // arguments to the wrong keys.
        if (!text) {
            showFailure();
            return std::nullopt;
        }
        values.push_back(std::move(*text));
    }
    return values;
}

void HttpRequestViewController::runWrapper(std::string_view selector, const std::vector<std::string>& args)
{
    const ConsoleWrapper* wrapper = findConsoleWrapper(selector);
    // NoBody has to end here: its row names no server function, so the lookup below would report a
    // failure for it.
    if (!wrapper || wrapper->rule == DisplayRule::NoBody)
        return;
    const ServerFunction* function = findServerFunction(wrapper->comm);
    // The count must match before the loop below, which uses the index of an argument to read the
    // wrapper's keys.
    if (!function || args.size() != wrapper->arity()) {
        showFailure();
        return;
    }

    // The function's arguments in the order of its "Param" keys, from the wrapper's own order.
    std::map<std::string_view, std::string> byKey;
    // With wrapper keys {"oldpassword", "password", "sms_code"} and arguments a, b, c, a function
    // listing "password" first would receive b first. The key name decides the place, not the
    // position in args.
    for (size_t i = 0; i < args.size(); ++i)
        byKey[wrapper->keys[i]] = args[i];
    // Filled in after the arguments, so an added value replaces an argument sent under the same
    // key.
    for (const auto& added : wrapper->added) {
        switch (added.value) {
        case AddedValue::Empty:
            byKey[added.key] = "";
            break;
        case AddedValue::DeviceId:
            byKey[added.key] = DeviceIDManager::getSSID();
            break;
        case AddedValue::BundleVersion:
            byKey[added.key] = EWUtils::ew_bundleVersion();
            break;
        case AddedValue::IconData: {
            std::string path = core::Bundle::pathForResource("Icon-80", "png");
            auto bytes = path.empty() ? std::nullopt : core::files::read(path);
            // A missing, unreadable or empty picture ends the run before anything is sent. The
            // Blocking rule stays silent even then, as it does for a missing token below.
            if (!bytes || bytes->empty()) {
                if (wrapper->rule != DisplayRule::Blocking)
                    showFailure();
                return;
            }
            byKey[added.key] = std::move(*bytes);
            break;
        }
        }
    }
    std::vector<std::string> ordered;
    // The list always has one entry per key of the function: a key the wrapper does not feed is
    // sent as empty text, and a value whose key the function does not have is dropped.
    for (const auto& key : function->keys) {
        auto it = byKey.find(key.name);
        ordered.push_back(it == byKey.end() ? std::string() : it->second);
    }

    // A function that carries the session token cannot be sent without one.
    if (function->userKey && LoginUserInfo::token().empty()) {
        if (wrapper->rule != DisplayRule::Blocking)
            showFailure();
        return;
    }

    if (wrapper->rule == DisplayRule::Blocking) {
        // Holds the main thread until the request has ended; the result is not shown.
        (void)CPHttpManager::requestFunctionSync(wrapper->comm, std::move(ordered));
        return;
    }
    // Passes on the function's first two arguments, so a row with this rule must name a function
    // with at least two keys. It returns here, so a login reply goes to showLoginReply() and not
    // to showReply().
    if (wrapper->rule == DisplayRule::Login) {
        // The session record is stored by the service before the reply reaches the screen.
        SessionService::archiveSignIn(ordered[0], ordered[1], ui::weakly(*this, &HttpRequestViewController::showLoginReply));
        return;
    }

    // Put up only after the last early return; any earlier, a request that is never sent would
    // leave the overlay standing, as only showReply() removes it.
    if (usesOverlay(wrapper->rule))
        showLoading();
    // The callbacks keep this pointer until the reply arrives, so the wrapper table must not be
    // rebuilt or moved in the meantime.
    const ConsoleWrapper* row = wrapper;
    auto show = ui::weakly(*this, [row](HttpRequestViewController& self, const Reply& reply) { self.showReply(*row, reply); });
    auto logoffFailed = ui::weakly(*this, [](HttpRequestViewController& self) {
        self.showToast(core::L("CP_LOGOUT_FAIL"), kToastDuration);
    });
    CPHttpManager::requestFunction(wrapper->comm, std::move(ordered), [row, show, logoffFailed](const Reply& reply) {
        // Decided here and not in showReply(), which the weak callback skips once the console is
        // gone. Only state 1 starts the logoff: a failed request, or a state such as -1 or 0, goes
        // on to show().
        if (row->rule == DisplayRule::Logout && answered(reply) && stateOf(row->model, reply) == 1) {
            // The messaging session ends whether or not the console is still there.
            im::Client::shared().asyncLogoff(true, [logoffFailed](const im::OptionalError& error) {
                // Having no messaging login counts as logged off. Any other error leaves the
                // current screen in place and only shows a toast.
                if (!error || error->code == im::kErrorNotLoggedIn) {
                    Navigator::current().showLoginRoot();
                    return;
                }
                logoffFailed();
            });
            return;
        }
        show(reply);
    });
}

void HttpRequestViewController::showReply(const ConsoleWrapper& wrapper, const Reply& reply)
{
    // Comes before the failure test, whose early return would otherwise leave the overlay up after
    // a failed request.
    if (usesOverlay(wrapper.rule))
        hideLoading();
    if (!answered(reply)) {
        showFailure();
        return;
    }
    switch (wrapper.rule) {
    case DisplayRule::InfoToast:
    case DisplayRule::OverlayInfoToast:
        toastInfoOf(reply.json());
        break;
    case DisplayRule::RefusalToast:
    case DisplayRule::OverlayRefusalToast:
    case DisplayRule::Logout:
        // State -1 shows the server's text, while 0 or 1 shows nothing. An accepted logout was
        // handled in runWrapper() and does not get this far.
        if (stateOf(wrapper.model, reply) == -1)
            toastInfoOf(reply.json());
        break;
    // Of these four, runWrapper() passes only Silent replies here; the others are listed so that
    // the switch names every rule. A Silent request that failed has already shown its toast above.
    case DisplayRule::Silent:
    case DisplayRule::Login:
    case DisplayRule::Blocking:
    case DisplayRule::NoBody:
        break;
    }
}

void HttpRequestViewController::showLoginReply(const Reply& reply)
{
    if (!answered(reply)) {
        showFailure();
        return;
    }
    // Only an accepted login writes these members, so after a refusal they still describe the last
    // login that succeeded.
    if (reply.ok()) {
        auto user = reply.model<UserInfo>();
        // Reads back the stored record, not the reply; an empty object stands in when there is no
        // record, so userInfoDic() is still an object.
        m_userInfoDic = LoginUserInfo::read().value_or(core::Value::object());
        m_token = user.token;
        m_userSingleKey = user.user_singlekey;
    }
    // A refusal of the app's own (a teacher's or an administrator's account) shows its text.
    if (reply.refused() && !reply.info().empty() && reply.info() != core::textAt(reply.json(), "info")) {
        // Reached when the reply's text differs from the "info" in the server's own JSON.
        // Returning here keeps the server's text from being shown as well.
        showToast(reply.info(), kToastDuration);
        return;
    }
    toastInfoOf(reply.json());
}

void HttpRequestViewController::showFailure()
{
    showToast(std::string(kFailureText), kToastDuration);
}

void HttpRequestViewController::toastInfoOf(const core::Value& json)
{
    const core::Value* info = core::member(json, "info");
    // A reply without usable text shows no toast at all. The type is tested before get_ref, which
    // needs a value that really is a string.
    if (!info || !info->is_string() || info->get_ref<const std::string&>().empty())
        return;
    showToast(info->get<std::string>(), kToastDuration);
}

void HttpRequestViewController::showAlerViewWithResponseInfo(const std::string& text)
{
    auto alert = std::make_shared<ui::AlertView>("相应信息", text, std::string("取消"), std::vector<std::string> { "确认" });
    alert->setAlertViewStyle(ui::AlertViewStyle::PlainTextInput);
    // The alert holds its own handler, so the handler holds it weakly.
    alert->onButton = ui::weakly(alert, [](ui::AlertView& shown, int index) {
        // Index 1 is "确认". "取消" simply closes the alert, whatever the field holds.
        if (index != 1)
            return;
        auto field = shown.textFieldAtIndex(0);
        // Only an empty field brings up the hint; text that was typed in is not used further.
        if (field && field->text().empty()) {
            auto hint = std::make_shared<ui::AlertView>("提示", "xxxx", std::string("确定"));
            hint->show();
        }
    });
    alert->show();
}

KESTRO_REGISTER_SCREEN(HttpRequestViewController)

} // namespace kestro
