// The default zone's name as it was last named, kept apart from the date library: the simulated phone
// names its zone when it is created, and a program that never formats a date (one that only makes
// requests) then neither loads nor starts the date library.

#include "Platform/Core/Dates.h"

#include <mutex>
#include <utility>

namespace core {

namespace {
std::mutex g_namedZoneMutex;
std::optional<std::string> g_namedZone;
} // namespace

void TimeZone::nameDefaultZone(std::string identifier)
{
    std::lock_guard lock(g_namedZoneMutex);
    g_namedZone = std::move(identifier);
}

std::optional<std::string> TimeZone::takeNamedDefaultZone()
{
    std::lock_guard lock(g_namedZoneMutex);
    return std::exchange(g_namedZone, std::nullopt);
}

} // namespace core
