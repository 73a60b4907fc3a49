#pragma once
// What the sandbox's own tables hold about sessions and password tries, read beside the running
// sandbox: what a test checks the platform now holds after a phone's requests.

#include "Platform/Core/Encoding.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kestro::testing {

// The first column of the query's first row as a number (-1 when nothing could be read).
inline long long sandboxNumber(const std::filesystem::path& dataDirectory, const char* sql, const std::vector<std::string>& args)
{
    auto file = dataDirectory / "sandbox.sqlite";
    sqlite3* db = nullptr;
    sqlite3_stmt* st = nullptr;
    long long found = -1;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK
        && sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK) {
        bool bound = true;
        for (size_t i = 0; i < args.size(); ++i)
            bound = bound && sqlite3_bind_text(st, int(i + 1), args[i].c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK;
        if (bound && sqlite3_step(st) == SQLITE_ROW)
            found = sqlite3_column_int64(st, 0);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return found;
}

// Runs a statement on the sandbox's tables beside the running sandbox: a test's way to put the
// platform in a state no function reaches (no headline at all yet). False when it could not be run.
inline bool sandboxRun(const std::filesystem::path& dataDirectory, const char* sql)
{
    auto file = dataDirectory / "sandbox.sqlite";
    sqlite3* db = nullptr;
    bool ran = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK
        && sqlite3_busy_timeout(db, 10000) == SQLITE_OK && sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ran;
}

// Whether the session of this token is open on the platform (a test failure when it has none).
inline bool sandboxSessionOpen(const std::filesystem::path& dataDirectory, const std::string& token)
{
    long long ended = sandboxNumber(dataDirectory, "SELECT ended FROM sessions WHERE token = ?", { core::sha256Hex(token) });
    EXPECT_GE(ended, 0) << "the platform has no session of the token " << token;
    return ended == 0;
}

// The platform's open sessions of an account.
inline size_t sandboxOpenSessionsOf(const std::filesystem::path& dataDirectory, const std::string& user)
{
    long long count = sandboxNumber(dataDirectory,
        "SELECT COUNT(*) FROM sessions s JOIN users u ON u.id = s.user_id WHERE s.ended = 0 AND u.user_code = ?", { user });
    EXPECT_GE(count, 0) << "the sessions table could not be read";
    return count < 0 ? 0 : static_cast<size_t>(count);
}

// Whether the platform counts any wrong password now, of any account, phone or place: a test's own
// sandbox counts none until a wrong password reaches it.
inline long long sandboxWrongTries(const std::filesystem::path& dataDirectory)
{
    return sandboxNumber(dataDirectory, "SELECT COALESCE(SUM(wrong), 0) FROM password_tries", {});
}

} // namespace kestro::testing
