#pragma once
// The community functions of the campus host: topic columns, topics page by page, a topic with its
// comments, likes, publishing, deleting one's own topics and comments, and reports.

#include "Platform/Core/Value.h"
#include "Sandbox/base/Database.h"
#include "Sandbox/base/SchoolClock.h"
#include "Sandbox/hub/Service.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sandbox {

// Creates the community tables and, once, seeds the columns, topics (some with pictures), comments and
// likes of several students.
void prepareCommunity(Database& db, SchoolClock& clock);

// The PNG bytes of a seeded topic picture by its file name ("community-lake.png"), drawn on each call;
// nothing for any other name.
std::optional<std::string> seedPicture(std::string_view name);

// Runs a community function; nothing when `name` is not one of them. `pictureBaseUrl` is where the
// seeded pictures are served ("http://host:port/pic/").
std::optional<core::Value> callCommunity(Database& db, SchoolClock& clock, const std::string& pictureBaseUrl,
    std::string_view name, const Params& param, const Session* session);

// Names of the community functions implemented.
std::vector<std::string> communityFunctions();

// Topics on one page of every topic list.
constexpr int kCommunityPageSize = 10;
// Comments on one page of a topic's comments.
constexpr int kCommentPageSize = 20;

} // namespace sandbox
