#include "Sandbox/Relay.h"

#include "Platform/Core/Encoding.h"
#include "Platform/Core/Files.h"
#include "Platform/Core/Log.h"
#include "Platform/Services/IM/Sending.h"
#include "Platform/Services/IM/Wire.h"
#include "Sandbox/Database.h"
#include "Sandbox/Pictures.h"
#include "Sandbox/Service.h"
#include "Sandbox/ServiceMessage.h"
#include "Platform/Core/Clock.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <semaphore.h>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

namespace sandbox {

namespace {

constexpr int kMaxWait = 25;
// Long polls one session may hold open at once; a further one is answered at once. Every open poll
// holds a worker of the server, so one account must not take them all.
constexpr int kMaxPollsPerSession = 2;
// What may wait for one account, files included, and one sender's share of it: a one-to-one sender
// whose message does not fit is told so instead of the message being dropped later, and one sender
// cannot fill the queue for the others. The platform's own messages are kept whatever waits.
constexpr long long kMaxWaitingItems = 1000;
constexpr long long kMaxWaitingBytes = 64 * 1024 * 1024;
constexpr long long kMaxWaitingItemsPerSender = 200;
constexpr long long kMaxWaitingBytesPerSender = 16 * 1024 * 1024;
// What a session keeps of its events in memory; past it, they are read back from the database as the
// client takes the ones before.
constexpr size_t kMaxSessionEvents = 500;
constexpr size_t kMaxSessionBytes = 4 * 1024 * 1024;
// How many of them are read back at a time.
constexpr long long kRefillRows = 64;
// How far ahead the numbers of events are reserved at a time.
constexpr long long kSeqReservation = 1000;
// What an event's number adds to it, at most, and what a message's event adds to the message.
constexpr size_t kSeqBytes = 28;
constexpr size_t kEventEnvelopeBytes = 32;
// One reply carries at most this many items and, past its first item, this many bytes of them (the
// client refuses replies above 4 MB).
constexpr long long kMaxBatch = 200;
constexpr size_t kReplyBudget = 1024 * 1024;
// Accepted messages are remembered (without texts or ext) for resends and read receipts: this long
// and this many at most.
constexpr double kAcceptedLifetime = 7 * 24 * 3600;
constexpr size_t kMaxAccepted = 20000;
// A file stays while an item that waits names it and this long after it was stored or last taken,
// so that a receiver can still fetch it from the chat; files are looked over at most this often.
constexpr double kFileLifetime = 7 * 24 * 3600;
constexpr double kFileSweepInterval = 3600;
// What one sender's files, and all files, may take at the relay: a file counts from when it is stored
// until it goes, however many of its receivers have taken its message.
constexpr long long kMaxStoredBytesPerSender = 64 * 1024 * 1024;
constexpr long long kMaxStoredBytes = 1024 * 1024 * 1024;
// A session ended by a login on another device answers so (rather than "not logged in") for as long as
// the platform session it was opened with could have lasted, across restarts too.
constexpr double kReplacedLifetime = 30 * 24 * 3600;
// Senders whose names the app fixes itself; no message may name them otherwise.
const char* const kSystemSenders[] = { "02004", "03004" };

bool isSystemSender(const std::string& name)
{
    return std::find(std::begin(kSystemSenders), std::end(kSystemSenders), name) != std::end(kSystemSenders);
}

// Every event for an account is a row of relay_waiting, numbered by `seq`, written before the
// operation that made it is answered. The rows up to a session's `start_seq` waited while the account
// was away (the `waiting` operation hands them out); those after it are the session's own events
// (`events`). `transient` rows (chat-room events and messages) are for the open session only. A row is
// one entry of one tree, so that keeping a message writes as little as it can; the numbers are handed
// out by the relay, which notes in relay_meta how far it may have gone, so that none is used twice.
constexpr const char* kWaitingTable = R"(
CREATE TABLE IF NOT EXISTS relay_waiting (account TEXT NOT NULL, seq INTEGER NOT NULL, event TEXT NOT NULL, bytes INTEGER NOT NULL,
    sender TEXT NOT NULL DEFAULT '', files TEXT, transient INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (account, seq)) WITHOUT ROWID;
)";
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS relay_accounts (account TEXT PRIMARY KEY, device_token TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS relay_meta (name TEXT PRIMARY KEY, value INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS relay_buddies (account TEXT NOT NULL, buddy TEXT NOT NULL, PRIMARY KEY (account, buddy));
CREATE TABLE IF NOT EXISTS relay_blocked (account TEXT NOT NULL, other TEXT NOT NULL, PRIMARY KEY (account, other));
CREATE TABLE IF NOT EXISTS relay_requests (sender TEXT NOT NULL, receiver TEXT NOT NULL, PRIMARY KEY (sender, receiver));
CREATE TABLE IF NOT EXISTS relay_files (name TEXT PRIMARY KEY, readers TEXT NOT NULL, bytes INTEGER NOT NULL DEFAULT 0,
    expires REAL NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS relay_sessions (digest TEXT PRIMARY KEY, account TEXT NOT NULL, platform TEXT NOT NULL,
    device TEXT NOT NULL, next_seq INTEGER NOT NULL, is_current INTEGER NOT NULL, events TEXT NOT NULL,
    start_seq INTEGER NOT NULL DEFAULT -1);
CREATE TABLE IF NOT EXISTS relay_accepted (n INTEGER PRIMARY KEY, id TEXT UNIQUE NOT NULL, message TEXT NOT NULL,
    accepted REAL NOT NULL);
DROP INDEX IF EXISTS relay_accepted_time;
CREATE TABLE IF NOT EXISTS relay_replaced (digest TEXT PRIMARY KEY, replaced REAL NOT NULL);
)";
// Made once the columns they name exist (a database of an earlier version gets them first).
constexpr const char* kIndexes = R"(
CREATE INDEX IF NOT EXISTS relay_waiting_files ON relay_waiting (files) WHERE files IS NOT NULL;
CREATE INDEX IF NOT EXISTS relay_files_sender ON relay_files (sender);
)";

core::Value fail(int code, const std::string& info)
{
    return core::Value { { "error", { { "code", code }, { "info", info } } } };
}

core::Value ok(core::Value v = core::Value::object())
{
    return v;
}

bool isFileName(const std::string& s)
{
    return s.size() == 32 && std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::vector<std::string> column(const std::vector<core::Value>& rows, const char* name)
{
    std::vector<std::string> out;
    for (const auto& row : rows)
        out.push_back(core::textAt(row, name));
    return out;
}

// The files a message names, each once.
std::vector<std::string> filesOf(const im::Message& m)
{
    std::vector<std::string> out;
    auto add = [&](const std::string& path) {
        if (!path.empty() && std::find(out.begin(), out.end(), path) == out.end())
            out.push_back(path);
    };
    for (const auto& b : m.bodies) {
        add(b.remotePath);
        add(b.thumbnailRemotePath);
    }
    return out;
}

// Who an event came from, for the share of the receiver's queue it takes.
std::string senderOf(const core::Value& event)
{
    std::string type = core::textAt(event, "type");
    if (type == "message")
        return core::textAt(core::member(event, "message") ? *core::member(event, "message") : core::Value(), "from");
    if (type == "ack")
        return core::textAt(core::member(event, "ack") ? *core::member(event, "ack") : core::Value(), "from");
    if (type == "buddy")
        return core::textAt(core::member(event, "event") ? *core::member(event, "event") : core::Value(), "from");
    return core::textAt(event, "username");
}

double clockNow()
{
    return core::Clock::current().now().seconds;
}

} // namespace

struct Relay::Impl {
    Database& db;
    Service& service;
    std::filesystem::path filesDir;

    // An event in a session's memory. A message's event keeps the message itself: its JSON for the
    // answer is made by the poll that carries it, without the lock. Other events keep their JSON
    // without the seq.
    struct Event {
        long long seq = 0;
        core::Value value;
        size_t bytes = 0; // as it travels, seq included
        std::shared_ptr<const im::Message> message = nullptr;
        std::string sender;
        // What it counts in the account's queue (its row and the files it names); 0 for a transient one.
        long long queued = 0;
        bool namesFiles = false;
    };
    // The event as it travels; without its seq for keeping it in the database.
    static core::Value eventValue(const Event& e, bool withSeq = true)
    {
        core::Value v = e.message ? core::Value { { "type", "message" }, { "message", im::wire::fromMessage(*e.message) } } : e.value;
        if (withSeq)
            v["seq"] = e.seq;
        return v;
    }
    // Sessions are kept by the SHA-256 of their token; the platform session they were opened with
    // likewise.
    struct Session {
        std::string username;
        std::string platformDigest;
        // The platform session as last found live; it is asked again once a session ended anywhere.
        std::optional<Service::Lease> lease;
        std::string device;
        // The account's rows up to here waited before the session opened; the later ones are its events.
        long long startSeq = 0;
        // The client has its events up to here; their rows go with the relay's next write (a crash
        // before it hands them out again, and the client knows them).
        long long acked = 0;
        // The first of the events not acknowledged, as far as memory holds them.
        std::deque<Event> events;
        size_t bytes = 0;
        // Events past those in memory wait in the database only.
        bool behind = false;
    };
    struct Room {
        std::string subject;
        std::set<std::string> occupants;
    };
    // What waits for an account, in all and by sender (transient rows apart).
    struct Load {
        long long items = 0;
        long long bytes = 0;
    };
    struct AccountLoad {
        Load all;
        std::map<std::string, Load> bySender;
    };
    // How an event is kept: within the sender's share and the account's queue, whatever waits (the
    // platform's own messages), or for the open session only.
    enum class Keep { WithinShare, Always, Transient };
    // What an operation wrote, made visible once its transaction has committed.
    struct Staged {
        struct Row {
            std::string account;
            Event event;
            std::string text;
            std::string files; // JSON list of the file names, "" for none
            bool transient = false;
            bool toSession = false;
        };
        std::vector<Row> rows;
        // Accepted messages as remembered: their ids and wire texts.
        std::vector<std::pair<std::string, std::string>> accepted;
        // Files written for the operation.
        struct File {
            std::string name;
            std::string readers; // JSON list of who may fetch it
            long long size = 0;
            std::string sender;
            // JSON list of the receivers still to take it, one entry for each time the message names it
            // (a picture is its own thumbnail: fetched as that, then whole); "" while not known.
            std::string untaken;
        };
        std::vector<File> files;
    };

    mutable std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
    // Long polls waiting, by session.
    std::map<std::string, int> polls;
    std::map<std::string, Session> sessions;          // by token digest
    std::map<std::string, std::string> current;       // account -> its session's digest
    std::map<std::string, double> replaced;           // digests of sessions ended by a login on another device, and when
    std::set<std::string> serviceAccounts;
    // Platform accounts seen to exist: the platform never removes or renames one, so a receiver is
    // looked up in the database once rather than with every message. Unknown names are not kept.
    std::set<std::string> knownAccounts;
    std::map<std::string, Room> rooms;
    std::map<std::string, std::set<std::string>> bans;
    // Block lists as read from the database, by the account that blocks; written through.
    std::map<std::string, std::set<std::string>> blockedBy;
    std::vector<std::string> forbidden;
    // What waits for each account, as counted from the database once and followed since.
    std::map<std::string, AccountLoad> loads;
    Staged staged;
    // Sends are written together: each stages its work under the lock and queues it; the first that
    // finds nobody writing writes everything queued in one transaction, without the lock (so that
    // others stage meanwhile). What was queued during that write is written by the relay's writer
    // thread, batch after batch until nothing is, so that the send that began is not kept waiting for
    // others' writes. A send is answered as soon as the transaction that holds it is committed, woken
    // by the thread that wrote it. The write's work (its events handed to the open sessions) is
    // applied under the lock, in the order of writing, by whoever takes the lock first after it and
    // before it looks at a session, or else by the writer thread: so whatever a client asks after its
    // send was answered finds the send's work applied.
    struct Pending {
        Staged work;
        // Why the work was not written. Kept as text: the send's thread throws it anew, so that no
        // exception is shared between the threads that write, apply and answer.
        std::optional<std::string> error;
        // `ready` is released when the work is written, or failed to be.
        // A waiter sleeps at once and a release wakes just it: the thread that answers a batch's
        // sends is better left the core than shared with waiters spinning for theirs.
        struct Ready {
            sem_t sem;
            Ready() { sem_init(&sem, 0, 0); }
            ~Ready() { sem_destroy(&sem); }
            Ready(const Ready&) = delete;
            Ready& operator=(const Ready&) = delete;
            void acquire()
            {
                while (sem_wait(&sem) != 0) {
                }
            }
            void release() { sem_post(&sem); }
        } ready;
    };
    // The rows of events a client acknowledged, which the next write removes.
    struct AckRemoval {
        std::string account;
        long long from = 0, to = 0;
        bool namesFiles = false;
    };
    struct Write {
        std::vector<std::shared_ptr<Pending>> batch; // each with its error, if it was not written
        std::vector<AckRemoval> acks;
        bool acksWritten = false;
    };
    // Guards the queue, the acknowledgements, who writes and the writes not applied yet; taken after
    // the lock (never the other way round) or alone.
    std::mutex queueMutex;
    std::condition_variable writerIdle;
    std::deque<std::shared_ptr<Pending>> queue;
    std::vector<AckRemoval> acks;
    // A send writes the queue, or is to as soon as it wakes. Only that writer touches nextSeq and
    // reservedSeq, so every other use waits until nobody writes (flushLocked).
    bool leading = false;
    std::deque<Write> written;
    // Writes on for a send that started writing, once its own work is written and more is queued,
    // so that no send waits for other sends' writes after its own; it writes until the queue is empty.
    std::thread writer;
    std::condition_variable writerWanted;
    // The writer waits to be called, or for writes whose writers could not apply them (it may only
    // be called while it waits: it takes the lock to apply, and must not be counted on to write
    // meanwhile).
    bool writerWaits = false;
    bool writerCalled = false;
    bool writerStops = false;
    double nextFileSweep = 0;
    long long maxStoredBytesPerSender = kMaxStoredBytesPerSender;
    long long maxStoredBytes = kMaxStoredBytes;
    // Files every receiver has taken, which go once no waiting item names them.
    std::set<std::string> takenFiles;
    // The next event's number, and the first that relay_meta does not yet say may be in use.
    long long nextSeq = 1;
    long long reservedSeq = 0;

    Impl(Database& d, Service& s, std::filesystem::path dir)
        : db(d)
        , service(s)
        , filesDir(std::move(dir))
    {
        db.exec(kSchema);
        upgradeLocked();
        db.exec(kIndexes);
        // Numbers up to the reservation may have been handed out (and their rows acknowledged since).
        auto reserved = db.queryOne("SELECT value FROM relay_meta WHERE name = 'reserved_seq'");
        reservedSeq = reserved ? core::intAt(*reserved, "value") : 0;
        auto used = db.queryOne("SELECT COALESCE(MAX(seq), 0) AS n FROM relay_waiting");
        nextSeq = std::max({ reservedSeq, core::intAt(used.value_or(core::Value()), "n") + 1, 1LL });
        writer = std::thread([this] { writeOnWhenCalled(); });
    }
    ~Impl()
    {
        {
            std::lock_guard q(queueMutex);
            writerStops = true;
        }
        writerWanted.notify_all();
        writer.join();
    }
    void writeOnWhenCalled()
    {
        std::unique_lock q(queueMutex);
        while (true) {
            writerWaits = true;
            writerWanted.wait(q, [&] { return writerCalled || writerStops || !written.empty(); });
            writerWaits = false;
            if (!writerCalled && written.empty())
                return;
            bool write = writerCalled;
            writerCalled = false;
            q.unlock();
            try {
                if (write)
                    writeQueue(true);
                // Nothing written stays unapplied once it stops.
                applyWritten();
            } catch (const std::exception& e) {
                core::log::error("relay", std::string("writing queued sends failed: ") + e.what());
            }
            q.lock();
        }
    }
    // A number for a row written in the current transaction; every so many, the reservation moves on
    // in the same transaction.
    long long allocateSeqLocked()
    {
        long long seq = nextSeq++;
        if (seq >= reservedSeq) {
            reservedSeq = seq + kSeqReservation;
            db.run("INSERT OR REPLACE INTO relay_meta (name, value) VALUES ('reserved_seq', ?)", { reservedSeq });
        }
        return seq;
    }

    // A database of an earlier version: the columns this one adds, filled from what the rows hold.
    void upgradeLocked()
    {
        auto has = [&](const char* table, const char* name) {
            auto columns = db.columns(table);
            return std::find(columns.begin(), columns.end(), name) != columns.end();
        };
        auto waitingTable = db.queryOne("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'relay_waiting'");
        if (!waitingTable) {
            db.exec(kWaitingTable);
        } else if (core::textAt(*waitingTable, "sql").find("WITHOUT ROWID") == std::string::npos) {
            // A table of an earlier version, which numbered its rows itself (and may lack sender, files
            // and transient): the rows move over, and no number it used is used again.
            db.transaction([&] {
                bool described = has("relay_waiting", "files");
                long long last = 0;
                if (db.queryOne("SELECT 1 AS x FROM sqlite_master WHERE name = 'sqlite_sequence'"))
                    if (auto used = db.queryOne("SELECT seq FROM sqlite_sequence WHERE name = 'relay_waiting'"))
                        last = core::intAt(*used, "seq");
                db.exec("ALTER TABLE relay_waiting RENAME TO relay_waiting_earlier;");
                db.exec(kWaitingTable);
                for (const auto& row : db.query(described ? "SELECT seq, account, event, bytes, sender, files, transient FROM relay_waiting_earlier"
                                                          : "SELECT seq, account, event, bytes FROM relay_waiting_earlier")) {
                    core::Value sender = core::textAt(row, "sender"), files = core::member(row, "files") ? row["files"] : core::Value();
                    if (!described) {
                        auto event = core::parseJson(core::textAt(row, "event")).value_or(core::Value());
                        auto names = core::textAt(event, "type") == "message" ? filesOf(im::wire::toMessage(event["message"]))
                                                                              : std::vector<std::string>();
                        sender = senderOf(event);
                        files = names.empty() ? core::Value() : core::Value(core::Value(names).dump());
                    }
                    db.run("INSERT INTO relay_waiting (account, seq, event, bytes, sender, files, transient) VALUES (?, ?, ?, ?, ?, ?, ?)",
                        { core::textAt(row, "account"), core::intAt(row, "seq"), core::textAt(row, "event"), core::intAt(row, "bytes"), sender,
                            files, core::intAt(row, "transient") });
                    last = std::max(last, core::intAt(row, "seq"));
                }
                db.exec("DROP TABLE relay_waiting_earlier;");
                auto reserved = db.queryOne("SELECT value FROM relay_meta WHERE name = 'reserved_seq'");
                db.run("INSERT OR REPLACE INTO relay_meta (name, value) VALUES ('reserved_seq', ?)",
                    { std::max(last + 1, reserved ? core::intAt(*reserved, "value") : 0) });
            });
        }
        if (!has("relay_files", "expires")) {
            db.transaction([&] {
                db.exec("ALTER TABLE relay_files ADD COLUMN bytes INTEGER NOT NULL DEFAULT 0;"
                        "ALTER TABLE relay_files ADD COLUMN expires REAL NOT NULL DEFAULT 0;");
                for (const auto& row : db.query("SELECT name FROM relay_files")) {
                    std::error_code ec;
                    auto size = std::filesystem::file_size(filesDir / core::textAt(row, "name"), ec);
                    db.run("UPDATE relay_files SET bytes = ?, expires = ? WHERE name = ?",
                        { ec ? 0LL : static_cast<long long>(size), clockNow() + kFileLifetime, core::textAt(row, "name") });
                }
            });
        }
        // Who stored a file (for what one sender may keep at the relay) and who is still to take it.
        if (!has("relay_files", "sender"))
            db.exec("ALTER TABLE relay_files ADD COLUMN sender TEXT NOT NULL DEFAULT '';"
                    "ALTER TABLE relay_files ADD COLUMN untaken TEXT;");
        if (!has("relay_sessions", "start_seq"))
            db.exec("ALTER TABLE relay_sessions ADD COLUMN start_seq INTEGER NOT NULL DEFAULT -1;");
    }

    // --- what the platform knows ---
    std::optional<core::Value> platformUser(const std::string& account)
    {
        return db.queryOne("SELECT id, user_name, user_pic, sex, class_id FROM users WHERE singlekey = ?", { account });
    }
    bool knownLocked(const std::string& account)
    {
        if (serviceAccounts.contains(account) || knownAccounts.contains(account))
            return true;
        if (!platformUser(account))
            return false;
        knownAccounts.insert(account);
        return true;
    }
    // An account's relay record; its buddies start from the platform's friendships.
    void ensureAccountLocked(const std::string& name)
    {
        if (db.run("INSERT OR IGNORE INTO relay_accounts (account) VALUES (?)", { name }) == 1)
            db.run("INSERT OR IGNORE INTO relay_buddies (account, buddy) SELECT a.singlekey, b.singlekey FROM friends f "
                   "JOIN users a ON a.id = f.user_id JOIN users b ON b.id = f.friend_id WHERE a.singlekey = ?",
                { name });
    }
    std::vector<std::string> buddiesLocked(const std::string& name)
    {
        ensureAccountLocked(name);
        return column(db.query("SELECT buddy FROM relay_buddies WHERE account = ? ORDER BY buddy", { name }), "buddy");
    }
    bool isBuddyLocked(const std::string& name, const std::string& other)
    {
        ensureAccountLocked(name);
        return db.queryOne("SELECT 1 AS x FROM relay_buddies WHERE account = ? AND buddy = ?", { name, other }).has_value();
    }
    const std::set<std::string>& blockedByLocked(const std::string& name)
    {
        auto it = blockedBy.find(name);
        if (it == blockedBy.end()) {
            auto others = column(db.query("SELECT other FROM relay_blocked WHERE account = ?", { name }), "other");
            it = blockedBy.emplace(name, std::set<std::string>(others.begin(), others.end())).first;
        }
        return it->second;
    }
    bool blocksLocked(const std::string& name, const std::string& other) { return blockedByLocked(name).contains(other); }
    void setBlockedLocked(const std::string& name, const std::string& other, bool blocked)
    {
        auto& cached = const_cast<std::set<std::string>&>(blockedByLocked(name));
        if (blocked) {
            db.run("INSERT OR IGNORE INTO relay_blocked (account, other) VALUES (?, ?)", { name, other });
            cached.insert(other);
        } else {
            db.run("DELETE FROM relay_blocked WHERE account = ? AND other = ?", { name, other });
            cached.erase(other);
        }
    }
    std::vector<im::Group> groupsOfLocked(const std::string& account)
    {
        std::vector<im::Group> out;
        // A class's group is its students'.
        auto rows = db.query("SELECT c.id AS id, c.eas_id AS eas_id, c.class_name AS name FROM classes c "
                             "JOIN users u ON u.class_id = c.id WHERE u.singlekey = ? AND u.user_role = 2",
            { account });
        for (const auto& row : rows) {
            im::Group g;
            g.groupId = core::textAt(row, "eas_id");
            g.subject = core::textAt(row, "name");
            for (const auto& m : db.query("SELECT singlekey FROM users WHERE class_id = ? AND user_role = 2 ORDER BY id",
                     { core::intAt(row, "id") }))
                g.members.push_back(core::textAt(m, "singlekey"));
            out.push_back(std::move(g));
        }
        return out;
    }
    std::optional<im::Group> groupLocked(const std::string& groupId)
    {
        auto row = db.queryOne("SELECT id, eas_id, class_name FROM classes WHERE eas_id = ?", { groupId });
        if (!row)
            return std::nullopt;
        im::Group g;
        g.groupId = groupId;
        g.subject = core::textAt(*row, "class_name");
        for (const auto& m : db.query("SELECT singlekey FROM users WHERE class_id = ? AND user_role = 2 ORDER BY id",
                 { core::intAt(*row, "id") }))
            g.members.push_back(core::textAt(m, "singlekey"));
        return g;
    }

    // --- sessions ---
    // Whether the platform session the relay session was opened with is still live. Asked of the
    // database only when a session ended somewhere or its lifetime ran out since it was last found live.
    bool platformSessionLive(Session& s)
    {
        if (s.lease && service.holds(*s.lease))
            return true;
        s.lease = service.leaseByDigest(s.platformDigest);
        return s.lease.has_value();
    }
    // The account's session when it is open and its platform session has not ended (one that has is
    // ended here).
    Session* liveSessionLocked(const std::string& account)
    {
        auto it = current.find(account);
        if (it == current.end())
            return nullptr;
        auto s = sessions.find(it->second);
        if (s == sessions.end())
            return nullptr;
        if (!platformSessionLive(s->second)) {
            std::string digest = it->second;
            endSessionLocked(digest);
            return nullptr;
        }
        return &s->second;
    }
    // A session that ends leaves its events in the database: they wait for the account's next login.
    // Its transient ones go.
    void endSessionLocked(const std::string& digest)
    {
        auto it = sessions.find(digest);
        if (it == sessions.end())
            return;
        std::string account = it->second.username;
        // Its transient rows go: those of sends queued or being written too.
        flushLocked();
        db.transaction([&] {
            removeAcknowledgedLocked();
            dropRowsLocked(account, "seq > ? AND transient = 1", { it->second.startSeq }, true);
            db.run("DELETE FROM relay_sessions WHERE digest = ?", { digest });
        });
        dropTakenFilesLocked();
        for (auto& [id, room] : rooms)
            room.occupants.erase(account);
        if (auto cur = current.find(account); cur != current.end() && cur->second == digest)
            current.erase(cur);
        sessions.erase(it);
        changed.notify_all();
    }

    // --- what waits ---
    AccountLoad& loadOfLocked(const std::string& account)
    {
        auto it = loads.find(account);
        if (it != loads.end())
            return it->second;
        removeAcknowledgedLocked();
        AccountLoad load;
        for (const auto& row : db.query("SELECT sender, COUNT(*) AS n, COALESCE(SUM(bytes), 0) AS b FROM relay_waiting "
                                        "WHERE account = ? AND transient = 0 GROUP BY sender",
                 { account })) {
            Load l { core::intAt(row, "n"), core::intAt(row, "b") };
            load.all.items += l.items;
            load.all.bytes += l.bytes;
            load.bySender[core::textAt(row, "sender")] = l;
        }
        return loads.emplace(account, std::move(load)).first->second;
    }
    // Follows a row added (count 1) or removed (-1), when the account's load is being followed.
    void countLocked(const std::string& account, const std::string& sender, long long bytes, int count)
    {
        auto it = loads.find(account);
        if (it == loads.end())
            return;
        auto& l = it->second;
        l.all.items += count;
        l.all.bytes += count * bytes;
        auto& s = l.bySender[sender];
        s.items += count;
        s.bytes += count * bytes;
        if (s.items <= 0)
            l.bySender.erase(sender);
    }
    // Whether `bytes` more from `sender` fit in what waits for the account.
    bool roomForLocked(const std::string& account, const std::string& sender, size_t bytes)
    {
        auto& load = loadOfLocked(account);
        auto b = static_cast<long long>(bytes);
        auto it = load.bySender.find(sender);
        Load mine = it == load.bySender.end() ? Load {} : it->second;
        return load.all.items < kMaxWaitingItems && load.all.bytes + b <= kMaxWaitingBytes && mine.items < kMaxWaitingItemsPerSender
            && mine.bytes + b <= kMaxWaitingBytesPerSender;
    }
    // Removes rows of the account (`condition` on their seq, with its parameters); the files they
    // name stay a while for the receiver to fetch.
    void dropRowsLocked(const std::string& account, const std::string& condition, const Database::Params& params, bool mayNameFiles)
    {
        Database::Params p { account };
        p.insert(p.end(), params.begin(), params.end());
        db.transaction([&] {
            if (mayNameFiles) {
                Database::Params q { clockNow() + kFileLifetime };
                q.insert(q.end(), p.begin(), p.end());
                db.run("UPDATE relay_files SET expires = MAX(expires, ?) WHERE name IN (SELECT j.value FROM relay_waiting, "
                       "json_each(relay_waiting.files) j WHERE account = ? AND files IS NOT NULL AND " + condition + ")",
                    q);
            }
            db.run("DELETE FROM relay_waiting WHERE account = ? AND " + condition, p);
        });
    }

    // --- delivery ---
    static bool roomInSession(const Session& s, size_t bytes)
    {
        return s.events.size() < kMaxSessionEvents && s.bytes + bytes <= kMaxSessionBytes;
    }
    // Keeps an event for the account: a row written by the operation's transaction (commitLocked),
    // and, once that has committed, in the memory of the account's open session. False when it is not
    // kept: the sender's share or the account's queue is full, or a transient event has no open
    // session with room for it.
    bool keepLocked(const std::string& account, Event e, Keep keep, const std::vector<std::string>& files = {})
    {
        auto* s = liveSessionLocked(account);
        if (keep == Keep::Transient && (!s || s->behind || !roomInSession(*s, e.bytes)))
            return false;
        std::string text = eventValue(e, false).dump();
        if (keep != Keep::Transient) {
            long long fileBytes = 0;
            for (const auto& name : files)
                for (const auto& f : staged.files)
                    if (f.name == name)
                        fileBytes += f.size;
            e.queued = static_cast<long long>(text.size()) + fileBytes;
            if (keep == Keep::WithinShare && !roomForLocked(account, e.sender, static_cast<size_t>(e.queued))) {
                core::log::warning("relay", "what waits for " + account + " from " + e.sender + " is full; an event was refused");
                return false;
            }
            countLocked(account, e.sender, e.queued, 1);
        }
        e.namesFiles = !files.empty();
        staged.rows.push_back({ account, std::move(e), std::move(text), files.empty() ? std::string() : core::Value(files).dump(),
            keep == Keep::Transient, s != nullptr });
        return true;
    }
    bool keepMessageLocked(const std::string& account, const im::Message& m, Keep keep, size_t wireBytes = 0)
    {
        Event e;
        e.message = std::make_shared<const im::Message>(m);
        e.bytes = (wireBytes ? wireBytes : im::wire::fromMessage(m).dump().size()) + kEventEnvelopeBytes + kSeqBytes;
        e.sender = m.from;
        return keepLocked(account, std::move(e), keep, filesOf(m));
    }
    bool keepEventLocked(const std::string& account, core::Value value, const std::string& sender, Keep keep)
    {
        Event e;
        e.bytes = value.dump().size() + kSeqBytes;
        e.value = std::move(value);
        e.sender = sender;
        return keepLocked(account, std::move(e), keep);
    }
    // Writes staged work inside the caller's transaction; each row gets its number here, in the
    // order of writing.
    void writeStagedLocked(Staged& work)
    {
        // What was accepted is known with what it left waiting: a resend after a crash, or a read
        // receipt after a restart, finds it.
        for (const auto& [id, text] : work.accepted)
            db.run("INSERT OR REPLACE INTO relay_accepted (id, message, accepted) VALUES (?, ?, ?)", { id, text, clockNow() });
        for (const auto& f : work.files)
            db.run("INSERT OR REPLACE INTO relay_files (name, readers, bytes, expires, sender, untaken) VALUES (?, ?, ?, ?, ?, ?)",
                { f.name, f.readers, f.size, clockNow() + kFileLifetime, f.sender,
                    f.untaken.empty() ? core::Value() : core::Value(f.untaken) });
        for (auto& row : work.rows) {
            row.event.seq = allocateSeqLocked();
            db.run("INSERT INTO relay_waiting (account, seq, event, bytes, sender, files, transient) VALUES (?, ?, ?, ?, ?, ?, ?)",
                { row.account, row.event.seq, row.text, row.event.queued, row.event.sender,
                    row.files.empty() ? core::Value() : core::Value(row.files), row.transient ? 1 : 0 });
        }
    }
    // After the commit: the events go to the open sessions, in the order of their numbers.
    void handOutLocked(Staged& work)
    {
        for (auto& row : work.rows) {
            if (!row.toSession)
                continue;
            auto cur = current.find(row.account);
            auto it = cur == current.end() ? sessions.end() : sessions.find(cur->second);
            if (it == sessions.end() || row.event.seq <= it->second.startSeq)
                continue;
            auto& s = it->second;
            if (!s.behind && roomInSession(s, row.event.bytes)) {
                s.bytes += row.event.bytes;
                s.events.push_back(std::move(row.event));
            } else {
                s.behind = true;
            }
        }
    }
    // A failed write: what was counted for its rows no longer holds and is counted again from the
    // database; its files go.
    void undoLocked(const Staged& work)
    {
        loads.clear();
        for (const auto& f : work.files)
            core::files::remove(filesDir / f.name);
    }
    // Writes what the operation kept in one transaction (with `also`, which the caller wants in the
    // same one), then hands the events to the open sessions and remembers the accepted messages. When
    // the transaction fails nothing of it stays, and the error goes on to the caller. Sends queued
    // before it are written first.
    void commitLocked(const std::function<void()>& also = {})
    {
        Staged work = std::move(staged);
        staged = {};
        flushLocked();
        if (work.rows.empty() && work.files.empty() && work.accepted.empty() && !also)
            return;
        try {
            db.transaction([&] {
                removeAcknowledgedLocked();
                writeStagedLocked(work);
                if (!work.accepted.empty())
                    forgetAcceptedLocked();
                if (also)
                    also();
            });
        } catch (...) {
            // The reservation the transaction moved did not move: the next row moves it again.
            reservedSeq = 0;
            undoLocked(work);
            throw;
        }
        handOutLocked(work);
        changed.notify_all();
        // The rows of what was acknowledged went with this write: files taken by all may go with them.
        dropTakenFilesLocked();
    }
    // Queues what a send staged and returns once it is written, without the lock unless it throws
    // (the write's error).
    void commitQueuedLocked(std::unique_lock<std::mutex>& lock)
    {
        auto mine = std::make_shared<Pending>();
        mine->work = std::move(staged);
        staged = {};
        // A write that ended while the lock was held here is applied now, not when its writer next
        // finds the lock free.
        Wakes wakes;
        applyWrittenLocked(wakes);
        bool lead;
        {
            std::lock_guard q(queueMutex);
            queue.push_back(mine);
            lead = !leading;
            leading = true;
        }
        lock.unlock();
        wakes.wake(*this);
        if (lead)
            writeQueue(false);
        else {
            mine->ready.acquire();
        }
        if (mine->error) {
            // What the failed write counted is undone before its sender hears of it.
            lock.lock();
            applyWrittenLocked();
            throw std::runtime_error(*mine->error);
        }
    }
    // Writes what is queued, batch after batch, until nothing is; a send's thread (not `onItsOwn`)
    // writes its own batch and then calls the writer to write on, or writes on itself while the writer
    // is still busy with its last write (it never waits for the writer, nor the writer for it).
    void writeQueue(bool onItsOwn)
    {
        for (int round = 0;; ++round) {
            Write w;
            {
                std::lock_guard q(queueMutex);
                if (queue.empty()) {
                    leading = false;
                    writerIdle.notify_all();
                    break;
                }
                if (round >= 1 && !onItsOwn && writerWaits) {
                    writerCalled = true;
                    writerWaits = false;
                    writerWanted.notify_one();
                    break;
                }
                w.batch.assign(queue.begin(), queue.end());
                queue.clear();
                w.acks = std::move(acks);
                acks.clear();
            }
            writeBatch(w);
            auto sends = w.batch;
            {
                std::lock_guard q(queueMutex);
                written.push_back(std::move(w));
            }
            // Its sends are answered now: whoever looks at a session next applies their work first.
            for (auto& p : sends)
                p->ready.release();
            if (std::unique_lock lock(mutex, std::try_to_lock); lock.owns_lock()) {
                Wakes wakes;
                applyWrittenLocked(wakes);
                lock.unlock();
                wakes.wake(*this);
            } else if (!onItsOwn) {
                // The polls are woken once it is applied: by the writer thread, unless whoever holds
                // the lock does it first.
                writerWanted.notify_one();
            }
        }
    }
    // One transaction for the batch; when it fails, each send again in one of its own, so that one
    // send's failure is not the others'.
    void writeBatch(Write& w)
    {
        auto failed = [&](const std::vector<std::shared_ptr<Pending>>& sends, const std::string& why) {
            // The reservation the transaction moved did not move: the next row moves it again.
            reservedSeq = 0;
            for (auto& p : sends)
                p->error = why;
        };
        auto attempt = [&](std::vector<std::shared_ptr<Pending>> sends) {
            try {
                db.transaction([&] {
                    if (!w.acksWritten)
                        dropAcknowledgedLocked(w.acks);
                    writeBatchLocked(sends);
                });
                w.acksWritten = true;
                return true;
            } catch (const std::exception& e) {
                failed(sends, e.what());
            } catch (...) {
                failed(sends, "the write failed");
            }
            return false;
        };
        if (attempt(w.batch) || w.batch.size() == 1)
            return;
        for (auto& p : w.batch) {
            p->error.reset();
            attempt({ p });
        }
    }
    void writeBatchLocked(std::vector<std::shared_ptr<Pending>>& batch)
    {
        bool accepted = false;
        for (auto& p : batch) {
            writeStagedLocked(p->work);
            accepted = accepted || !p->work.accepted.empty();
        }
        if (accepted)
            forgetAcceptedLocked();
    }
    // Whether polls are to look again: woken by whoever applied a write once it has let go of the
    // lock, so that the woken do not wait for it at once.
    struct Wakes {
        bool polls = false;
        void wake(Impl& relay)
        {
            if (polls)
                relay.changed.notify_all();
            polls = false;
        }
    };
    // Applies the writes that have ended, in their order, and wakes the polls.
    void applyWrittenLocked()
    {
        Wakes wakes;
        applyWrittenLocked(wakes);
        wakes.wake(*this);
    }
    // The same, taking the lock for it and waking after letting it go.
    void applyWritten()
    {
        Wakes wakes;
        {
            std::lock_guard lock(mutex);
            applyWrittenLocked(wakes);
        }
        wakes.wake(*this);
    }
    // The same, leaving the wakes to the caller (after it lets go of the lock).
    void applyWrittenLocked(Wakes& wakes)
    {
        std::deque<Write> ws;
        {
            std::lock_guard q(queueMutex);
            ws.swap(written);
        }
        if (ws.empty())
            return;
        bool wrote = false;
        for (auto& w : ws) {
            if (!w.acksWritten)
                requeueAcknowledged(w.acks);
            for (auto& p : w.batch) {
                if (p->error) {
                    undoLocked(p->work);
                } else {
                    wrote = true;
                    handOutLocked(p->work);
                }
            }
        }
        wakes.polls = true;
        if (wrote) {
            try {
                dropTakenFilesLocked();
            } catch (const std::exception& e) {
                core::log::error("relay", std::string("taken files could not be removed: ") + e.what());
            }
        }
    }
    // Waits until nobody writes the queue and applies what was written: for what must not overlap a
    // write (numbering rows, opening or ending a session) or must come after the sends queued before
    // it. Holding the lock, no send queues meanwhile.
    void flushLocked()
    {
        {
            std::unique_lock q(queueMutex);
            writerIdle.wait(q, [&] { return !leading; });
        }
        applyWrittenLocked();
    }
    // What an operation staged and will not write (it was refused): its files go.
    void discardLocked()
    {
        for (const auto& f : staged.files)
            core::files::remove(filesDir / f.name);
        if (!staged.rows.empty())
            loads.clear();
        staged = {};
    }
    // One event kept and written at once.
    bool deliverLocked(const std::string& account, core::Value value, const std::string& sender, Keep keep = Keep::WithinShare)
    {
        bool kept = keepEventLocked(account, std::move(value), sender, keep);
        commitLocked();
        return kept;
    }
    void deliverAckLocked(const std::string& target, const im::ReadAck& ack)
    {
        deliverLocked(target, core::Value { { "type", "ack" }, { "ack", im::wire::fromAck(ack) } }, ack.from);
    }
    void deliverBuddyLocked(const std::string& target, const im::BuddyEvent& e)
    {
        deliverLocked(target, core::Value { { "type", "buddy" }, { "event", im::wire::fromBuddyEvent(e) } }, e.from);
    }
    // Remembers who sent what to whom (for resends and read receipts), without texts or ext: made
    // ready while staging, written with the operation's rows.
    void stageAcceptedLocked(const im::Message& m)
    {
        im::Message kept = m;
        kept.ext = nullptr;
        for (auto& b : kept.bodies)
            b.text.clear();
        staged.accepted.emplace_back(m.messageId, im::wire::fromMessage(kept).dump());
    }
    // Forgets what was accepted longer ago than its lifetime, and the oldest beyond the most kept.
    // The rows are in the order they were accepted: those out of their lifetime are the ones before
    // the first still in it, found from the oldest end without an index on the time (one more page
    // for every message written). After the clock was set back, a row stamped later than the ones
    // after it keeps them until it goes itself (or the most kept is passed); a lookup never takes a
    // row out of its lifetime all the same.
    void forgetAcceptedLocked()
    {
        db.run("DELETE FROM relay_accepted WHERE n < COALESCE((SELECT n FROM relay_accepted WHERE accepted >= ? ORDER BY n LIMIT 1), "
               "(SELECT MAX(n) + 1 FROM relay_accepted))",
            { clockNow() - kAcceptedLifetime });
        db.run("DELETE FROM relay_accepted WHERE n <= (SELECT MAX(n) FROM relay_accepted) - ?", { static_cast<long long>(kMaxAccepted) });
    }
    // The message accepted under this id within its lifetime.
    std::optional<im::Message> acceptedLocked(const std::string& id)
    {
        auto row = id.empty() ? std::nullopt
                              : db.queryOne("SELECT message FROM relay_accepted WHERE id = ? AND accepted >= ?", { id, clockNow() - kAcceptedLifetime });
        auto message = row ? core::parseJson(core::textAt(*row, "message")) : std::nullopt;
        if (!message || !message->is_object())
            return std::nullopt;
        return im::wire::toMessage(*message);
    }

    // --- the session's events ---
    // The client has the session's events up to `since`: they go from memory now, and from the
    // database with the relay's next write.
    void acknowledgeLocked(Session& s, long long since)
    {
        if (since <= s.acked)
            return;
        // Unless memory held every event up to `since`, what the rows counted and named is not known here.
        bool known = !s.behind || (!s.events.empty() && s.events.back().seq >= since);
        bool files = !known;
        while (!s.events.empty() && s.events.front().seq <= since) {
            const auto& e = s.events.front();
            files = files || e.namesFiles;
            if (known && e.queued)
                countLocked(s.username, e.sender, e.queued, -1);
            s.bytes -= e.bytes;
            s.events.pop_front();
        }
        if (!known)
            loads.erase(s.username);
        long long from = std::max(s.acked, s.startSeq);
        s.acked = since;
        std::lock_guard q(queueMutex);
        // A poll after a poll extends the range the last one left.
        if (!acks.empty() && acks.back().account == s.username && acks.back().to == from) {
            acks.back().to = since;
            acks.back().namesFiles = acks.back().namesFiles || files;
        } else {
            acks.push_back({ s.username, from, since, files });
        }
    }
    // Removes the rows of what the clients acknowledged; with the relay's next write rather than on
    // the way of each poll.
    void removeAcknowledgedLocked()
    {
        std::vector<AckRemoval> removals;
        {
            std::lock_guard q(queueMutex);
            removals.swap(acks);
        }
        if (removals.empty())
            return;
        try {
            db.transaction([&] { dropAcknowledgedLocked(removals); });
        } catch (...) {
            requeueAcknowledged(removals);
            throw;
        }
    }
    void dropAcknowledgedLocked(const std::vector<AckRemoval>& removals)
    {
        for (const auto& a : removals)
            dropRowsLocked(a.account, "seq > ? AND seq <= ?", { a.from, a.to }, a.namesFiles);
    }
    // Removals whose write failed: the rows are still there, and the next write removes them.
    void requeueAcknowledged(const std::vector<AckRemoval>& removals)
    {
        std::lock_guard q(queueMutex);
        acks.insert(acks.begin(), removals.begin(), removals.end());
    }
    // Reads the session's next events back from the database once memory holds none of them.
    void refillLocked(Session& s)
    {
        if (!s.behind || !s.events.empty())
            return;
        auto rows = db.query("SELECT seq, event, bytes, sender, files, transient FROM relay_waiting WHERE account = ? AND seq > ? "
                             "ORDER BY seq LIMIT ?",
            { s.username, std::max(s.acked, s.startSeq), kRefillRows });
        size_t taken = 0;
        for (const auto& row : rows) {
            Event e;
            e.seq = core::intAt(row, "seq");
            auto value = core::parseJson(core::textAt(row, "event"));
            e.value = value && value->is_object() ? std::move(*value) : core::Value { { "type", "unreadable" } };
            e.bytes = core::textAt(row, "event").size() + kSeqBytes;
            e.sender = core::textAt(row, "sender");
            e.queued = core::intAt(row, "transient") ? 0 : core::intAt(row, "bytes");
            e.namesFiles = !core::textAt(row, "files").empty();
            if (!s.events.empty() && !roomInSession(s, e.bytes))
                break;
            s.bytes += e.bytes;
            s.events.push_back(std::move(e));
            ++taken;
        }
        s.behind = static_cast<long long>(taken) == kRefillRows || taken < rows.size();
    }

    // --- files ---
    // Removes the files no waiting item names whose time is up; at start, also those the database
    // does not know (written for a send that never committed).
    void sweepFilesLocked(bool atStart = false)
    {
        double now = clockNow();
        if (!atStart && now < nextFileSweep)
            return;
        nextFileSweep = now + kFileSweepInterval;
        auto expired = column(db.query("SELECT name FROM relay_files f WHERE (expires < ? OR untaken = '[]') AND NOT EXISTS (SELECT 1 "
                                       "FROM relay_waiting w, json_each(w.files) j WHERE w.files IS NOT NULL AND j.value = f.name)",
                                  { now }),
            "name");
        for (const auto& name : expired) {
            db.run("DELETE FROM relay_files WHERE name = ?", { name });
            core::files::remove(filesDir / name);
            takenFiles.erase(name);
        }
        if (!atStart)
            return;
        std::error_code ec;
        for (std::filesystem::directory_iterator it(filesDir, ec), end; !ec && it != end; it.increment(ec)) {
            std::string name = it->path().filename().string();
            if (isFileName(name) && !db.queryOne("SELECT 1 AS x FROM relay_files WHERE name = ?", { name }))
                core::files::remove(it->path());
        }
    }

    // Removes the files every receiver has taken that no waiting item names any more.
    void dropTakenFilesLocked()
    {
        if (takenFiles.empty())
            return;
        // The rows of what the clients acknowledged go first: a taken file's message may be among them.
        removeAcknowledgedLocked();
        for (auto it = takenFiles.begin(); it != takenFiles.end();) {
            const std::string& name = *it;
            if (db.queryOne("SELECT 1 AS x FROM relay_waiting w, json_each(w.files) j WHERE w.files IS NOT NULL AND j.value = ? LIMIT 1", { name })) {
                ++it;
                continue;
            }
            db.run("DELETE FROM relay_files WHERE name = ?", { name });
            core::files::remove(filesDir / name);
            it = takenFiles.erase(it);
        }
    }
    // Refuses a file that would take `sender` or the relay past what they may keep; nothing when it fits.
    std::optional<core::Value> storedFileRefusalLocked(const std::string& sender, long long bytes)
    {
        long long bySender = bytes, all = bytes;
        for (const auto& f : staged.files) {
            all += f.size;
            bySender += f.sender == sender ? f.size : 0;
        }
        bySender += core::intAt(db.queryOne("SELECT COALESCE(SUM(bytes), 0) AS n FROM relay_files WHERE sender = ?", { sender }).value_or(core::Value()), "n");
        if (bySender > maxStoredBytesPerSender)
            return fail(im::kErrorReceiverQueueFull, "the files this account sent wait for their receivers to take them: no more can be stored for now");
        all += core::intAt(db.queryOne("SELECT COALESCE(SUM(bytes), 0) AS n FROM relay_files").value_or(core::Value()), "n");
        if (all > maxStoredBytes)
            return fail(im::kErrorReceiverQueueFull, "the relay holds all the files it may: no more can be stored for now");
        return std::nullopt;
    }

    // --- sessions across a restart ---
    void loadSessionsLocked();

    // --- operations ---
    core::Value open(const core::Value& body, bool resume);
    // One call of an open session: its body, the session's digest and, once checked, its account.
    struct Call {
        const core::Value& body;
        std::string digest;
        std::string me;
        std::string pictureBase;
    };
    // Sets the call's account, or answers why the session cannot call.
    std::optional<core::Value> authenticateLocked(Call& c);
    struct Operation {
        core::Value (Impl::*run)(const Call&);
        bool locked; // run with the relay's lock held
    };
    static const std::map<std::string, Operation, std::less<>>& operations();
    struct Sending;
    core::Value send(const Call& c);
    // Notes, for each file the accepted message stored, which receivers are still to take it.
    void noteUntakenLocked(const im::Message& m, const std::string& sender);
    core::Value events(const Call& c);
    core::Value waiting(const Call& c);
    core::Value logout(const Call& c);
    core::Value deviceToken(const Call& c);
    core::Value readAck(const Call& c);
    core::Value file(const Call& c);
    core::Value groups(const Call& c);
    core::Value joinOrLeaveRoom(const Call& c, bool join);
    core::Value joinRoom(const Call& c);
    core::Value leaveRoom(const Call& c);
    core::Value addBuddy(const Call& c);
    core::Value answerBuddy(const Call& c);
    core::Value listBuddies(const Call& c);
    core::Value removeBuddy(const Call& c);
    core::Value block(const Call& c);
    core::Value listBlocked(const Call& c);
    core::Value groupBans(const Call& c);
    core::Value banInGroup(const Call& c);
};

// Open sessions are written as they open and read back at start, so that neither a stop nor a crash
// ends them; their events are rows already. A session an earlier version wrote when it stopped keeps
// its events in its own record: they become rows that wait for the account.
void Relay::Impl::loadSessionsLocked()
{
    for (const auto& row : db.query("SELECT digest, replaced FROM relay_replaced WHERE replaced >= ?", { clockNow() - kReplacedLifetime }))
        replaced[core::textAt(row, "digest")] = core::doubleAt(row, "replaced");
    db.transaction([&] {
        for (const auto& row : db.query("SELECT digest, account, platform, device, is_current, events, start_seq FROM relay_sessions")) {
            std::string digest = core::textAt(row, "digest");
            Session s;
            s.username = core::textAt(row, "account");
            s.platformDigest = core::textAt(row, "platform");
            s.device = core::textAt(row, "device");
            s.startSeq = core::intAt(row, "start_seq", -1);
            if (s.startSeq < 0) {
                if (auto events = core::parseJson(core::textAt(row, "events")); events && events->is_array())
                    for (auto& e : *events) {
                        std::string type = core::textAt(e, "type");
                        if (type == "message" || type == "ack" || type == "buddy") {
                            e.erase("seq");
                            std::string sender = senderOf(e);
                            keepEventLocked(s.username, std::move(e), sender, Keep::Always);
                        }
                    }
                commitLocked();
                s.startSeq = nextSeq - 1;
                db.run("UPDATE relay_sessions SET start_seq = ?, events = '[]' WHERE digest = ?", { s.startSeq, digest });
            }
            s.acked = s.startSeq;
            s.behind = true;
            if (core::intAt(row, "is_current"))
                current[s.username] = digest;
            sessions[digest] = std::move(s);
        }
    });
}

core::Value Relay::Impl::open(const core::Value& body, bool resume)
{
    std::string username = core::textAt(body, "username");
    std::string device = core::textAt(body, "device");
    std::string platformDigest;
    std::string resumed = resume ? core::sha256Hex(core::textAt(body, "session")) : std::string();
    if (resume) {
        std::lock_guard lock(mutex);
        auto it = sessions.find(resumed);
        if (it == sessions.end() || it->second.username != username)
            return fail(im::kErrorSessionExpired, "the saved session is no longer valid");
        platformDigest = it->second.platformDigest;
    } else {
        platformDigest = core::sha256Hex(core::textAt(body, "platformToken"));
    }
    // The platform decides who this is; the account must be that user's own.
    auto session = service.sessionByDigest(platformDigest);
    if (!session) {
        if (resume) {
            std::lock_guard lock(mutex);
            endSessionLocked(resumed);
        }
        return fail(im::kErrorSessionExpired, "the platform session is not valid");
    }
    auto owner = db.queryOne("SELECT singlekey FROM users WHERE id = ?", { session->userId });
    if (!owner || core::textAt(*owner, "singlekey") != username)
        return fail(im::kErrorInvalidPassword, "this messaging account belongs to another user");

    std::lock_guard lock(mutex);
    // What is queued or being written was staged before this session: it is written first.
    flushLocked();
    if (resume) {
        auto it = sessions.find(resumed);
        if (it == sessions.end())
            return fail(im::kErrorSessionExpired, "the saved session is no longer valid");
        db.run("UPDATE relay_sessions SET device = ?, is_current = 1 WHERE digest = ?", { device, resumed });
        it->second.device = device;
        current[username] = resumed;
        return ok({ { "session", core::textAt(body, "session") } });
    }
    if (auto cur = current.find(username); cur != current.end()) {
        auto old = sessions.find(cur->second);
        bool otherDevice = old != sessions.end() && old->second.device != device;
        std::string oldDigest = cur->second;
        // The other device hears of it at its next request, after a restart too.
        double now = clockNow();
        db.transaction([&] {
            if (otherDevice) {
                db.run("DELETE FROM relay_replaced WHERE replaced < ?", { now - kReplacedLifetime });
                db.run("INSERT OR REPLACE INTO relay_replaced (digest, replaced) VALUES (?, ?)", { oldDigest, now });
            }
            endSessionLocked(oldDigest);
        });
        if (otherDevice) {
            std::erase_if(replaced, [&](const auto& r) { return r.second < now - kReplacedLifetime; });
            replaced[oldDigest] = now;
        }
    }
    std::string token = core::hexEncode(core::randomBytes(24));
    Session s;
    s.username = username;
    s.platformDigest = platformDigest;
    s.device = device;
    // What waits for the account now is handed out by `waiting`; what comes later is the session's.
    s.startSeq = nextSeq - 1;
    s.acked = s.startSeq;
    std::string digest = core::sha256Hex(token);
    db.run("INSERT INTO relay_sessions (digest, account, platform, device, next_seq, is_current, events, start_seq) "
           "VALUES (?, ?, ?, ?, 0, 1, '[]', ?)",
        { digest, username, platformDigest, device, s.startSeq });
    sessions[digest] = std::move(s);
    current[username] = digest;
    ensureAccountLocked(username);
    return ok({ { "session", token } });
}

std::optional<core::Value> Relay::Impl::authenticateLocked(Call& c)
{
    if (replaced.contains(c.digest))
        return fail(im::kErrorSessionExpired, "the account logged in on another device");
    auto it = sessions.find(c.digest);
    if (it == sessions.end())
        return fail(im::kErrorNotLoggedIn, "not logged in");
    // A relay session lasts no longer than the platform session it was opened with.
    if (!platformSessionLive(it->second)) {
        endSessionLocked(c.digest);
        return fail(im::kErrorNotLoggedIn, "the platform session has ended");
    }
    c.me = it->second.username;
    return std::nullopt;
}

core::Value Relay::Impl::events(const Call& call)
{
    Call c = call;
    const auto& body = c.body;
    const auto& digest = c.digest;
    long long since = core::intAt(body, "since");
    int wait = std::clamp(static_cast<int>(core::intAt(body, "wait", 0)), 0, kMaxWait);
    long long limit = std::clamp(core::intAt(body, "limit", kMaxBatch), 1LL, kMaxBatch);
    bool skip = core::boolAt(body, "skip");
    std::unique_lock lock(mutex);
    if (auto refused = authenticateLocked(c))
        return *refused;
    if (wait > 0 && polls[digest] >= kMaxPollsPerSession)
        wait = 0;
    // What the answer carries, taken under the lock and written out without it.
    std::vector<Event> taken;
    {
        struct Poll {
            std::map<std::string, int>& polls;
            const std::string& digest;
            bool counted;
            ~Poll()
            {
                if (counted && --polls[digest] <= 0)
                    polls.erase(digest);
            }
        } poll { polls, digest, wait > 0 };
        if (poll.counted)
            ++polls[digest];
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(wait);
        while (true) {
            // Writes ended meanwhile are applied first (other polls are woken without the lock).
            if (Wakes wakes; applyWrittenLocked(wakes), wakes.polls) {
                lock.unlock();
                wakes.wake(*this);
                lock.lock();
            }
            if (replaced.contains(digest))
                return fail(im::kErrorSessionExpired, "the account logged in on another device");
            auto it = sessions.find(digest);
            if (it == sessions.end())
                return fail(im::kErrorNotLoggedIn, "not logged in");
            auto& s = it->second;
            acknowledgeLocked(s, since);
            refillLocked(s);
            // The client could not read the first event after `since`: it goes, the rest follow.
            if (skip && !s.events.empty()) {
                core::log::warning("relay", "a client skipped an event it could not read");
                acknowledgeLocked(s, s.events.front().seq);
                refillLocked(s);
                skip = false;
            }
            if (!s.events.empty() || stopping || std::chrono::steady_clock::now() >= deadline) {
                size_t used = 0;
                for (const auto& e : s.events) {
                    if (static_cast<long long>(taken.size()) == limit || (!taken.empty() && used + e.bytes > kReplyBudget))
                        break;
                    taken.push_back(e);
                    used += e.bytes;
                }
                break;
            }
            changed.wait_until(lock, deadline);
        }
    }
    lock.unlock();
    core::Value out = core::Value::array();
    for (auto& e : taken)
        out.push_back(eventValue(e));
    return ok({ { "events", std::move(out) } });
}

// What waited for the account before its session opened, oldest first, after `since`; everything up
// to `since` was stored by the client and goes. Nothing is dropped before the client says it has it.
core::Value Relay::Impl::waiting(const Call& c)
{
    const auto& body = c.body;
    const auto& me = c.me;
    long long startSeq = sessions.at(c.digest).startSeq;
    long long since = std::min(core::intAt(body, "since"), startSeq);
    long long limit = std::clamp(core::intAt(body, "limit", kMaxBatch), 1LL, kMaxBatch);
    if (since > 0) {
        dropRowsLocked(me, "seq <= ?", { since }, true);
        loads.erase(me);
    }
    if (core::boolAt(body, "skip")) {
        if (auto first = db.queryOne("SELECT MIN(seq) AS seq FROM relay_waiting WHERE account = ? AND seq > ? AND seq <= ?", { me, since, startSeq });
            first && core::intAt(*first, "seq") > 0) {
            core::log::warning("relay", "a client skipped a waiting event it could not read");
            dropRowsLocked(me, "seq = ?", { core::intAt(*first, "seq") }, true);
            loads.erase(me);
        }
    }
    // The batch is measured before its texts are read: a row may hold a quarter of a megabyte.
    auto sizes = db.query("SELECT seq, length(CAST(event AS BLOB)) AS size FROM relay_waiting WHERE account = ? AND seq > ? AND seq <= ? "
                          "AND transient = 0 ORDER BY seq LIMIT ?",
        { me, since, startSeq, limit + 1 });
    size_t used = 0, count = 0;
    for (const auto& row : sizes) {
        auto size = static_cast<size_t>(core::intAt(row, "size"));
        if (static_cast<long long>(count) == limit || (count > 0 && used + size > kReplyBudget))
            break;
        used += size;
        ++count;
    }
    dropTakenFilesLocked();
    bool more = count < sizes.size();
    core::Value out = core::Value::array();
    if (count > 0)
        for (const auto& row : db.query("SELECT seq, event FROM relay_waiting WHERE account = ? AND seq > ? AND seq <= ? AND transient = 0 "
                                        "ORDER BY seq",
                 { me, since, core::intAt(sizes[count - 1], "seq") })) {
            auto event = core::parseJson(core::textAt(row, "event"));
            if (!event || !event->is_object())
                event = core::Value { { "type", "unreadable" } };
            (*event)["seq"] = core::intAt(row, "seq");
            out.push_back(std::move(*event));
        }
    return ok({ { "events", out }, { "more", more } });
}

// The relay's side of the sending rules it shares with the in-process hub: what the platform's
// database and the relay's sessions know. Asked with the relay's lock held.
struct Relay::Impl::Sending : im::MessageService {
    Impl& relay;
    const std::string& sender;
    // The platform's record of the sender, looked up before the lock when the ext has hints for it.
    const std::optional<core::Value>& senderUser;
    const std::string& pictureBase;
    // Why a file of the message was not stored, when it would take more room than the relay gives.
    std::optional<core::Value> fileRefusal;
    Sending(Impl& r, const std::string& from, const std::optional<core::Value>& user, const std::string& base)
        : relay(r)
        , sender(from)
        , senderUser(user)
        , pictureBase(base)
    {
    }
    bool hasAccount(const std::string& account) override { return relay.knownLocked(account); }
    bool blocks(const std::string& receiver, const std::string& sender) override { return relay.blocksLocked(receiver, sender); }
    std::optional<im::Group> findGroup(const std::string& groupId) override { return relay.groupLocked(groupId); }
    bool isBannedInGroup(const std::string& groupId, const std::string& member) override
    {
        auto it = relay.bans.find(groupId);
        return it != relay.bans.end() && it->second.contains(member);
    }
    std::optional<std::vector<std::string>> roomOccupants(const std::string& roomId) override
    {
        auto it = relay.rooms.find(roomId);
        if (it == relay.rooms.end())
            return std::nullopt;
        return std::vector<std::string>(it->second.occupants.begin(), it->second.occupants.end());
    }
    const std::vector<std::string>& forbiddenWords() override { return relay.forbidden; }
    bool hasRoomFor(const std::string& receiver, const std::string& sender, size_t bytes) override
    {
        return relay.roomForLocked(receiver, sender, bytes);
    }
    std::optional<im::Message> acceptedEarlier(const std::string& messageId) override { return relay.acceptedLocked(messageId); }
    // The file is on disk at once; the database learns of it with the message's rows.
    std::optional<std::string> storeFile(const std::string& bytes, const std::vector<std::string>& readers) override
    {
        relay.sweepFilesLocked();
        relay.dropTakenFilesLocked();
        auto size = static_cast<long long>(bytes.size());
        if ((fileRefusal = relay.storedFileRefusalLocked(sender, size)))
            return std::nullopt;
        std::string name = core::hexEncode(core::randomBytes(16));
        core::files::ensureDirectory(relay.filesDir);
        if (!core::files::writeAtomically(relay.filesDir / name, bytes))
            return std::nullopt;
        relay.staged.files.push_back({ name, core::Value(readers).dump(), size, sender, {} });
        return name;
    }
    // Names and pictures in ext are hints: the platform's record of the sender wins.
    void vouchForSender(im::Message& m) override
    {
        if (!m.ext.is_object())
            return;
        if (senderUser) {
            if (m.ext.contains("user_name"))
                m.ext["user_name"] = core::textAt(*senderUser, "user_name");
            if (m.ext.contains("user_header"))
                m.ext["user_header"] = relay.service.pictureAddresses(core::textAt(*senderUser, "user_pic"), pictureBase);
            if (m.ext.contains("user_sex"))
                m.ext["user_sex"] = core::textAt(*senderUser, "sex");
        } else if (isSystemSender(m.from)) {
            m.ext.erase("user_name");
            m.ext.erase("user_header");
        }
        // Nothing is known of any other sender: its hints stay.
    }
    void remember(const im::Message& m) override { relay.stageAcceptedLocked(m); }
    void deliver(const std::string& receiver, const im::Message& copy, bool keepForLater, size_t wireBytes) override
    {
        // A one-to-one message was let through only if it fits: it is kept whatever it measures now.
        Keep keep = !keepForLater ? Keep::Transient : copy.chatType == im::ChatType::Chat ? Keep::Always : Keep::WithinShare;
        relay.keepMessageLocked(receiver, copy, keep, wireBytes);
    }
    // The customer-service desk answers at once.
    void delivered(const im::Message& m) override
    {
        if (m.chatType != im::ChatType::Chat || !relay.serviceAccounts.contains(m.to))
            return;
        long long nowMs = static_cast<long long>(core::Clock::current().now().seconds * 1000);
        for (auto& answer : assistantReplies(m.to, m, std::max(nowMs, m.timestamp + 1))) {
            relay.stageAcceptedLocked(answer);
            relay.keepMessageLocked(m.from, answer, Keep::WithinShare);
        }
    }
};

core::Value Relay::Impl::send(const Call& c)
{
    auto* wireMessage = core::member(c.body, "message");
    if (!wireMessage || !wireMessage->is_object())
        return fail(im::kErrorInvalidMessage, "no message");
    im::Message m = im::wire::toMessage(*wireMessage);
    // The files come in base64, one per body; they are taken apart before the lock.
    std::vector<std::string> files, thumbnails;
    auto decode = [&](const char* key, std::vector<std::string>& out) {
        auto* list = core::member(c.body, key);
        if (!list || !list->is_array())
            return true;
        for (const auto& item : *list) {
            auto bytes = item.is_string() ? core::base64Decode(item.get<std::string>()) : std::optional<std::string>(std::string());
            if (!bytes)
                return false;
            out.push_back(std::move(*bytes));
        }
        return true;
    };
    if (!decode("files", files) || !decode("thumbnails", thumbnails))
        return fail(im::kErrorAttachmentNotFound, "a file of the message could not be stored");
    // The platform's record of the sender, looked up only when the ext has hints for it to replace.
    bool hints = m.ext.is_object() && (m.ext.contains("user_name") || m.ext.contains("user_header") || m.ext.contains("user_sex"));
    std::unique_lock lock(mutex);
    Call checked = c;
    if (auto refused = authenticateLocked(checked))
        return *refused;
    std::optional<core::Value> senderUser;
    if (hints) {
        // Read without the lock; the session is checked again after.
        lock.unlock();
        senderUser = platformUser(checked.me);
        lock.lock();
        if (auto refused = authenticateLocked(checked))
            return *refused;
    }
    Sending sending(*this, checked.me, senderUser, checked.pictureBase);
    // The message is in the database, for every receiver, before the sender hears that it went.
    im::OptionalError error;
    try {
        error = im::acceptMessage(sending, checked.me, m, files, thumbnails);
        if (error) {
            discardLocked();
        } else {
            noteUntakenLocked(m, checked.me);
            commitQueuedLocked(lock);
        }
    } catch (...) {
        discardLocked();
        throw;
    }
    // The answer is made without the lock: the receiver's poll may want it now.
    if (lock.owns_lock())
        lock.unlock();
    if (error && sending.fileRefusal)
        return *sending.fileRefusal;
    if (error)
        return core::Value { { "error", im::wire::fromError(error) } };
    return ok({ { "message", im::wire::fromMessage(m) } });
}

void Relay::Impl::noteUntakenLocked(const im::Message& m, const std::string& sender)
{
    for (auto& f : staged.files) {
        long long named = 0;
        for (const auto& b : m.bodies)
            named += (b.remotePath == f.name) + (b.thumbnailRemotePath == f.name);
        core::Value untaken = core::Value::array();
        if (auto readers = core::parseJson(f.readers); readers && readers->is_array())
            for (const auto& reader : *readers)
                if (reader.is_string() && reader.get<std::string>() != sender)
                    for (long long i = 0; i < named; ++i)
                        untaken.push_back(reader);
        f.untaken = untaken.dump();
    }
}

// --- the operations after a session is open, one handler each ---

core::Value Relay::Impl::logout(const Call& c)
{
    if (core::boolAt(c.body, "unbindDevice"))
        db.run("UPDATE relay_accounts SET device_token = '' WHERE account = ?", { c.me });
    endSessionLocked(c.digest);
    return ok();
}

core::Value Relay::Impl::deviceToken(const Call& c)
{
    ensureAccountLocked(c.me);
    db.run("UPDATE relay_accounts SET device_token = ? WHERE account = ?", { core::textAt(c.body, "deviceToken"), c.me });
    return ok();
}

core::Value Relay::Impl::readAck(const Call& c)
{
    std::string id = core::textAt(c.body, "id");
    auto message = acceptedLocked(id);
    // Only the receiver of a one-to-one message can say it was read.
    if (!message || message->chatType != im::ChatType::Chat || message->to != c.me)
        return fail(im::kErrorGeneral, "no such message for this account");
    deliverAckLocked(message->from, im::ReadAck { id, c.me, c.me });
    return ok();
}

core::Value Relay::Impl::file(const Call& c)
{
    std::string name = core::textAt(c.body, "path");
    auto row = isFileName(name) ? db.queryOne("SELECT readers, untaken FROM relay_files WHERE name = ?", { name }) : std::nullopt;
    auto readers = row ? core::parseJson(core::textAt(*row, "readers")) : std::nullopt;
    if (!readers || !readers->is_array() || std::find(readers->begin(), readers->end(), core::Value(c.me)) == readers->end())
        return fail(im::kErrorAttachmentNotFound, "the file is not at the service");
    auto bytes = core::files::read(filesDir / name);
    if (!bytes)
        return fail(im::kErrorAttachmentNotFound, "the file is not at the service");
    // A receiver's take; once every receiver has taken the file as often as its message names it, it
    // goes with the message.
    if (auto untaken = core::parseJson(core::textAt(*row, "untaken")); untaken && untaken->is_array()) {
        auto mine = std::find(untaken->begin(), untaken->end(), core::Value(c.me));
        if (mine != untaken->end()) {
            untaken->erase(mine);
            db.run("UPDATE relay_files SET untaken = ? WHERE name = ?", { untaken->dump(), name });
            if (untaken->empty()) {
                takenFiles.insert(name);
                dropTakenFilesLocked();
            }
        }
    }
    return ok({ { "data", core::base64Encode(*bytes) } });
}

core::Value Relay::Impl::groups(const Call& c)
{
    core::Value out = core::Value::array();
    for (const auto& g : groupsOfLocked(c.me))
        out.push_back(im::wire::fromGroup(g));
    return ok({ { "groups", out } });
}

core::Value Relay::Impl::joinOrLeaveRoom(const Call& c, bool join)
{
    std::string id = core::textAt(c.body, "id");
    auto it = rooms.find(id);
    if (it == rooms.end())
        return fail(im::kErrorChatroomNotFound, "no such chat room");
    im::Chatroom room { id, it->second.subject };
    if (join && it->second.occupants.contains(c.me))
        return fail(im::kErrorChatroomAlreadyJoined, "already in the chat room");
    if (!join && !it->second.occupants.contains(c.me))
        return fail(im::kErrorNotInChatroom, "not in the chat room");
    auto others = it->second.occupants; // a session found ended leaves the room
    for (const auto& other : others)
        if (other != c.me)
            keepEventLocked(other, core::Value { { "type", "chatroom" }, { "kind", join ? 0 : 1 }, { "room", im::wire::fromChatroom(room) },
                                       { "username", c.me } },
                c.me, Keep::Transient);
    commitLocked();
    if (join)
        it->second.occupants.insert(c.me);
    else
        it->second.occupants.erase(c.me);
    return ok({ { "room", im::wire::fromChatroom(room) } });
}

core::Value Relay::Impl::joinRoom(const Call& c)
{
    return joinOrLeaveRoom(c, true);
}

core::Value Relay::Impl::leaveRoom(const Call& c)
{
    return joinOrLeaveRoom(c, false);
}

core::Value Relay::Impl::addBuddy(const Call& c)
{
    std::string who = core::textAt(c.body, "username");
    if (who == c.me || !knownLocked(who))
        return fail(im::kErrorUserNotFound, "no such account");
    if (isBuddyLocked(c.me, who))
        return fail(im::kErrorAlreadyBuddies, "already friends");
    db.run("INSERT OR IGNORE INTO relay_requests (sender, receiver) VALUES (?, ?)", { c.me, who });
    im::BuddyEvent e { 0, c.me, std::nullopt };
    if (auto* m = core::member(c.body, "message"); m && m->is_string())
        e.message = m->get<std::string>();
    deliverBuddyLocked(who, e);
    return ok();
}

core::Value Relay::Impl::answerBuddy(const Call& c)
{
    std::string who = core::textAt(c.body, "username");
    if (db.run("DELETE FROM relay_requests WHERE sender = ? AND receiver = ?", { who, c.me }) == 0)
        return fail(im::kErrorBuddyRequestNotFound, "no request from this account");
    bool accept = core::boolAt(c.body, "accept");
    if (accept) {
        ensureAccountLocked(c.me);
        ensureAccountLocked(who);
        db.run("INSERT OR IGNORE INTO relay_buddies (account, buddy) VALUES (?, ?), (?, ?)", { c.me, who, who, c.me });
    }
    deliverBuddyLocked(who, im::BuddyEvent { accept ? 1 : 2, c.me, std::nullopt });
    return ok();
}

core::Value Relay::Impl::listBuddies(const Call& c)
{
    return ok({ { "buddies", buddiesLocked(c.me) } });
}

core::Value Relay::Impl::removeBuddy(const Call& c)
{
    std::string who = core::textAt(c.body, "username");
    if (!isBuddyLocked(c.me, who))
        return fail(im::kErrorUserNotFound, "not a friend");
    ensureAccountLocked(who);
    db.run("DELETE FROM relay_buddies WHERE (account = ? AND buddy = ?) OR (account = ? AND buddy = ?)", { c.me, who, who, c.me });
    return ok();
}

core::Value Relay::Impl::block(const Call& c)
{
    std::string who = core::textAt(c.body, "username");
    if (who == c.me || !knownLocked(who))
        return fail(im::kErrorUserNotFound, "no such account");
    setBlockedLocked(c.me, who, core::boolAt(c.body, "blocked"));
    return ok();
}

core::Value Relay::Impl::listBlocked(const Call& c)
{
    const auto& blocked = blockedByLocked(c.me);
    return ok({ { "blocked", std::vector<std::string>(blocked.begin(), blocked.end()) } });
}

core::Value Relay::Impl::groupBans(const Call& c)
{
    std::string id = core::textAt(c.body, "id");
    auto g = groupLocked(id);
    if (!g)
        return fail(im::kErrorGroupNotFound, "no such group");
    if (std::find(g->members.begin(), g->members.end(), c.me) == g->members.end())
        return fail(im::kErrorNotGroupMember, "not a member of the group");
    const auto& b = bans[id];
    return ok({ { "members", std::vector<std::string>(b.begin(), b.end()) } });
}

core::Value Relay::Impl::banInGroup(const Call& c)
{
    std::string id = core::textAt(c.body, "id");
    auto g = groupLocked(id);
    if (!g)
        return fail(im::kErrorGroupNotFound, "no such group");
    // Class groups belong to the school: no student owns one.
    if (g->owner.empty() || g->owner != c.me)
        return fail(im::kErrorNotGroupOwner, "only the group's owner may do this");
    if (core::boolAt(c.body, "banned"))
        bans[id].insert(core::textAt(c.body, "member"));
    else
        bans[id].erase(core::textAt(c.body, "member"));
    return ok();
}

// Every operation of an open session. `send` and `events` take the lock themselves (the files of a
// message are decoded, and a poll waits, without it); the others run under it.
const std::map<std::string, Relay::Impl::Operation, std::less<>>& Relay::Impl::operations()
{
    static const std::map<std::string, Operation, std::less<>> table = {
        { "send", { &Impl::send, false } },
        { "events", { &Impl::events, false } },
        { "logout", { &Impl::logout, true } },
        { "deviceToken", { &Impl::deviceToken, true } },
        { "waiting", { &Impl::waiting, true } },
        { "ack", { &Impl::readAck, true } },
        { "file", { &Impl::file, true } },
        { "groups", { &Impl::groups, true } },
        { "chatroom/join", { &Impl::joinRoom, true } },
        { "chatroom/leave", { &Impl::leaveRoom, true } },
        { "buddy/add", { &Impl::addBuddy, true } },
        { "buddy/answer", { &Impl::answerBuddy, true } },
        { "buddy/list", { &Impl::listBuddies, true } },
        { "buddy/remove", { &Impl::removeBuddy, true } },
        { "block", { &Impl::block, true } },
        { "block/list", { &Impl::listBlocked, true } },
        { "group/bans", { &Impl::groupBans, true } },
        { "group/ban", { &Impl::banInGroup, true } },
    };
    return table;
}

Relay::Relay(Database& db, Service& service, std::filesystem::path filesDir)
    : m(std::make_unique<Impl>(db, service, std::move(filesDir)))
{
    {
        std::lock_guard lock(m->mutex);
        m->loadSessionsLocked();
        m->sweepFilesLocked(true);
    }
    // The customer-service desk's room that every login reply names.
    createChatroom("kefu_room_01", "客服");
}

Relay::~Relay()
{
    // The open sessions and what waits for them are in the database already: they outlive a restart.
    shutdown();
    try {
        std::lock_guard lock(m->mutex);
        m->flushLocked();
        m->removeAcknowledgedLocked();
        m->dropTakenFilesLocked();
    } catch (const std::exception& e) {
        core::log::error("relay", std::string("what the clients acknowledged could not be removed: ") + e.what());
    }
}

void Relay::shutdown()
{
    std::lock_guard lock(m->mutex);
    m->stopping = true;
    m->changed.notify_all();
}

core::Value Relay::handle(const std::string& operation, const core::Value& body, const std::string& bearer,
    const std::string& pictureBase)
{
    try {
        if (operation == "login" || operation == "resume")
            return m->open(body, operation == "resume");
        Impl::Call call { body, core::sha256Hex(bearer), {}, pictureBase };
        auto op = Impl::operations().find(operation);
        // `send` and `events` take the lock, and check the session under it, themselves.
        if (op != Impl::operations().end() && !op->second.locked)
            return (m.get()->*op->second.run)(call);
        std::lock_guard lock(m->mutex);
        m->flushLocked();
        if (auto refused = m->authenticateLocked(call))
            return *refused;
        if (op == Impl::operations().end())
            return fail(im::kErrorGeneral, "unknown operation");
        return (m.get()->*op->second.run)(call);
    } catch (const std::exception& e) {
        core::log::error("relay", std::string("request failed: ") + e.what());
        // Nothing the failed operation meant to keep is written later with another's.
        std::lock_guard lock(m->mutex);
        m->discardLocked();
        return fail(im::kErrorGeneral, "the relay could not handle the request");
    }
}

void Relay::install(httplib::Server& server, const std::string& prefix)
{
    server.Post(prefix + R"(/im/([A-Za-z]+(?:/[A-Za-z]+)?))", [this](const httplib::Request& req, httplib::Response& res) {
        std::string op = req.matches[1].str();
        std::string bearer;
        auto auth = req.get_header_value("Authorization");
        if (auth.rfind("Bearer ", 0) == 0)
            bearer = auth.substr(7);
        auto body = core::parseJson(req.body);
        core::Value reply = body && body->is_object() ? handle(op, *body, bearer, pictureBaseForHost(req.get_header_value("Host")))
                                                               : fail(im::kErrorGeneral, "the body must be a JSON object");
        res.status = 200;
        res.set_content(reply.dump(), "application/json; charset=utf-8");
    });
}

void Relay::addServiceAccount(const std::string& username)
{
    std::lock_guard lock(m->mutex);
    m->serviceAccounts.insert(username);
}

void Relay::createChatroom(const std::string& id, const std::string& subject)
{
    std::lock_guard lock(m->mutex);
    m->rooms[id].subject = subject;
}

void Relay::setForbiddenWords(std::vector<std::string> words)
{
    std::lock_guard lock(m->mutex);
    m->forbidden = std::move(words);
}

bool Relay::sendSystemMessage(const std::string& sender, const std::string& to, const std::string& text, long long timestampMs,
    const std::function<void()>& inSameTransaction)
{
    return sendSystemMessages({ { sender, to, text, timestampMs } }, [&](size_t) {
        if (inSameTransaction)
            inSameTransaction();
    }).front();
}

std::vector<bool> Relay::sendSystemMessages(const std::vector<PlatformMessage>& messages, const std::function<void(size_t)>& inSameTransaction)
{
    std::lock_guard lock(m->mutex);
    // Stages the messages at `which` and writes them in one transaction; whether each is held.
    auto write = [&](const std::vector<size_t>& which) {
        std::vector<size_t> kept;
        try {
            for (size_t i : which) {
                const auto& p = messages[i];
                if (!isSystemSender(p.sender) || !m->knownLocked(p.to))
                    continue;
                im::Message message;
                message.messageId = im::newMessageId();
                message.from = p.sender;
                message.to = p.to;
                message.conversationId = p.sender;
                message.timestamp = p.timestampMs;
                message.chatType = im::ChatType::Chat;
                message.bodies.push_back(im::MessageBody::makeText(p.text));
                // The messages tab names a system sender's conversation only from a message that
                // carries an ext.
                message.ext = core::Value { { "system", p.sender } };
                message.deliveryState = im::DeliveryState::Delivered;
                // Remembered like any accepted message, so the receiver's read receipt finds its
                // sender. Kept whatever waits for the receiver already: the platform's word is not
                // crowded out.
                m->stageAcceptedLocked(message);
                m->keepMessageLocked(p.to, message, Impl::Keep::Always);
                kept.push_back(i);
            }
            if (!kept.empty())
                m->commitLocked([&] {
                    if (inSameTransaction)
                        for (size_t i : kept)
                            inSameTransaction(i);
                });
            return std::make_pair(true, kept);
        } catch (const std::exception& e) {
            m->discardLocked();
            core::log::error("relay", std::string("a system message could not be kept: ") + e.what());
            return std::make_pair(false, std::vector<size_t>());
        }
    };
    std::vector<bool> held(messages.size(), false);
    std::vector<size_t> all(messages.size());
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = i;
    auto [written, kept] = write(all);
    if (!written && messages.size() > 1)
        for (size_t i : all)
            if (auto [one, keptOne] = write({ i }); one && !keptOne.empty())
                held[i] = true;
    for (size_t i : kept)
        held[i] = true;
    return held;
}

void Relay::setStoredFileLimits(long long bytesPerSender, long long bytes)
{
    std::lock_guard lock(m->mutex);
    m->maxStoredBytesPerSender = bytesPerSender;
    m->maxStoredBytes = bytes;
}

std::vector<im::Message> Relay::acceptedMessages() const
{
    std::lock_guard lock(m->mutex);
    std::vector<im::Message> out;
    for (const auto& row : m->db.query("SELECT message FROM relay_accepted WHERE accepted >= ? ORDER BY n", { clockNow() - kAcceptedLifetime }))
        if (auto message = core::parseJson(core::textAt(row, "message")); message && message->is_object())
            out.push_back(im::wire::toMessage(*message));
    return out;
}

bool Relay::isOnline(const std::string& username) const
{
    std::lock_guard lock(m->mutex);
    return m->current.contains(username);
}

int Relay::openPolls() const
{
    std::lock_guard lock(m->mutex);
    int n = 0;
    for (const auto& [digest, count] : m->polls)
        n += count;
    return n;
}

std::vector<std::string> Relay::buddiesOf(const std::string& username)
{
    std::lock_guard lock(m->mutex);
    return m->buddiesLocked(username);
}

} // namespace sandbox
