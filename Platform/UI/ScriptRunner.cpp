#include "Platform/UI/ScriptRunner.h"

#include "Platform/Core/Clock.h"
#include "Platform/Core/Dates.h"
#include "Platform/Core/Dispatch.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Device/Environment.h"
#include "Platform/Net/HttpClient.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/TextInput.h"
#include "Platform/UI/Window.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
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

bool parseNumber(const std::string& s, double& out)
{
    try {
        size_t used = 0;
        out = std::stod(s, &used);
        return used == s.size();
    } catch (...) {
        return false;
    }
}

const char* kHelp[][2] = {
    { "tap TARGET", "tap what TARGET names (text, #N, key:, tag:, id:, image:, class:, at:X,Y)" },
    { "longpress TARGET", "press and hold" },
    { "swipe left|right|up|down TARGET", "swipe over TARGET" },
    { "type TEXT [into TARGET]", "type into the field being edited (or tap TARGET first)" },
    { "paste TEXT", "paste into the field being edited" },
    { "compose TEXT", "input-method composition (marked text)" },
    { "commit", "commit the composition" },
    { "delete [N]", "delete backward N times" },
    { "return", "press the return key" },
    { "done", "end editing (hide the keyboard)" },
    { "wait SECONDS", "let virtual time pass" },
    { "settle", "let running animations finish" },
    { "back", "pop the top screen (or dismiss a presented one)" },
    { "tab N|TITLE", "select a tab (1-based) as a tap on it" },
    { "alert [BUTTON|#INDEX]", "show the alert, or press its button" },
    { "screen", "print the text dump of the screen" },
    { "shot FILE.png", "save a screenshot" },
    { "expect TEXT", "fail unless TEXT is visible" },
    { "expect toast TEXT | screen CLASS | alert TITLE | no TEXT", "other checks" },
    { "device network on|off | screen WxH | background | foreground | timezone ZONE | json {...}",
      "change the simulated phone" },
    { "now yyyy-MM-dd HH:mm:ss", "set the manual clock" },
    { "echo TEXT", "print TEXT" },
};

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
}

void ScriptRunner::addCommand(const std::string& name, Command command, std::string help)
{
    m_extra[name] = { std::move(command), std::move(help) };
}

std::string ScriptRunner::help() const
{
    std::ostringstream out;
    for (auto& h : kHelp)
        out << h[0] << " -- " << h[1] << "\n";
    for (auto& [name, c] : m_extra)
        out << name << " -- " << c.second << "\n";
    return out.str();
}

