// The sandbox's database under several threads: background work lets the writes waiting for the
// writer go first, and the log is copied into the file and begun again by the database's own keeper
// while the database stays open.

#include "Sandbox/base/Database.h"
#include "support/TestSupport.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace kestro::testing {
namespace {

// Polls `pred` until it holds or a generous limit has passed.
bool eventuallyInDatabase(const std::function<bool()>& pred)
{
    for (auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30); !pred();) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::vector<std::string> whoWrote(sandbox::Database& db)
{
    std::vector<std::string> out;
    for (const auto& row : db.query("SELECT who FROM log ORDER BY n"))
        out.push_back(core::textAt(row, "who"));
    return out;
}

// A request's write that is waiting when a long job takes the writer again goes first: the job's
// batches do not take turn after turn while it waits. The writes are ordered by the table's rows.
TEST(SandboxDatabase, WritesWaitingWhenBackgroundWorkAsksForTheWriterAgainGoFirst)
{
    TempDir dir;
    auto db = sandbox::Database::open(dir.path() / "turns.sqlite", false);
    ASSERT_TRUE(db);
    db->exec("CREATE TABLE log (n INTEGER PRIMARY KEY, who TEXT)");
    std::atomic<bool> holding { false };
    std::atomic<bool> release { false };
    std::thread job([&] {
        sandbox::Database::BackgroundWork background;
        for (int batch = 0; batch < 4; ++batch)
            db->transaction([&] {
                db->run("INSERT INTO log (who) VALUES ('job')");
                if (batch == 0) {
                    holding = true;
                    eventuallyInDatabase([&] { return release.load(); });
                }
            });
    });
    // Two requests' writes wait while the job's first batch holds the writer.
    bool held = eventuallyInDatabase([&] { return holding.load(); });
    std::vector<std::thread> requests;
    for (int i = 0; i < 2; ++i)
        requests.emplace_back([&] { db->run("INSERT INTO log (who) VALUES ('request')"); });
    bool waiting = held && eventuallyInDatabase([&] { return db->writersWaiting() == 2; });
    release = true;
    job.join();
    for (auto& t : requests)
        t.join();
    ASSERT_TRUE(waiting) << "the requests' writes never waited for the writer";
    EXPECT_EQ(whoWrote(*db), (std::vector<std::string> { "job", "request", "request", "job", "job", "job" }));
}

// The number the log's header carries of the times it began again from its start (0 without a log).
uint32_t logGeneration(const std::filesystem::path& database)
{
    std::ifstream wal(database.string() + "-wal", std::ios::binary);
    unsigned char header[16] = {};
    if (!wal.read(reinterpret_cast<char*>(header), sizeof header))
        return 0;
    return static_cast<uint32_t>(header[12]) << 24 | static_cast<uint32_t>(header[13]) << 16 | static_cast<uint32_t>(header[14]) << 8
        | header[15];
}

// No commit copies the log into the database file; the keeper does, and a log grown long begins
// again once writes pause, without the database being closed: it does not grow for as long as the
// database is written to.
TEST(SandboxDatabase, TheLogIsCopiedIntoTheFileAndBeginsAgainWhileTheDatabaseIsOpen)
{
    TempDir dir;
    const auto file = dir.path() / "log.sqlite";
    auto db = sandbox::Database::open(file, false);
    ASSERT_TRUE(db);
    db->exec("CREATE TABLE t (n INTEGER PRIMARY KEY, data BLOB)");
    // Some 24 MB, a page a row, in transactions of a hundred rows.
    const int rows = 6000;
    auto writeRows = [&] {
        for (int done = 0; done < rows; done += 100)
            db->run("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 100) "
                    "INSERT INTO t (data) SELECT zeroblob(4000) FROM c");
    };
    writeRows();
    const uint32_t generation = logGeneration(file);
    const auto grown = std::filesystem::file_size(file.string() + "-wal");
    // Small writes now and then, as requests make them: the next one after the log was copied
    // whole writes it from its start.
    int small = 0;
    EXPECT_TRUE(eventuallyInDatabase([&] {
        db->run("INSERT INTO t (data) VALUES (zeroblob(10))");
        ++small;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return logGeneration(file) != generation;
    })) << "the log never began again";
    EXPECT_GE(std::filesystem::file_size(file), static_cast<uintmax_t>(rows) * 4000) << "the rows were not copied into the file";
    // As many rows again go where the first ones went in the log, not after them: one run's rows take
    // some 25 MB of log, both runs' together over 49 MB. (The first run's log may itself have begun
    // again at a pause between its transactions, so it is no measure of one run's.)
    writeRows();
    EXPECT_LE(std::filesystem::file_size(file.string() + "-wal"), static_cast<uintmax_t>(rows) * (4096 + 24) * 3 / 2)
        << "the first run left " << grown << " bytes of log";
    EXPECT_EQ(core::intAt(db->queryOne("SELECT COUNT(*) AS n FROM t").value(), "n"), 2 * rows + small);
    db.reset();
    auto again = sandbox::Database::open(file, false);
    ASSERT_TRUE(again);
    EXPECT_EQ(core::intAt(again->queryOne("SELECT COUNT(*) AS n FROM t").value(), "n"), 2 * rows + small);
}

} // namespace
} // namespace kestro::testing
