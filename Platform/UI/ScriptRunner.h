#pragma once
// A small line-oriented language over the Driver, for people at a terminal and for script files:
// "tap 登录", "type 20160001 into 学号", "wait 2", "alert 确定", "screen", "shot login.png".
// Commands are documented in Platform/UI/SCRIPTING.md.

#include "Platform/UI/Driver.h"

#include <functional>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

namespace ui {

class ScriptRunner {
public:
    // A command the program adds (its arguments as written after the name); false with `error` set
    // when it fails.
    using Command = std::function<bool(const std::string& args, std::ostream& out, std::string& error)>;

    explicit ScriptRunner(std::ostream& out);
    ScriptRunner(const ScriptRunner&) = delete;
    ScriptRunner& operator=(const ScriptRunner&) = delete;

    // Runs one line. False when it failed (see lastError()); blank lines and comments succeed.
    bool runLine(const std::string& line);
    // Runs every line; stops at the first failure unless `keepGoing`. True when all succeeded.
    bool run(std::istream& in, bool keepGoing = false);

    const std::string& lastError() const { return m_error; }
    int lineNumber() const { return m_line; }
    // Where relative screenshot paths go ("" = the current folder).
    std::string screenshotDirectory;

    // Adds a command (or replaces one of the same name). `usage` is how it is written, e.g. "quit".
    void addCommand(const std::string& name, Command command, std::string help = {}, std::string usage = {});
    bool hasCommand(const std::string& name) const { return m_commands.count(name) != 0; }
    // One line per command, in the order they were added.
    std::string help() const;
    Driver& driver() { return m_driver; }

    // The line as it may be shown: text typed, pasted or composed into a secure field becomes bullets.
    std::string echoOf(const std::string& line);

private:
    using Builtin = bool (ScriptRunner::*)(const std::string& args);
    struct Entry {
        std::function<bool(const std::string& args)> run;
        std::string usage;
        std::string help;
    };

    void addBuiltin(const std::string& name, Builtin method, std::string usage, std::string help);
    std::shared_ptr<View> target(const std::string& targetText);
    // The field a "type ... into TARGET" means (nothing when TARGET names something else).
    std::shared_ptr<TextInput> fieldTarget(const std::string& targetText);
    bool fail(std::string message);
    // The failure of a touch that something in front of its target took: names that thing, which the
    // touch pressed.
    bool touchTaken(const std::string& meantFor);
    // The failure of a command whose view something in front covers (nothing is touched).
    bool covered(const View& view, const std::string& what);
    // Lets the answers of requests still out arrive (and what they start right away).
    void takeInReplies();
    // Whether TEXT is visible as a target's text would name it: shown exactly, else contained, on the
    // screen or in an alert or sheet in front of it; `where` gets what shows it.
    bool shows(const std::string& text, std::string& where) const;

    bool tapCommand(const std::string& args);
    bool longPressCommand(const std::string& args);
    bool swipeCommand(const std::string& args);
    bool pickCommand(const std::string& args);
    // Sets the one rating of `ratings` to `text` with a touch.
    bool pickValue(const std::vector<std::shared_ptr<View>>& ratings, const std::string& text, const std::string& where);
    bool typeCommand(const std::string& args);
    bool pasteCommand(const std::string& args);
    bool composeCommand(const std::string& args);
    bool commitCommand(const std::string& args);
    bool deleteCommand(const std::string& args);
    bool returnCommand(const std::string& args);
    bool doneCommand(const std::string& args);
    bool waitCommand(const std::string& args);
    bool settleCommand(const std::string& args);
    bool backCommand(const std::string& args);
    bool tabCommand(const std::string& args);
    bool alertCommand(const std::string& args);
    bool screenCommand(const std::string& args);
    bool shotCommand(const std::string& args);
    bool expectCommand(const std::string& args);
    bool deviceCommand(const std::string& args);
    bool nowCommand(const std::string& args);
    bool echoCommand(const std::string& args);
    bool helpCommand(const std::string& args);

    std::ostream& m_out;
    Driver m_driver;
    std::string m_error;
    int m_line = 0;
    std::map<std::string, Entry> m_commands;
    std::vector<std::string> m_order; // names in the order they were added, for help()
};

// Splits "a \"b c\" d" into {"a", "b c", "d"} (backslash escapes inside quotes).
std::vector<std::string> splitScriptWords(const std::string& text);

} // namespace ui