bool ScriptRunner::fail(std::string message)
{
    m_error = std::move(message);
    return false;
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

bool ScriptRunner::runFile(const std::string& path, bool keepGoing)
{
    std::ifstream in(path);
    if (!in)
        return fail("cannot read " + path);
    return run(in, keepGoing);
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
    try {
        return execute(name, args);
    } catch (const DriverError& e) {
        std::string msg = e.what();
        // The first line says what went wrong; the dump follows for people to read.
        return fail(msg);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

std::shared_ptr<View> ScriptRunner::target(const std::string& targetIn)
{
    std::string targetText = trim(targetIn);
    auto quoted = splitScriptWords(targetText);
    std::string whole = quoted.size() == 1 && targetText.front() == '"' ? quoted[0] : targetText;
    if (whole.empty())
        throw DriverError("no target given");
    auto prefixed = [&](const char* p) { return whole.rfind(p, 0) == 0 ? std::optional<std::string>(whole.substr(strlen(p))) : std::nullopt; };
    if (auto v = prefixed("key:"))
        return m_driver.get(Query::key(*v));
    if (auto v = prefixed("tag:"))
        return m_driver.get(Query::withTag(std::stoi(*v)));
    if (auto v = prefixed("id:"))
        return m_driver.get(Query::id(*v));
    if (auto v = prefixed("image:"))
        return m_driver.get(Query::image(*v));
    if (auto v = prefixed("class:"))
        return m_driver.get(Query::className(*v));
    if (auto v = prefixed("text:"))
        return m_driver.get(Query::text(*v));
    if (auto v = m_driver.find(Query::text(whole)))
        return v;
    return m_driver.get(Query::containing(whole));
}

bool ScriptRunner::execute(const std::string& name, const std::string& args)
{
    auto& d = m_driver;
    if (auto it = m_extra.find(name); it != m_extra.end()) {
        std::string error;
        if (!it->second.first(args, m_out, error))
            return fail(error.empty() ? name + " failed" : error);
        return true;
    }
    if (name == "tap" || name == "longpress") {
        std::string targetText = trim(args);
        if (targetText.rfind("at:", 0) == 0) {
            double x = 0, y = 0;
            if (std::sscanf(targetText.c_str() + 3, "%lf,%lf", &x, &y) != 2)
                return fail("tap at:X,Y needs two numbers");
            d.tapAt({ x, y });
            return true;
        }
        if (targetText.size() > 1 && targetText[0] == '#' && std::all_of(targetText.begin() + 1, targetText.end(), ::isdigit)) {
            int n = std::stoi(targetText.substr(1));
            if (name == "tap")
                return d.tapNumber(n) ? true : fail("something in front took the tap on #" + targetText.substr(1));
            return fail("longpress takes a text target");
        }
        auto v = target(targetText);
        bool reached = name == "tap" ? d.tap(v) : d.longPress(v);
        return reached ? true : fail("something in front took the touch meant for " + targetText);
    }
    if (name == "swipe") {
        auto words = splitScriptWords(args);
        if (words.empty())
            return fail("swipe needs a direction");
        std::map<std::string, SwipeDirection> dirs = { { "left", SwipeLeft }, { "right", SwipeRight }, { "up", SwipeUp }, { "down", SwipeDown } };
        auto it = dirs.find(words[0]);
        if (it == dirs.end())
            return fail("swipe direction must be left, right, up or down");
        std::string rest = trim(args.substr(args.find(words[0]) + words[0].size()));
        auto v = rest.empty() ? std::static_pointer_cast<View>(d.window()) : target(rest);
        d.swipe(v, it->second);
        return true;
    }
    if (name == "type" || name == "paste" || name == "compose") {
        std::string text = args, into;
        auto words = splitScriptWords(args);
        // type "text" into TARGET / type text into TARGET
        size_t pos = args.rfind(" into ");
        if (name == "type" && pos != std::string::npos) {
            text = trim(args.substr(0, pos));
            into = trim(args.substr(pos + 6));
        }
        text = oneText(text);
        if (!into.empty()) {
            auto field = std::dynamic_pointer_cast<TextInput>(target(into));
            if (!field)
                return fail(into + " is not a text field");
            if (!field->isFirstResponder())
                d.tap(field);
        }
        if (name == "type")
            d.typeText(text);
        else if (name == "paste")
            d.paste(text);
        else
            d.setMarkedText(text);
        return true;
    }
    if (name == "commit") {
        d.commitMarkedText();
        return true;
    }
    if (name == "delete") {
        double n = 1;
        if (!args.empty() && !parseNumber(args, n))
            return fail("delete takes a count");
        d.deleteBackward(int(n));
        return true;
    }
    if (name == "return") {
        d.pressReturn();
        return true;
    }
    if (name == "done") {
        d.endEditing();
        return true;
    }
    if (name == "wait") {
        double s = 0;
        if (!parseNumber(args, s) || s < 0)
            return fail("wait takes a number of seconds");
        d.wait(s);
        // A person who waits also sees the answers of requests still out: let them arrive (in real
        // time, bounded by the HTTP time-out), including requests their answers start.
        for (int round = 0; round < 50; ++round) {
            core::dispatch::drainGlobal(); // requests are prepared on the global queue first
            bool quiet = net::HttpClient::shared().inFlight() == 0;
            core::RunLoop::main().runUntil([] { return net::HttpClient::shared().inFlight() == 0; },
                                           net::HttpClient::shared().timeout() + 5);
            if (core::RunLoop::main().runUntilIdle() == 0 && quiet)
                break;
        }
        d.wait(0);
        return true;
    }
    if (name == "settle") {
        d.settle();
        return true;
    }
    if (name == "back")
        return d.goBack() ? true : fail("there is no screen to go back from");
    if (name == "tab") {
        std::string t = oneText(args);
        double n = 0;
        if (parseNumber(t, n))
            return d.selectTab(size_t(n) - 1) ? true : fail("the tab did not take the tap");
        auto v = d.find(Query::text(t));
        if (!v || v->dumpKind() != "tab")
            return fail("no tab titled " + t);
        d.tap(v);
        return true;
    }
    if (name == "alert") {
        auto info = d.alert();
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
        if (b[0] == '#')
            return d.pressAlertButton(std::stoi(b.substr(1)));
        return d.pressAlertButton(b);
    }
    if (name == "screen") {
        m_out << d.dump();
        return true;
    }
    if (name == "shot") {
        std::string file = oneText(args);
        if (file.empty())
            return fail("shot needs a file name");
        std::filesystem::path p(file);
        if (p.is_relative() && !screenshotDirectory.empty())
            p = std::filesystem::path(screenshotDirectory) / p;
        if (!d.screenshot(p.string()))
            return fail("could not write " + p.string());
        m_out << "saved " << p.string() << "\n";
        return true;
    }
    if (name == "expect") {
        auto words = splitScriptWords(args);
        if (words.empty())
            return fail("expect what?");
        std::string rest = words.size() > 1 ? oneText(trim(args.substr(args.find(words[0]) + words[0].size()))) : "";
        if (words[0] == "toast" && words.size() > 1) {
            auto last = d.lastToast();
            return last && *last == rest ? true : fail("expected toast \"" + rest + "\", last toast: " + (last ? "\"" + *last + "\"" : "none"));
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
        if (words[0] == "no" && words.size() > 1)
            return d.find(Query::text(rest)) ? fail("\"" + rest + "\" is visible") : true;
        std::string text = oneText(args);
        return d.find(Query::text(text)) ? true : fail("\"" + text + "\" is not visible\n" + d.dump());
    }
    if (name == "device") {
        auto words = splitScriptWords(args);
        if (words.empty())
            return fail("device needs a setting");
        auto& env = device::Environment::current();
        const std::string& what = words[0];
        if (what == "network" && words.size() == 2) {
            env.setNetworkReachable(words[1] == "on");
            d.idle();
            return true;
        }
        if (what == "screen" && words.size() == 2) {
            double w = 0, h = 0;
            if (std::sscanf(words[1].c_str(), "%lfx%lf", &w, &h) != 2)
                return fail("device screen WxH");
            env.setScreenSize(w, h);
            return true;
        }
        if (what == "background") {
            Application::shared().enterBackground();
            d.idle();
            return true;
        }
        if (what == "foreground") {
            Application::shared().enterForeground();
            d.idle();
            return true;
        }
        if (what == "timezone" && words.size() == 2) {
            env.setTimeZone(words[1]);
            return true;
        }
        if (what == "json") {
            auto v = core::parseJson(trim(args.substr(4)));
            std::string error;
            if (!v || !env.apply(*v, &error))
                return fail(v ? error : "device json: not JSON");
            d.idle();
            return true;
        }
        return fail("unknown device setting: " + what);
    }
    if (name == "now") {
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
        d.idle();
        return true;
    }
    if (name == "echo") {
        m_out << oneText(args) << "\n";
        return true;
    }
    if (name == "help") {
        m_out << help();
        return true;
    }
    return fail("unknown command: " + name);
}

} // namespace ui
