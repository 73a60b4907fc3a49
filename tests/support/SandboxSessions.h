#pragma once
// The platform's sessions as the sandbox's own table holds them, read from its database file beside
// the running server (read-only): whether a session the phone opened or left is still open, and how
// many of an account are. A table that cannot be read fails the test that asked.

#include "Platform/Core/Encoding.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

namespace kestro::testing {

// Whether the session of this token is open on the platform whose data folder is `dataDir`.
inline bool sandboxSessionOpen(const std::filesystem::path& dataDir, const std::string& token)
{
    auto file = dataDir / "sandbox.sqlite";
    std::string digest = core::sha256Hex(token);
    sqlite3* db = nullptr;
    sqlite3_stmt* st = nullptr;
    long long ended = -1;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK
        && sqlite3_prepare_v2(db, "SELECT ended FROM sessions WHERE token = ?", -1, &st, nullptr) == SQLITE_OK
        && sqlite3_bind_text(st, 1, digest.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        ended = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    EXPECT_GE(ended, 0) << "no session of the token " << token << " in " << file;
    return ended == 0;
}

// The sessions of the account with this user number still open on that platform.
inline size_t sandboxOpenSessionsOf(const std::filesystem::path& dataDir, const std::string& user)
{
    auto file = dataDir / "sandbox.sqlite";
    sqlite3* db = nullptr;
    sqlite3_stmt* st = nullptr;
    long long count = -1;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK
        && sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM sessions s JOIN users u ON u.id = s.user_id WHERE s.ended = 0 AND u.user_code = ?",
               -1, &st, nullptr) == SQLITE_OK
        && sqlite3_bind_text(st, 1, user.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        count = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    EXPECT_GE(count, 0) << "the sessions table of " << file << " could not be read";
    return count < 0 ? 0 : static_cast<size_t>(count);
}

} // namespace kestro::testing
