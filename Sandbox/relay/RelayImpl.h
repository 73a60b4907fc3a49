#pragma once
// Inside the messaging relay (Sandbox/relay/Relay.h is its face): Relay::Impl and what its parts share.
// Its member functions are defined by concern: Store.cpp (tables, accounts, what waits, accepted
// messages, files), Writer.cpp (numbering and writing what the operations staged), Sessions.cpp
// (sessions and the events they hold), Routes.cpp (the operations); Relay.cpp puts it together.

#include "Sandbox/relay/Relay.h"

#include "Sandbox/base/SchoolClock.h"
#include "Platform/Core/Encoding.h"
#include "Platform/Core/Files.h"
#include "Platform/Core/Log.h"
#include "Platform/Services/IM/Sending.h"
#include "Platform/Services/IM/Wire.h"
#include "Sandbox/base/Database.h"
#include "Sandbox/base/Pictures.h"
#include "Sandbox/hub/Service.h"
#include "Sandbox/services/Message.h"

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
#include <unordered_map>
#include <utility>

namespace sandbox {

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
// and this many at most, the clients' and the platform's each (a school's close alone sends the
// platform's reminders by the tens of thousands: they crowd out no client's).
constexpr double kAcceptedLifetime = 7 * 24 * 3600;
constexpr size_t kMaxAccepted = 20000;
constexpr const char* kAcceptedTables[] = { "relay_accepted", "relay_platform_accepted" };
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

inline bool isSystemSender(const std::string& name)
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
CREATE TABLE IF NOT EXISTS relay_platform_accepted (n INTEGER PRIMARY KEY, id TEXT UNIQUE NOT NULL, message TEXT NOT NULL,
    accepted REAL NOT NULL);
DROP INDEX IF EXISTS relay_accepted_time;
CREATE TABLE IF NOT EXISTS relay_replaced (digest TEXT PRIMARY KEY, replaced REAL NOT NULL);
)";
// Made once the columns they name exist (a database of an earlier version gets them first).
constexpr const char* kIndexes = R"(
CREATE INDEX IF NOT EXISTS relay_waiting_files ON relay_waiting (files) WHERE files IS NOT NULL;
CREATE INDEX IF NOT EXISTS relay_files_sender ON relay_files (sender);
)";

inline core::Value fail(int code, const std::string& info)
{
    return core::Value { { "error", { { "code", code }, { "info", info } } } };
}

inline core::Value ok(core::Value v = core::Value::object())
{
    return v;
}

