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

    // Runs one line. False when it failed (see lastError()); blank lines and comments succeed.
    bool runLine(const std::string& line);
    // Runs every line; stops at the first failure unless `keepGoing`. True when all succeeded.
    bool run(std::istream& in, bool keepGoing = false);
    bool runFile(const std::string& path, bool keepGoing = false);

    const std::string& lastError() const { return m_error; }
    int lineNumber() const { return m_line; }
    // Where relative screenshot paths go ("" = the current folder).
    std::string screenshotDirectory;

    void addCommand(const std::string& name, Command command, std::string help = {});
    // One line per command.
    std::string help() const;
    Driver& driver() { return m_driver; }

private:
    bool execute(const std::string& name, const std::string& args);
    std::shared_ptr<View> target(const std::string& targetText);
    bool fail(std::string message);

    std::ostream& m_out;
    Driver m_driver;
    std::string m_error;
    int m_line = 0;
    std::map<std::string, std::pair<Command, std::string>> m_extra;
};

// Splits "a \"b c\" d" into {"a", "b c", "d"} (backslash escapes inside quotes).
std::vector<std::string> splitScriptWords(const std::string& text);

} // namespace ui
