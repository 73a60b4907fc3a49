#pragma once
// A small SQLite wrapper: one connection shared by the server's threads, every value bound as a
// parameter (never spliced into the statement text), rows returned as JSON objects.

#include "Platform/Core/Value.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct sqlite3;

namespace sandbox {

class Database {
public:
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens (creating) the file. A database that is thrown away afterwards (a test's) need not
    // survive a power cut and skips the disk syncs. Nothing on failure.
    static std::unique_ptr<Database> open(const std::filesystem::path& path, bool durable, std::string* error = nullptr);

    using Params = std::vector<core::Value>;

    // Runs statements without parameters (schema). Throws std::runtime_error on failure.
    void exec(const std::string& sql);
    // Rows of a query, each an object keyed by column name; text, integer, real and null values.
    std::vector<core::Value> query(const std::string& sql, const Params& params = {});
    // The first row, or nothing.
    std::optional<core::Value> queryOne(const std::string& sql, const Params& params = {});
    // Runs one statement; returns the number of rows it changed. Throws on failure.
    long long run(const std::string& sql, const Params& params = {});
    long long lastInsertId();

    // Runs fn inside one transaction while holding the connection; rolls back when fn throws.
    void transaction(const std::function<void()>& fn);

private:
    explicit Database(sqlite3* db);
    sqlite3* m_db;
    std::recursive_mutex m_mutex;
};

} // namespace sandbox
