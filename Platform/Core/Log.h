#pragma once
// One small logger. Never hand it passwords, session tokens or request envelopes.

#include <string>
#include <string_view>

namespace core::log {

enum class Level { Debug = 0, Info, Warning, Error, Off };

void setLevel(Level level);
Level level();
// Also append to this file ("" stops it).
void setFile(const std::string& path);

void write(Level level, std::string_view area, std::string_view message);
inline void debug(std::string_view area, std::string_view m) { write(Level::Debug, area, m); }
inline void info(std::string_view area, std::string_view m) { write(Level::Info, area, m); }
inline void warning(std::string_view area, std::string_view m) { write(Level::Warning, area, m); }
inline void error(std::string_view area, std::string_view m) { write(Level::Error, area, m); }

} // namespace core::log
