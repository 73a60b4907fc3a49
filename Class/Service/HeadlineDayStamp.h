#pragma once
// The day ("yyyy-MM-dd") the campus headline was last shown, cached as {"time": day} under
// "kestro_today_top"; it outlives logout.

#include <optional>
#include <string>

namespace kestro {

inline constexpr const char* kHeadlineDayStampKey = "kestro_today_top";

class HeadlineDayStamp {
public:
    static std::optional<std::string> time();
    static bool setTime(const std::string& day);
};

} // namespace kestro
