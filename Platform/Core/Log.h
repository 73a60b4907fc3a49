#pragma once
// One small logger, on standard error (and a file when one is set). Never hand it passwords, session
// tokens or request envelopes. What it writes at first: notices and worse; $KESTRO_LOG names another
// least level (debug, info, notice, warning, error or off).

#include <string>
#include <string_view>

namespace core::log {

// A notice is what a person at the program wants to see though nothing is wrong (a developer's server
// telling the verification code it sent).
enum class Level { Debug = 0, Info, Notice, Warning, Error, Off };

void setLevel(Level level);
Level level();
// Also append to this file ("" stops it).
void setFile(const std::string& path);

void write(Level level, std::string_view area, std::string_view message);
inline void debug(std::string_view area, std::string_view m) { write(Level::Debug, area, m); }
inline void info(std::string_view area, std::string_view m) { write(Level::Info, area, m); }
inline void notice(std::string_view area, std::string_view m) { write(Level::Notice, area, m); }
inline void warning(std::string_view area, std::string_view m) { write(Level::Warning, area, m); }
inline void error(std::string_view area, std::string_view m) { write(Level::Error, area, m); }

} // namespace core::log
