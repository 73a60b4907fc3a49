// The sandbox's database under several threads: background work lets the writes waiting for the
// writer go first.

#include "Sandbox/Database.h"
#include "support/TestSupport.h"

#include <atomic>
#include <chrono>
#include <cstdint>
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

} // namespace
} // namespace kestro::testing
