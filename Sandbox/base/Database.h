#pragma once
// A small SQLite wrapper shared by the server's threads: every value bound as a parameter (never
// spliced into the statement text), rows returned as JSON objects.
//
// The database runs in WAL mode with one writer connection (guarded by a mutex, used for run(),
// exec() and everything inside transaction()) and a pool of reader connections, so that reads from
// several workers run side by side instead of queueing behind one lock. Each connection keeps its
// prepared statements. A query made inside a transaction uses the writer, so it sees that
// transaction's own changes.
//
// No commit copies the log (the WAL) into the database file: a thread of the database's own does,
// beside the writer on a connection of its own, each time the log has grown by some thousand pages.
// A commit that copied held the writer, and every write waiting for it, for as long as the copy
// and its syncs took: hundreds of milliseconds once a long job had grown the log. While writes go
// on the log is never copied whole, and so never begins again from its start; once it is long the
// keeper has background work hold off for a moment, copies the rest and, if nothing was written
// meanwhile, takes the writer just long enough to have the log begin again.

#include "Platform/Core/Value.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct sqlite3;

namespace sandbox {

class Database {
public:
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens (creating) the file, readable and writable by its owner only. A database that is thrown
    // away afterwards (a test's) need not survive a power cut and skips the disk syncs. Nothing on
    // failure.
    static std::unique_ptr<Database> open(const std::filesystem::path& path, bool durable, std::string* error = nullptr);
    // Whether open() could take what stands at `path` now, looked at and read only (nothing is made,
    // changed or locked, not even a journal): nothing there, or a file of its own, not a link, that
    // the user may write and that is no other kind of file than SQLite's, with nothing but files at
    // the names beside it. Otherwise false, with why in `error`.
    static bool canOpen(const std::filesystem::path& path, std::string* error = nullptr);
    // From here on the writer's commits survive a power cut, as if opened durable: for a new
    // database that was filled without syncing (a power cut would only have left it empty again).
    void makeDurable();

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

    // Runs fn inside one transaction while holding the writer; rolls back when fn throws. A
    // transaction begun inside another one joins it.
    void transaction(const std::function<void()>& fn);
    // Marks the calling thread's writes as background work while it lasts (a long job on a thread of
    // its own): each time the thread takes the writer anew, every write already waiting for it when
    // it asks has the writer first, so a request's write never queues behind write after write of
    // the job. A lock handed back is otherwise taken again at once by the thread that let it go,
    // before a waiter wakes. Writes that begin to wait later do not hold the job up.
    class BackgroundWork {
    public:
        BackgroundWork();
        ~BackgroundWork();
        BackgroundWork(const BackgroundWork&) = delete;
        BackgroundWork& operator=(const BackgroundWork&) = delete;
    };
    // Threads waiting to take the writer now (not counting one that holds it): for watching the
    // queue, e.g. a test that needs a write to be waiting before it goes on.
    int writersWaiting() const { return m_writersWaiting.load(); }

    // Counts the writer's uses that have ended (a statement run, a transaction committed or rolled
    // back). Equal counts before and after a look mean nothing was written in between, so a caller
    // that found nothing need not look again until the count moves.
    uint64_t writes() const { return m_writes.load(std::memory_order_acquire); }

    // Names of a table's columns (for adding columns to databases made by an earlier version).
    std::vector<std::string> columns(const std::string& table);

    // Makes a deterministic function of `arguments` values available to the statements the writer
    // runs (schema, seeding, every write), so that many rows can be made by one statement instead of
    // one statement each. It receives text, integer, real and null values and answers one of them.
    using Function = std::function<core::Value(const Params& arguments)>;
    void defineFunction(const std::string& name, int arguments, Function fn);
    // The same for a function of one text that answers a text, without the values in between: for
    // one called on each of a few hundred thousand rows.
    using TextFunction = std::function<std::string(std::string_view text)>;
    void defineTextFunction(const std::string& name, TextFunction fn);

    // Ends the calling thread's snapshot, if it holds one: its next query sees what other threads have
    // committed since (for a thread that waited inside a scope for another thread's writes).
    void endThreadSnapshot();
    // Ends the calling thread's snapshot if it may have been taken before the write that writes()
    // counted as `written` was visible: a thread that learns of another's commit some other way (a
    // shared set in memory) then reads what that commit wrote.
    void endThreadSnapshotOlderThan(uint64_t written);

    struct Connection;

    // Holds one reader for the calling thread while it lasts: the queries the thread makes meanwhile
    // share one read transaction, one snapshot of the data, instead of beginning and ending one each
    // (which every reader of the file does under one lock). A write made on the thread ends the
    // snapshot, so a query after it sees what was written. A scope inside another for the same
    // database changes nothing. For work that ends soon, such as one request: a thread that waits
    // inside a scope for another thread's writes would never see them.
    class ReadScope {
    public:
        explicit ReadScope(Database& db);
        ~ReadScope();
        ReadScope(const ReadScope&) = delete;
        ReadScope& operator=(const ReadScope&) = delete;

    private:
        friend class Database;
        Connection& reader();
        void endSnapshot();

        Database& m_db;
        ReadScope* m_outer;
        bool m_active;
        // writes() when the open snapshot began: it holds at least the writes counted up to there.
        uint64_t m_snapshotWrites = 0;
        std::unique_ptr<Connection> m_reader;
    };

private:
    Database(std::filesystem::path path, bool durable);
    bool writerIsMine() const;
    // The calling thread's scope for this database, if any.
    ReadScope* scopeOfThread();
    std::unique_ptr<Connection> takeReader();
    void returnReader(std::unique_ptr<Connection> reader);

    std::filesystem::path m_path;
    std::atomic<bool> m_durable;
    std::unique_ptr<Connection> m_writer;
    std::recursive_mutex m_writeMutex;
    std::atomic<std::thread::id> m_writerOwner {};
    int m_transactionDepth = 0;
    // Threads waiting to take the writer (not counting one that holds it already), and how many
    // times a thread has taken it after waiting.
    std::atomic<int> m_writersWaiting { 0 };
    std::atomic<uint64_t> m_writerTurns { 0 };
    class WriterLock;

    // The log's keeper (see the top), on a thread of its own.
    static int logGrew(void* self, sqlite3*, const char*, int pages);
    void keepLog();
    void copyLog();
    // A passive copy on the keeper's connection: the pages in the log and how many of them are in
    // the file now. False when it could not be made.
    bool copyLogAside(int& log, int& copied);
    std::mutex m_logMutex;
    std::condition_variable m_logWake;
    bool m_logAsked = false;
    bool m_logStopping = false;
    // Set while the keeper waits for a moment without writes, to have the log begin again:
    // background work holds off meanwhile.
    std::atomic<bool> m_logQuiet { false };
    // Pages in the log after the last commit, and those of them the last copy found in the file.
    std::atomic<int> m_logPages { 0 };
    std::atomic<int> m_logCopied { 0 };
    std::unique_ptr<Connection> m_checkpointer;
    bool m_checkpointerDurable = false;
    std::chrono::steady_clock::time_point m_checkpointerWaiting;
    std::thread m_logKeeper;
    std::atomic<uint64_t> m_writes { 0 };
    std::mutex m_readersMutex;
    std::vector<std::unique_ptr<Connection>> m_readers;
    std::vector<std::unique_ptr<Function>> m_functions;
    std::vector<std::unique_ptr<TextFunction>> m_textFunctions;
};

} // namespace sandbox