inline bool isFileName(const std::string& s)
{
    return s.size() == 32 && std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

inline std::vector<std::string> column(const std::vector<core::Value>& rows, const char* name)
{
    std::vector<std::string> out;
    for (const auto& row : rows)
        out.push_back(core::textAt(row, name));
    return out;
}

// The files a message names, each once.
inline std::vector<std::string> filesOf(const im::Message& m)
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
inline std::string senderOf(const core::Value& event)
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

struct Relay::Impl {
    Database& db;
    Service& service;
    // The sandbox's clock, which every time the relay keeps or stamps is read on: a message's, a
    // record's lifetime.
    SchoolClock& clock;
    std::filesystem::path filesDir;
    double clockNow() const { return clock.now().seconds; }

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
        // Accepted messages as remembered: their ids and wire texts, and whether the platform sent them.
        struct Accepted {
            std::string id, text;
            bool platform = false;
        };
        std::vector<Accepted> accepted;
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

    // The relay's lock. It is held a few tens of microseconds at a time, less than a sleeping thread
    // takes to be woken on this kind of machine: a thread that finds it taken looks again for a
    // while before it sleeps, so that the lock goes on to a waiting thread as it is let go.
    class Lock {
    public:
        void lock()
        {
            if (try_lock())
                return;
            auto until = std::chrono::steady_clock::now() + kLookFor;
            do {
                for (int i = 0; i < 64; ++i) {
                    if (m_state.load(std::memory_order_relaxed) == kFree && try_lock())
                        return;
#if defined(__x86_64__) || defined(__i386__)
                    __builtin_ia32_pause();
#endif
                }
            } while (std::chrono::steady_clock::now() < until);
            while (m_state.exchange(kWaitedFor, std::memory_order_acquire) != kFree)
                m_state.wait(kWaitedFor, std::memory_order_relaxed);
        }
        bool try_lock()
        {
            int free = kFree;
            return m_state.compare_exchange_strong(free, kTaken, std::memory_order_acquire, std::memory_order_relaxed);
        }
        void unlock()
        {
            if (m_state.exchange(kFree, std::memory_order_release) == kWaitedFor)
                m_state.notify_one();
        }

    private:
        static constexpr std::chrono::microseconds kLookFor { 50 };
        static constexpr int kFree = 0, kTaken = 1, kWaitedFor = 2;
        std::atomic<int> m_state { kFree };
    };
    mutable Lock mutex;
    std::condition_variable_any changed;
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
    // The sends queued or being written, and those written but not yet applied, by the ids of the
    // messages they accepted: the database knows those messages only once the write has committed,
    // so a resend meanwhile is recognised here. Entered as a send is queued, gone as its write is
    // applied (whether it was written or not); kept under the relay's lock.
    std::unordered_map<std::string, std::shared_ptr<Pending>> inFlight;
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
    // While set, nobody takes a batch from the queue (a test holds the writes so).
    bool writesHeld = false;
    std::condition_variable writesReleased;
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

    Impl(Database& d, Service& s, SchoolClock& c, std::filesystem::path dir);
    ~Impl();
    void writeOnWhenCalled();
    // A number for a row written in the current transaction; every so many, the reservation moves on
    // in the same transaction.
    long long allocateSeqLocked();

    // A database of an earlier version: the columns this one adds, filled from what the rows hold.
    void upgradeLocked();

    // --- what the platform knows ---
    std::optional<core::Value> platformUser(const std::string& account);
    bool knownLocked(const std::string& account);
    // An account's relay record; its buddies start from the platform's friendships.
    void ensureAccountLocked(const std::string& name);
    std::vector<std::string> buddiesLocked(const std::string& name);
    bool isBuddyLocked(const std::string& name, const std::string& other);
    const std::set<std::string>& blockedByLocked(const std::string& name);
    bool blocksLocked(const std::string& name, const std::string& other) { return blockedByLocked(name).contains(other); }
    void setBlockedLocked(const std::string& name, const std::string& other, bool blocked);
    std::vector<im::Group> groupsOfLocked(const std::string& account);
    std::optional<im::Group> groupLocked(const std::string& groupId);

    // --- sessions ---
    // Whether the platform session the relay session was opened with is still live. Asked of the
    // database only when a session ended somewhere or its lifetime ran out since it was last found live.
    bool platformSessionLive(Session& s);
    // The account's session when it is open and its platform session has not ended (one that has is
    // ended here).
    Session* liveSessionLocked(const std::string& account);
    // A session that ends leaves its events in the database: they wait for the account's next login.
    // Its transient ones go.
    void endSessionLocked(const std::string& digest);

    // --- what waits ---
    AccountLoad& loadOfLocked(const std::string& account);
    // Follows a row added (count 1) or removed (-1), when the account's load is being followed.
    void countLocked(const std::string& account, const std::string& sender, long long bytes, int count);
    // Whether `bytes` more from `sender` fit in what waits for the account.
    bool roomForLocked(const std::string& account, const std::string& sender, size_t bytes);
    // Removes rows of the account (`condition` on their seq, with its parameters); the files they
    // name stay a while for the receiver to fetch.
    void dropRowsLocked(const std::string& account, const std::string& condition, const Database::Params& params, bool mayNameFiles);

    // --- delivery ---
    static bool roomInSession(const Session& s, size_t bytes)
    {
        return s.events.size() < kMaxSessionEvents && s.bytes + bytes <= kMaxSessionBytes;
    }
    // Keeps an event for the account: a row written by the operation's transaction (commitLocked),
    // and, once that has committed, in the memory of the account's open session. False when it is not
    // kept: the sender's share or the account's queue is full, or a transient event has no open
    // session with room for it.
    bool keepLocked(const std::string& account, Event e, Keep keep, const std::vector<std::string>& files = {});
    bool keepMessageLocked(const std::string& account, const im::Message& m, Keep keep, size_t wireBytes = 0);
    bool keepEventLocked(const std::string& account, core::Value value, const std::string& sender, Keep keep);
    // Writes staged work inside the caller's transaction; each row gets its number here, in the
    // order of writing.
    void writeStagedLocked(Staged& work);
    // After the commit: the events go to the open sessions, in the order of their numbers.
    void handOutLocked(Staged& work);
    // A failed write: what was counted for its rows no longer holds and is counted again from the
    // database; its files go.
    void undoLocked(const Staged& work);
    // Writes what the operation kept in one transaction (with `also`, which the caller wants in the
    // same one), then hands the events to the open sessions and remembers the accepted messages. When
    // the transaction fails nothing of it stays, and the error goes on to the caller. Sends queued
    // before it are written first.
    void commitLocked(const std::function<void()>& also = {});
    // Queues what a send staged and returns once it is written, without the lock unless it throws
    // (the write's error).
    void commitQueuedLocked(std::unique_lock<Lock>& lock);
    // Writes what is queued, batch after batch, until nothing is; a send's thread (not `onItsOwn`)
    // writes its own batch and then calls the writer to write on, or writes on itself while the writer
    // is still busy with its last write (it never waits for the writer, nor the writer for it).
    void writeQueue(bool onItsOwn);
    // One transaction for the batch; when it fails, each send again in one of its own, so that one
    // send's failure is not the others'.
    void writeBatch(Write& w);
    void writeBatchLocked(std::vector<std::shared_ptr<Pending>>& batch);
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
    void applyWrittenLocked();
    // The same, taking the lock for it and waking after letting it go.
    void applyWritten();
    // The same, leaving the wakes to the caller (after it lets go of the lock).
    void applyWrittenLocked(Wakes& wakes);
    // Waits until nobody writes the queue and applies what was written: for what must not overlap a
    // write (numbering rows, opening or ending a session) or must come after the sends queued before
    // it. Holding the lock, no send queues meanwhile.
    void flushLocked();
    // What an operation staged and will not write (it was refused): its files go.
    void discardLocked();
    // One event kept and written at once.
    bool deliverLocked(const std::string& account, core::Value value, const std::string& sender, Keep keep = Keep::WithinShare);
    void deliverAckLocked(const std::string& target, const im::ReadAck& ack);
    void deliverBuddyLocked(const std::string& target, const im::BuddyEvent& e);
    // Remembers who sent what to whom (for resends and read receipts), without texts or ext: made
    // ready while staging, written with the operation's rows.
    void stageAcceptedLocked(const im::Message& m, bool byPlatform = false);
    // Forgets what was accepted longer ago than its lifetime, and the oldest beyond the most kept.
    // The rows are in the order they were accepted: those out of their lifetime are the ones before
    // the first still in it, found from the oldest end without an index on the time (one more page
    // for every message written). After the clock was set back, a row stamped later than the ones
    // after it keeps them until it goes itself (or the most kept is passed); a lookup never takes a
    // row out of its lifetime all the same.
    // Each record written to is looked at (once a transaction: `written` says which were).
    void forgetAcceptedLocked(const std::vector<Staged::Accepted>& written, bool looked[2]);
    void forgetAcceptedLocked(const std::vector<Staged::Accepted>& written);
    // The message accepted under this id within its lifetime.
    std::optional<im::Message> acceptedLocked(const std::string& id);
    // The send that accepted a message under this id and is not applied yet, and the message as it
    // is remembered.
    struct InFlight {
        std::shared_ptr<Pending> send;
        im::Message message;
    };
    std::optional<InFlight> inFlightLocked(const std::string& id);

    // --- the session's events ---
    // The client has the session's events up to `since`: they go from memory now, and from the
    // database with the relay's next write.
    void acknowledgeLocked(Session& s, long long since);
    // Removes the rows of what the clients acknowledged; with the relay's next write rather than on
    // the way of each poll.
    void removeAcknowledgedLocked();
    void dropAcknowledgedLocked(const std::vector<AckRemoval>& removals);
    // Removals whose write failed: the rows are still there, and the next write removes them.
    void requeueAcknowledged(const std::vector<AckRemoval>& removals);
    // Reads the session's next events back from the database once memory holds none of them.
    void refillLocked(Session& s);

    // --- files ---
    // Removes the files no waiting item names whose time is up; at start, also those the database
    // does not know (written for a send that never committed).
    void sweepFilesLocked(bool atStart = false);

    // Removes the files every receiver has taken that no waiting item names any more.
    void dropTakenFilesLocked();
    // Refuses a file that would take `sender` or the relay past what they may keep; nothing when it fits.
    std::optional<core::Value> storedFileRefusalLocked(const std::string& sender, long long bytes);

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
    core::Value listSentRequests(const Call& c);
    core::Value removeBuddy(const Call& c);
    core::Value block(const Call& c);
    core::Value listBlocked(const Call& c);
    core::Value groupBans(const Call& c);
    core::Value banInGroup(const Call& c);
};

} // namespace sandbox
