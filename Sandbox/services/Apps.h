#pragma once
// The apps tab's functions of the campus host: the account's apps and the banner, college websites,
// announcements with their recipient classes, the daily headline, the classes a user may address,
// and the freshman admission checklist with the personal data the freshman gave.

#include "Platform/Core/Value.h"
#include "Sandbox/base/Database.h"
#include "Sandbox/base/SchoolClock.h"
#include "Sandbox/hub/Service.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sandbox {

// Addresses the replies point at: pages of the fixed web site and stored pictures.
struct AppsSite {
    std::string webSiteUrl; // "http://host:port/campus"
    std::string pictureBaseUrl; // "http://host:port/pic/"
};

// Creates the tables of these functions, and seeds them once when they are empty.
void prepareApps(Database& db, SchoolClock& clock);

// Runs one of these functions; nothing when `name` is not one of them.
std::optional<core::Value> callApps(Database& db, SchoolClock& clock, const AppsSite& site, std::string_view name,
    const Params& param, const Session* session);

// Names of the functions implemented here.
std::vector<std::string> appsFunctions();

} // namespace sandbox
