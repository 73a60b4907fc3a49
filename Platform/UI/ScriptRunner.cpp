#include "Platform/UI/ScriptRunner.h"

#include "Platform/Core/Clock.h"
#include "Platform/Core/Dates.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Device/Environment.h"
#include "Platform/Core/Utf16.h"
#include "Platform/Net/HttpClient.h"
#include "Platform/UI/Adjustable.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/DatePicker.h"
#include "Platform/UI/PickerView.h"
#include "Platform/UI/TextDump.h"
#include "Platform/UI/TextInput.h"
#include "Platform/UI/Window.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <sstream>

namespace ui {

namespace {

std::string trim(const std::string& s)
{
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos)
        return {};
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// The argument as one text: a quoted text unquoted, else as written.
std::string oneText(const std::string& args)
{
    std::string t = trim(args);
    if (t.size() >= 2 && t.front() == '"') {
        auto words = splitScriptWords(t);
        if (words.size() == 1)
            return words[0];
    }
    return t;
}

// "TEXT into TARGET" of type: TEXT (still quoted when it was) and TARGET, "" when there is none. A
// quoted TEXT may hold " into ".
std::pair<std::string, std::string> typeWords(const std::string& args)
{
    std::string a = trim(args);
    if (!a.empty() && a.front() == '"') {
        size_t i = 1;
        while (i < a.size() && a[i] != '"')
            i += a[i] == '\\' ? 2 : 1;
        std::string rest = i + 1 < a.size() ? trim(a.substr(i + 1)) : std::string();
        if (rest.rfind("into ", 0) == 0)
            return { a.substr(0, i + 1), trim(rest.substr(5)) };
        return { a, "" };
    }
    if (size_t pos = a.rfind(" into "); pos != std::string::npos)
        return { trim(a.substr(0, pos)), trim(a.substr(pos + 6)) };
    return { a, "" };
}

// A finite number written in full ("nan", "inf" and trailing words are not numbers).
bool parseNumber(const std::string& s, double& out)
{
    try {
        size_t used = 0;
        out = std::stod(s, &used);
        return used == s.size() && std::isfinite(out);
    } catch (...) {
        return false;
    }
}

// A whole number written in full, within int range ("+3", "3.0", "abc" and "99999999999" are not).
bool parseInt(const std::string& s, int& out)
{
    if (s.empty() || !(std::isdigit(static_cast<unsigned char>(s[0])) || (s[0] == '-' && s.size() > 1)))
        return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

// The text after the command word of a line ("type a into b" -> "a into b").
std::string afterWord(const std::string& args, const std::string& word)
{
    size_t at = args.find(word);
    return at == std::string::npos ? std::string() : trim(args.substr(at + word.size()));
}

const char* const kTargetPrefixes[] = { "key:", "tag:", "id:", "image:", "class:", "text:" };

// A quoted text without its quotes, else the text as written.
std::string unquoted(const std::string& text)
{
    auto quoted = splitScriptWords(text);
    return quoted.size() == 1 && !text.empty() && text.front() == '"' ? quoted[0] : text;
}

// The end of a quoted text that starts `text` (the index of its closing quote, or the end).
size_t closingQuote(const std::string& text)
{
    size_t i = 1;
    while (i < text.size() && text[i] != '"')
        i += text[i] == '\\' ? 2 : 1;
    return std::min(i, text.size());
}

// "X in Y" as {X, Y}, at the first " in " (Y may name its own container again); a quoted X may hold
// " in ". {X, ""} when there is none.
std::pair<std::string, std::string> splitScope(const std::string& text)
{
    std::string t = trim(text);
    if (!t.empty() && t.front() == '"') {
        size_t close = closingQuote(t);
        std::string rest = close + 1 < t.size() ? trim(t.substr(close + 1)) : std::string();
        if (rest.rfind("in ", 0) == 0)
            return { t.substr(0, close + 1), trim(rest.substr(3)) };
        return { t, {} };
    }
    size_t at = t.find(" in ");
    if (at == std::string::npos)
        return { t, {} };
    return { trim(t.substr(0, at)), trim(t.substr(at + 4)) };
}

// The longest wait a script may ask for at once; moving the clock further is what `now` is for.
constexpr double kLongestWait = 24 * 3600;
// The screens on show were laid out for the screen the app started on; a size taken in the middle
// of a session would leave them drawn at the old size with what lies beyond the new one untouchable.
constexpr const char* kScreenIsFixed = "the screen size is fixed once the app is showing: start the program with "
                                       "--device FILE holding {\"screen\": [WIDTH, HEIGHT]}";
// Deleting more keys than any field holds is a typing slip, not a request.
constexpr int kMostDeletes = 1'000'000;

} // namespace

std::vector<std::string> splitScriptWords(const std::string& text)
{
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        if (i >= text.size())
            break;
        std::string w;
        if (text[i] == '"') {
            ++i;
            while (i < text.size() && text[i] != '"') {
                if (text[i] == '\\' && i + 1 < text.size()) {
                    char n = text[i + 1];
                    w += n == 'n' ? '\n' : n;
                    i += 2;
                    continue;
                }
                w += text[i++];
            }
            ++i;
        } else {
            while (i < text.size() && text[i] != ' ' && text[i] != '\t')
                w += text[i++];
        }
        words.push_back(w);
    }
    return words;
}

ScriptRunner::ScriptRunner(std::ostream& out)
    : m_out(out)
{
    addBuiltin("tap", &ScriptRunner::tapCommand, "tap TARGET [in PLACE]",
               "tap what TARGET names (text, #N, key:, tag:, id:, image:, class:, at:X,Y), sought in PLACE's row "
               "or card when given");
    addBuiltin("longpress", &ScriptRunner::longPressCommand, "longpress TARGET", "press and hold");
    addBuiltin("swipe", &ScriptRunner::swipeCommand, "swipe left|right|up|down [TARGET]", "swipe over TARGET");
    addBuiltin("pick", &ScriptRunner::pickCommand, "pick TEXT [in TARGET] [in wheel N]",
               "turn a wheel to the row containing TEXT, or a date picker to yyyy-MM-dd HH:mm, yyyy-MM-dd or HH:mm");
    addBuiltin("type", &ScriptRunner::typeCommand, "type TEXT [into TARGET]",
               "type into the field being edited (or tap TARGET first)");
    addBuiltin("paste", &ScriptRunner::pasteCommand, "paste TEXT", "paste into the field being edited");
    addBuiltin("compose", &ScriptRunner::composeCommand, "compose TEXT", "input-method composition (marked text)");
    addBuiltin("commit", &ScriptRunner::commitCommand, "commit", "commit the composition");
    addBuiltin("delete", &ScriptRunner::deleteCommand, "delete [N]", "delete backward N times");
    addBuiltin("return", &ScriptRunner::returnCommand, "return", "press the return key");
    addBuiltin("done", &ScriptRunner::doneCommand, "done", "end editing (hide the keyboard)");
    addBuiltin("wait", &ScriptRunner::waitCommand, "wait SECONDS",
               "let virtual time pass, then take in the answers of requests still out");
    addBuiltin("settle", &ScriptRunner::settleCommand, "settle", "let running animations finish");
    addBuiltin("back", &ScriptRunner::backCommand, "back", "pop the top screen (or dismiss a presented one)");
    addBuiltin("tab", &ScriptRunner::tabCommand, "tab N|TITLE", "select a tab (1-based) as a tap on it");
    addBuiltin("alert", &ScriptRunner::alertCommand, "alert [BUTTON|#INDEX]", "show the alert, or press its button");
    addBuiltin("screen", &ScriptRunner::screenCommand, "screen", "print the text dump of the screen");
    addBuiltin("shot", &ScriptRunner::shotCommand, "shot FILE.png", "save a screenshot");
    addBuiltin("expect", &ScriptRunner::expectCommand, "expect [no|toast|screen|alert] TEXT [in PLACE]",
               "fail unless TEXT is visible on the screen or an alert in front of it, in PLACE's row or card when "
               "given (or not, the last toast or one shown or waiting, the top screen's class, the alert's title)");
    addBuiltin("device", &ScriptRunner::deviceCommand,
               "device network on|off | screen WxH | background | foreground | timezone ZONE | json {...}",
               "change the simulated phone");
    addBuiltin("now", &ScriptRunner::nowCommand, "now yyyy-MM-dd HH:mm:ss", "set the manual clock");
    addBuiltin("echo", &ScriptRunner::echoCommand, "echo TEXT", "print TEXT");
    addBuiltin("help", &ScriptRunner::helpCommand, "help", "list the commands");
}

void ScriptRunner::addBuiltin(const std::string& name, Builtin method, std::string usage, std::string help)
{
    if (!m_commands.count(name))
        m_order.push_back(name);
    m_commands[name] = { [this, method](const std::string& args) { return (this->*method)(args); }, std::move(usage),
                         std::move(help) };
}

void ScriptRunner::addCommand(const std::string& name, Command command, std::string help, std::string usage)
{
    if (!m_commands.count(name))
        m_order.push_back(name);
    auto run = [this, name, command = std::move(command)](const std::string& args) {
        std::string error;
        if (!command(args, m_out, error))
            return fail(error.empty() ? name + " failed" : error);
        return true;
    };
    m_commands[name] = { std::move(run), usage.empty() ? name : std::move(usage), std::move(help) };
}

std::string ScriptRunner::help() const
{
    std::ostringstream out;
    for (auto& name : m_order) {
        auto& c = m_commands.at(name);
        out << c.usage << " -- " << c.help << "\n";
    }
    return out.str();
}

bool ScriptRunner::fail(std::string message)
{
    m_error = std::move(message);
    return false;
}

bool ScriptRunner::touchTaken(const std::string& meantFor)
{
    return fail("something in front took the touch meant for " + meantFor + ": " + m_driver.touchTakenBy() + " was pressed");
}

bool ScriptRunner::covered(const View& view, const std::string& what)
{
    auto window = m_driver.window();
    Rect shown = view.frameInWindow().intersection(window->frame());
    auto hit = window->hitTest(window->convertPointFrom(shown.center(), nullptr));
    return fail("something in front covers " + what + (hit ? ": " + touchedElementName(*hit) : ""));
}

bool ScriptRunner::run(std::istream& in, bool keepGoing)
{
    bool ok = true;
    std::string line;
    m_line = 0;
    while (std::getline(in, line)) {
        ++m_line;
        if (!runLine(line)) {
            m_out << "line " << m_line << ": " << m_error << "\n";
            ok = false;
            if (!keepGoing)
                return false;
        }
    }
    return ok;
}

bool ScriptRunner::runLine(const std::string& raw)
{
    std::string line = trim(raw);
    m_error.clear();
    if (line.empty() || line[0] == '#')
        return true;
    size_t sp = line.find_first_of(" \t");
    std::string name = line.substr(0, sp);
    std::string args = sp == std::string::npos ? "" : trim(line.substr(sp + 1));
    auto it = m_commands.find(name);
    if (it == m_commands.end())
        return fail("unknown command: " + name);
    try {
        return it->second.run(args);
    } catch (const std::exception& e) {
        // A DriverError's first line says what went wrong; the dump follows for people to read.
        return fail(e.what());
    }
}

std::string ScriptRunner::echoOf(const std::string& raw)
{
    std::string line = trim(raw);
    size_t sp = line.find_first_of(" \t");
    std::string name = line.substr(0, sp);
    if (sp == std::string::npos || (name != "type" && name != "paste" && name != "compose"))
        return raw;
    std::string args = trim(line.substr(sp + 1));
    auto [text, into] = name == "type" ? typeWords(args) : std::pair { args, std::string() };
    // The text is shown only when it goes into one field that shows what is typed. A line that types
    // nowhere (no field, several, something else named, nothing being edited) fails, and may well have
    // been meant for a password field: what it would have typed stays hidden.
    bool shown = false;
    try {
        auto field = into.empty() ? m_driver.editingField() : fieldTarget(into);
        shown = field && !field->secureTextEntry;
    } catch (const std::exception&) {
    }
    if (shown)
        return raw;
    std::string dots;
    for (size_t i = 0, n = core::codePointCount(oneText(text)); i < n; ++i)
        dots += "\u2022";
    return name + " " + dots + (into.empty() ? "" : " into " + into);
}

std::shared_ptr<View> ScriptRunner::target(const std::string& targetIn)
{
    auto [what, where] = splitScope(targetIn);
    std::shared_ptr<View> near = where.empty() ? nullptr : target(where);
    std::string whole = unquoted(what);
    if (whole.empty())
        throw DriverError("no target given");
    if (what.front() == '#' && what.size() > 1) {
        if (near)
            throw DriverError(what + " names one element already; it takes no in TARGET");
        int n = 0;
        if (!parseInt(what.substr(1), n) || n < 1)
            throw DriverError("#N takes the number of an element of the last screen dump (from 1), not " + what);
        return m_driver.numbered(n);
    }
    for (const char* prefix : kTargetPrefixes) {
        if (whole.rfind(prefix, 0) != 0)
            continue;
        std::string p = prefix, v = whole.substr(p.size());
        if (v.empty())
            throw DriverError(p + " needs a value after the colon (" + p + "...)");
        if (p == "key:")
            return m_driver.pressTarget(Query::key(v), near);
        if (p == "tag:") {
            int tag = 0;
            if (!parseInt(v, tag))
                throw DriverError("tag: takes a whole number, not \"" + v + "\"");
            return m_driver.pressTarget(Query::withTag(tag), near);
        }
        if (p == "id:")
            return m_driver.pressTarget(Query::id(v), near);
        if (p == "image:")
            return m_driver.pressTarget(Query::image(v), near);
        if (p == "class:")
            return m_driver.pressTarget(Query::className(v), near);
        return m_driver.pressTarget(Query::text(v), near);
    }
    // What shows exactly this text, else what contains it. Text typed into a field is the person's
    // own and names nothing on its own: a search field holding "钱七" and the result row "钱七
    // (20150103)" both contain the name, and neither is the one meant by a guess.
    auto exact = Query::text(whole);
    std::vector<std::shared_ptr<View>> named;
    for (auto& v : m_driver.findAll(exact))
        if (auto* field = dynamic_cast<TextInput*>(v.get()); !field || field->text() != whole)
            named.push_back(v);
    if (!named.empty())
        return m_driver.pressTarget(std::move(named), exact.describe(), near);
    return m_driver.pressTarget(Query::containing(whole), near);
}

std::shared_ptr<TextInput> ScriptRunner::fieldTarget(const std::string& targetIn)
{
    // "type ... into 密码" means the password field, not the "忘记密码" button beside it: among the
    // elements showing the text (else containing it), fields come first.
    auto [what, where] = splitScope(targetIn);
    std::string whole = unquoted(what);
    bool named = (!what.empty() && what.front() == '#')
        || std::any_of(std::begin(kTargetPrefixes), std::end(kTargetPrefixes), [&](const char* p) { return whole.rfind(p, 0) == 0; });
    if (!whole.empty() && !named) {
        for (const auto& q : { Query::text(whole), Query::containing(whole) }) {
            std::vector<std::shared_ptr<View>> fields;
            for (auto& v : m_driver.findAll(q))
                if (std::dynamic_pointer_cast<TextInput>(v))
                    fields.push_back(v);
            if (!fields.empty()) {
                std::shared_ptr<View> near = where.empty() ? nullptr : target(where);
                return std::dynamic_pointer_cast<TextInput>(m_driver.pressTarget(std::move(fields), q.describe(), near));
            }
        }
    }
    return std::dynamic_pointer_cast<TextInput>(target(targetIn));
}

bool ScriptRunner::tapCommand(const std::string& args)
{
    std::string targetText = trim(args);
    if (targetText.rfind("at:", 0) == 0) {
        auto comma = targetText.find(',');
        double x = 0, y = 0;
        if (comma == std::string::npos || !parseNumber(trim(targetText.substr(3, comma - 3)), x)
            || !parseNumber(trim(targetText.substr(comma + 1)), y))
            return fail("tap at:X,Y needs two numbers");
        m_driver.tapAt({ x, y });
        return true;
    }
    if (targetText.size() > 1 && targetText[0] == '#') {
        int n = 0;
        if (!parseInt(targetText.substr(1), n) || n < 1)
            return fail("tap #N takes the number of an element of the last screen dump, not " + targetText);
        return m_driver.tapNumber(n) ? true : touchTaken(targetText);
    }
    auto v = target(targetText);
    if (isDisabledControl(*v))
        return fail(targetText + " is disabled");
    return m_driver.tap(v) ? true : touchTaken(targetText);
}

bool ScriptRunner::longPressCommand(const std::string& args)
{
    std::string targetText = trim(args);
    if (targetText.rfind("at:", 0) == 0)
        return fail("longpress takes a target, not a point");
    auto v = target(targetText);
    return m_driver.longPress(v) ? true : touchTaken(targetText);
}

bool ScriptRunner::swipeCommand(const std::string& args)
{
    auto words = splitScriptWords(args);
    if (words.empty())
        return fail("swipe needs a direction");
    static const std::map<std::string, SwipeDirection> dirs = { { "left", SwipeLeft }, { "right", SwipeRight },
                                                                 { "up", SwipeUp }, { "down", SwipeDown } };
    auto it = dirs.find(words[0]);
    if (it == dirs.end())
        return fail("swipe direction must be left, right, up or down");
    std::string rest = afterWord(args, words[0]);
    auto v = rest.empty() ? std::static_pointer_cast<View>(m_driver.window()) : target(rest);
    m_driver.swipe(v, it->second);
    return true;
}

namespace {

// "TEXT", "TEXT in TARGET", "TEXT in wheel N", "TEXT in TARGET wheel N": a quoted TEXT may hold " in ".
struct PickWords {
    std::string text;
    std::string target;
    int wheel = 0; // from 1; 0 when not named
};

std::optional<PickWords> pickWords(const std::string& args, std::string& error)
{
    PickWords w;
    std::string rest;
    std::string a = trim(args);
    if (!a.empty() && a.front() == '"') {
        size_t i = 1;
        while (i < a.size() && a[i] != '"')
            i += a[i] == '\\' ? 2 : 1;
        w.text = oneText(a.substr(0, std::min(i + 1, a.size())));
        rest = i + 1 < a.size() ? trim(a.substr(i + 1)) : std::string();
        if (!rest.empty() && rest.rfind("in ", 0) != 0) {
            error = "pick \"TEXT\" may be followed only by in TARGET or in wheel N";
            return std::nullopt;
        }
        rest = rest.empty() ? rest : trim(rest.substr(3));
    } else if (size_t at = a.find(" in "); at != std::string::npos) {
        w.text = trim(a.substr(0, at));
        rest = trim(a.substr(at + 4));
    } else {
        w.text = a;
    }
    if (w.text.empty()) {
        error = "pick needs the text of a row or a date";
        return std::nullopt;
    }
    // A trailing "wheel N" names the column; what comes before it names the picker.
    auto words = splitScriptWords(rest);
    if (words.size() >= 2 && words[words.size() - 2] == "wheel") {
        if (!parseInt(words.back(), w.wheel) || w.wheel < 1) {
            error = "wheels count from 1 (in wheel N), not " + words.back();
            return std::nullopt;
        }
        size_t at = rest.rfind("wheel");
        rest = trim(rest.substr(0, at));
    } else if (!words.empty() && words.back() == "wheel") {
        error = "in wheel N needs the wheel's number (from 1)";
        return std::nullopt;
    }
    w.target = rest;
    return w;
}

// The first rows of a column, for a message.
std::string rowsOf(PickerView& p, int c)
{
    std::string out;
    int n = p.numberOfRowsInComponent(c);
    for (int r = 0; r < std::min(n, 8); ++r)
        out += (r ? ", " : "") + p.titleForRow(r, c);
    if (n > 8)
        out += ", ... (" + std::to_string(n) + " rows)";
    return n == 0 ? "no rows" : out;
}

} // namespace

bool ScriptRunner::pickCommand(const std::string& args)
{
    std::string error;
    auto words = pickWords(args, error);
    if (!words)
        return fail(error);
    auto& window = *m_driver.window();
    std::shared_ptr<View> within = words->target.empty() ? nullptr : target(words->target);
    auto inside = [&](const std::shared_ptr<View>& v) { return !within || v == within || v->isDescendantOf(within.get()); };
    std::vector<std::shared_ptr<PickerView>> wheels;
    std::vector<std::shared_ptr<DatePicker>> datePickers;
    for (auto& p : m_driver.all<PickerView>())
        if (inside(p))
            wheels.push_back(p);
    for (auto& d : m_driver.all<DatePicker>())
        if (inside(d))
            datePickers.push_back(d);
    std::string where = within ? " in " + words->target : "";
    if (wheels.empty() && datePickers.empty()) {
        // A rating takes its value where no wheel or date picker is there to take it.
        std::vector<std::shared_ptr<View>> ratings;
        for (auto& v : m_driver.visibleViews())
            if (dynamic_cast<Adjustable*>(v.get()) && v->isInteractive() && inside(v))
                ratings.push_back(v);
        if (!ratings.empty() && words->wheel == 0)
            return pickValue(ratings, words->text, where);
        return fail("no wheel or date picker is shown" + where + " (nor a rating)");
    }

    // A date goes to the date picker, when one is shown (and no wheel column is named).
    if (!datePickers.empty() && words->wheel == 0) {
        auto& dp = datePickers.front();
        if (auto want = dp->dateForText(words->text)) {
            if (datePickers.size() > 1)
                return fail("more than one date picker is shown" + where + ": name one with in TARGET");
            if (!dp->isEnabled())
                return fail("the date picker is disabled");
            if (!isReachable(window, *dp))
                return covered(*dp, "the date picker");
            dp->pickDate(*want);
            if (dp->displayedText() != dp->textOf(*want))
                return fail("the date picker cannot show " + dp->textOf(*want) + " (it stops at " + dp->displayedText() + ")");
            return true;
        }
        if (wheels.empty())
            return fail("the date picker takes yyyy-MM-dd HH:mm, yyyy-MM-dd or HH:mm, not \"" + words->text + "\"");
    }
    if (wheels.empty())
        return fail("no wheel is shown" + where + " (a date picker takes a date, without in wheel N)");

    // The columns to look in: every column of every wheel shown, or the one named.
    struct Column {
        std::shared_ptr<PickerView> picker;
        int component;
    };
    std::vector<Column> columns;
    for (auto& p : wheels) {
        int n = p->numberOfComponents();
        if (words->wheel > 0) {
            if (words->wheel > n)
                continue;
            columns.push_back({ p, words->wheel - 1 });
        } else {
            for (int c = 0; c < n; ++c)
                columns.push_back({ p, c });
        }
    }
    if (columns.empty())
        return fail("no wheel shown" + where + " has a wheel " + std::to_string(words->wheel));
    // A row titled exactly TEXT first, else one containing it; TEXT on two columns is for the
    // script to settle (in wheel N), not for a guess.
    for (bool exact : { true, false }) {
        std::vector<std::pair<Column, int>> found;
        for (auto& col : columns) {
            for (int r = 0, n = col.picker->numberOfRowsInComponent(col.component); r < n; ++r) {
                std::string title = col.picker->titleForRow(r, col.component);
                if (exact ? title == words->text : title.find(words->text) != std::string::npos) {
                    found.push_back({ col, r });
                    break;
                }
            }
        }
        if (found.empty())
            continue;
        if (found.size() > 1) {
            std::string which;
            for (auto& [col, r] : found)
                which += (which.empty() ? "" : ", ") + ("wheel " + std::to_string(col.component + 1) + " (\""
                                                        + col.picker->titleForRow(r, col.component) + "\")");
            return fail("\"" + words->text + "\" is on more than one wheel: " + which + "; say which with in wheel N");
        }
        auto& [col, row] = found.front();
        if (!isReachable(window, *col.picker))
            return covered(*col.picker, "the wheel");
        if (!col.picker->pickRow(row, col.component))
            return fail("the wheel did not turn to \"" + words->text + "\"");
        return true;
    }
    std::string rows;
    for (auto& col : columns)
        rows += (rows.empty() ? "" : "; ") + ("wheel " + std::to_string(col.component + 1) + ": " + rowsOf(*col.picker, col.component));
    return fail("no row of the wheel" + where + " contains \"" + words->text + "\" (" + rows + ")");
}

bool ScriptRunner::pickValue(const std::vector<std::shared_ptr<View>>& ratings, const std::string& text,
                             const std::string& where)
{
    if (ratings.size() > 1)
        return fail("more than one rating is shown" + where + ": name one with in TARGET");
    auto& view = ratings.front();
    auto& rating = dynamic_cast<Adjustable&>(*view);
    std::string why;
    auto point = rating.pointForValue(text, why);
    if (!point)
        return fail(why);
    if (!isReachable(*m_driver.window(), *view))
        return covered(*view, "the rating");
    if (!m_driver.tapIn(view, *point))
        return touchTaken("the rating");
    if (rating.adjustableValue() != text) {
        double asked = 0, shown = 0;
        if (!parseNumber(text, asked) || !parseNumber(rating.adjustableValue(), shown) || std::abs(asked - shown) >= 0.005)
            return fail("the rating cannot show " + text + " (it shows " + rating.adjustableValue() + ")");
    }
    return true;
}

bool ScriptRunner::typeCommand(const std::string& args)
{
    if (args.empty() || args == "into" || args.rfind("into ", 0) == 0)
        return fail("type needs the text to type: type TEXT [into TARGET]");
    // type "text" into TARGET / type text into TARGET
    auto [text, into] = typeWords(args);
    text = oneText(text);
    if (!into.empty()) {
        auto field = fieldTarget(into);
        if (!field)
            return fail(into + " is not a text field");
        // What a covered field or one that will not edit would have taken goes nowhere else.
        if (!field->isFirstResponder() && !m_driver.tap(field))
            return touchTaken(into);
        if (!field->isFirstResponder())
            return fail(into + " did not start editing");
    }
    m_driver.typeText(text);
    return true;
}

bool ScriptRunner::pasteCommand(const std::string& args)
{
    m_driver.paste(oneText(args));
    return true;
}

bool ScriptRunner::composeCommand(const std::string& args)
{
    m_driver.setMarkedText(oneText(args));
    return true;
}

bool ScriptRunner::commitCommand(const std::string&)
{
    m_driver.commitMarkedText();
    return true;
}

bool ScriptRunner::deleteCommand(const std::string& args)
{
    int n = 1;
    if (!args.empty() && (!parseInt(args, n) || n < 0 || n > kMostDeletes))
        return fail("delete takes a count of keys (0 to " + std::to_string(kMostDeletes) + ")");
    m_driver.deleteBackward(n);
    return true;
}

bool ScriptRunner::returnCommand(const std::string&)
{
    m_driver.pressReturn();
    return true;
}

bool ScriptRunner::doneCommand(const std::string&)
{
    m_driver.endEditing();
    return true;
}

bool ScriptRunner::waitCommand(const std::string& args)
{
    double s = 0;
    if (!parseNumber(args, s) || s < 0 || s > kLongestWait)
        return fail("wait takes a number of seconds from 0 to " + std::to_string(int(kLongestWait))
                    + " (now moves the clock further)");
    // Requests still out are answered at once in virtual time, and time then passes timer by timer,
    // so what a reply starts (a screen shown 0.3 s later) and the answers of what timers send
    // all happen within the wait.
    takeInReplies();
    double left = s;
    for (int step = 0; left > 0; ++step) {
        auto next = core::RunLoop::main().secondsUntilNextTimer();
        double by = next && *next < left && step < 100'000 ? std::max(0.0, *next) : left;
        m_driver.wait(by);
        left -= by;
        takeInReplies();
    }
    m_driver.wait(0);
    return true;
}

void ScriptRunner::takeInReplies()
{
    // Real time, bounded by the HTTP time-out; includes requests the answers themselves start. The
    // app's background jobs (a chat formats its rows on its own queue) count as work still out.
    net::HttpClient::shared().settle(net::HttpClient::shared().timeout() + 5);
}

bool ScriptRunner::settleCommand(const std::string&)
{
    m_driver.settle();
    return true;
}

bool ScriptRunner::backCommand(const std::string&)
{
    return m_driver.goBack() ? true : fail("there is no screen to go back from");
}

bool ScriptRunner::tabCommand(const std::string& args)
{
    std::string t = oneText(args);
    if (t.empty())
        return fail("tab takes a number (from 1) or a title");
    int n = 0;
    if (parseInt(t, n)) {
        if (n < 1)
            return fail("tabs count from 1");
        size_t count = m_driver.tabCount();
        if (count == 0)
            return fail("no tab bar is shown");
        if (size_t(n) > count)
            return fail("no tab " + t + ": the tab bar has " + std::to_string(count) + " tabs (1 to " + std::to_string(count) + ")");
        return m_driver.selectTab(size_t(n) - 1) ? true : fail("the tab did not take the tap");
    }
    std::vector<std::shared_ptr<View>> tabs;
    for (auto& v : m_driver.findAll(Query::text(t)))
        if (v->dumpKind() == "tab")
            tabs.push_back(v);
    if (tabs.empty())
        return fail("no tab titled " + t);
    return m_driver.tap(tabs.front()) ? true : touchTaken("the tab " + t);
}

bool ScriptRunner::alertCommand(const std::string& args)
{
    auto info = m_driver.alert();
    if (!info)
        return fail("no alert is shown");
    std::string b = oneText(args);
    if (b.empty()) {
        m_out << info->kind << ": " << info->title << (info->message.empty() ? "" : " / " + info->message);
        for (size_t i = 0; i < info->buttons.size(); ++i)
            m_out << " [" << i << "] " << info->buttons[i];
        m_out << "\n";
        return true;
    }
    if (b.size() > 1 && b[0] == '#') {
        int index = 0;
        if (!parseInt(b.substr(1), index))
            return fail("alert #INDEX takes a button's number, not " + b);
        return m_driver.pressAlertButton(index);
    }
    return m_driver.pressAlertButton(b);
}

bool ScriptRunner::screenCommand(const std::string&)
{
    m_out << m_driver.dump();
    return true;
}

bool ScriptRunner::shotCommand(const std::string& args)
{
    namespace fs = std::filesystem;
    std::string file = oneText(args);
    if (file.empty())
        return fail("shot needs a file name");
    fs::path p(file);
    if (p.is_relative() && !screenshotDirectory.empty())
        p = fs::path(screenshotDirectory) / p;
    std::error_code ec;
    p = fs::absolute(p, ec);
    if (ec)
        return fail("shot: cannot use the path " + file + ": " + ec.message());
    // Only a regular file is replaced, or a new one made in a folder that exists: never a device,
    // a pipe, a link or a folder, and no folders are created on the way.
    if (p.filename().empty() || p.filename() == "." || p.filename() == "..")
        return fail("shot: " + p.string() + " names a folder, not a file");
    auto folder = fs::status(p.parent_path(), ec);
    if (!fs::is_directory(folder))
        return fail("shot: the folder " + p.parent_path().string() + " does not exist");
    auto existing = fs::symlink_status(p, ec);
    if (fs::exists(existing) && !fs::is_regular_file(existing))
        return fail("shot: " + p.string() + " exists and is not a regular file");
    if (!m_driver.screenshot(p.string()))
        return fail("could not write " + p.string());
    m_out << "saved " << p.string() << "\n";
    return true;
}

bool ScriptRunner::expectCommand(const std::string& args)
{
    auto& d = m_driver;
    auto words = splitScriptWords(args);
    if (words.empty())
        return fail("expect what?");
    std::string rest = words.size() > 1 ? oneText(afterWord(args, words[0])) : "";
    if (words[0] == "toast" && words.size() > 1) {
        // The last one told, or one on the screen or waiting for its turn: toasts told together
        // show one after another, and each of them was told.
        auto last = d.lastToast();
        auto inTurn = d.toastsInTurn();
        if ((last && *last == rest) || std::find(inTurn.begin(), inTurn.end(), rest) != inTurn.end())
            return true;
        std::string seen = last ? "\"" + *last + "\"" : "none";
        if (!inTurn.empty()) {
            seen += ", shown or waiting:";
            for (const auto& t : inTurn)
                seen += " \"" + t + "\"";
        }
        return fail("expected toast \"" + rest + "\", last toast: " + seen);
    }
    if (words[0] == "screen" && words.size() > 1) {
        auto top = d.topController();
        std::string cls = top ? top->className() : "(none)";
        return cls == rest ? true : fail("expected screen " + rest + ", showing " + cls);
    }
    if (words[0] == "alert" && words.size() > 1) {
        auto a = d.alert();
        return a && a->title == rest ? true : fail("expected alert \"" + rest + "\"" + (a ? ", showing \"" + a->title + "\"" : ", none shown"));
    }
    // "TEXT in PLACE": what PLACE belongs to (its row, else its item of the screen or list) shows
    // TEXT, or does not; a TEXT holding " in " is quoted.
    bool absent = words[0] == "no" && words.size() > 1;
    auto [what, where] = splitScope(absent ? afterWord(args, words[0]) : args);
    std::string text = oneText(what);
    if (!where.empty()) {
        auto place = target(where);
        std::string holding;
        // The rule of a target: shown exactly, else contained.
        bool shown = d.showsAround(Query::text(text), place, &holding) || d.showsAround(Query::containing(text), place, &holding);
        if (shown == absent)
            return fail("\"" + text + "\" is " + (absent ? "" : "not ") + "shown in " + dumpName(*place) + ", which holds "
                + holding);
        return true;
    }
    std::string seenIn;
    if (absent)
        return shows(text, seenIn) ? fail("\"" + text + "\" is visible: " + seenIn) : true;
    return shows(text, seenIn) ? true : fail("\"" + text + "\" is not visible\n" + d.dump());
}

bool ScriptRunner::shows(const std::string& text, std::string& where) const
{
    // The rule of a target: what shows exactly this text, else what contains it (a label reading
    // "连不上消息服务，请检查网络" shows 连不上消息服务). An alert's title and message count as the
    // screen does.
    return m_driver.shows(Query::text(text), &where) || m_driver.shows(Query::containing(text), &where);
}

bool ScriptRunner::deviceCommand(const std::string& args)
{
    auto words = splitScriptWords(args);
    if (words.empty())
        return fail("device needs a setting");
    auto& env = device::Environment::current();
    const std::string& what = words[0];
    if (what == "network" && words.size() == 2) {
        if (words[1] != "on" && words[1] != "off")
            return fail("device network takes on or off");
        env.setNetworkReachable(words[1] == "on");
        m_driver.idle();
        return true;
    }
    if (what == "screen" && words.size() == 2) {
        auto x = words[1].find('x');
        double w = 0, h = 0;
        if (x == std::string::npos || !parseNumber(words[1].substr(0, x), w) || !parseNumber(words[1].substr(x + 1), h)
            || w <= 0 || h <= 0)
            return fail("device screen WxH (two positive numbers)");
        if (Window::keyWindow())
            return fail(kScreenIsFixed);
        env.setScreenSize(w, h);
        return true;
    }
    if (what == "background" && words.size() == 1) {
        Application::shared().enterBackground();
        m_driver.idle();
        return true;
    }
    if (what == "foreground" && words.size() == 1) {
        Application::shared().enterForeground();
        m_driver.idle();
        return true;
    }
    if (what == "timezone" && words.size() == 2) {
        std::string error;
        if (!env.apply(core::Value { { "timeZone", words[1] } }, &error))
            return fail(error);
        // The phone's day may be another in its new zone.
        Application::shared().timeWasSet();
        m_driver.idle();
        return true;
    }
    if (what == "json") {
        auto v = core::parseJson(afterWord(args, "json"));
        std::string error;
        if (v && v->is_object() && v->contains("screen") && Window::keyWindow())
            return fail(kScreenIsFixed);
        if (!v || !env.apply(*v, &error))
            return fail(v ? error : "device json: not JSON");
        if (v->contains("timeZone"))
            Application::shared().timeWasSet();
        m_driver.idle();
        return true;
    }
    return fail("unknown device setting: " + args);
}

bool ScriptRunner::nowCommand(const std::string& args)
{
    auto clock = core::Clock::currentShared();
    auto* manual = dynamic_cast<core::ManualClock*>(clock.get());
    if (!manual)
        return fail("now needs the manual clock");
    auto date = core::DateFormatter("yyyy-MM-dd HH:mm:ss").date(oneText(args));
    if (!date)
        return fail("now takes yyyy-MM-dd HH:mm:ss");
    if (*date < manual->now())
        manual->set(*date);
    else
        core::RunLoop::main().advance(date->secondsSince(manual->now()));
    // Forward, the app heard of each midnight on the way; back, the day is told now.
    Application::shared().timeWasSet();
    m_driver.idle();
    return true;
}

bool ScriptRunner::echoCommand(const std::string& args)
{
    m_out << oneText(args) << "\n";
    return true;
}

bool ScriptRunner::helpCommand(const std::string&)
{
    m_out << help();
    return true;
}

} // namespace ui
