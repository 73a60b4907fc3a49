#pragma once
// Inside the server (Sandbox/Server.h is its face): Server::Impl and what its two halves share.
// Server.cpp opens the data and puts the sandbox together; ServerRoutes.cpp serves its HTTP routes.

#include "Sandbox/Server.h"

#include "Sandbox/base/Catalogue.h"
#include "Sandbox/base/Crypto.h"
#include "Sandbox/base/Database.h"
#include "Sandbox/base/SchoolClock.h"
#include "Sandbox/hub/Service.h"
#include "Sandbox/relay/Relay.h"

#include <httplib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <thread>

namespace sandbox {

constexpr size_t kKeptRequests = 10000;
// The largest request body: a 10 MB picture, base64 twice inside an envelope that is base64 twice,
// fits; anything larger is refused with 413 before it is read.
constexpr size_t kMaxBody = 48 * 1024 * 1024;
// After a body this large the freed memory is handed back to the system at once.
constexpr size_t kLargeBody = 1024 * 1024;
// The requests kept for requests(), split in shards taken in turn, so that workers recording at
// once rarely wait on each other; the summary that drops out is freed after its shard is released.
class RequestLog {
public:
    void add(RecordedRequest r)
    {
        uint64_t sequence = m_next.fetch_add(1, std::memory_order_relaxed);
        Shard& shard = m_shards[sequence % kShards];
        std::optional<RecordedRequest> dropped;
        {
            std::lock_guard lock(shard.mutex);
            shard.entries.emplace_back(sequence, std::move(r));
            if (shard.entries.size() > kKeptRequests / kShards) {
                dropped = std::move(shard.entries.front().second);
                shard.entries.pop_front();
            }
        }
    }

    // Every kept request, oldest first.
    std::vector<RecordedRequest> all() const
    {
        std::vector<std::pair<uint64_t, RecordedRequest>> entries;
        for (const Shard& shard : m_shards) {
            std::lock_guard lock(shard.mutex);
            entries.insert(entries.end(), shard.entries.begin(), shard.entries.end());
        }
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<RecordedRequest> out;
        out.reserve(entries.size());
        for (auto& e : entries)
            out.push_back(std::move(e.second));
        return out;
    }

    void clear()
    {
        for (Shard& shard : m_shards) {
            std::deque<std::pair<uint64_t, RecordedRequest>> gone;
            std::lock_guard lock(shard.mutex);
            gone.swap(shard.entries);
        }
    }

private:
    static constexpr size_t kShards = 16;
    struct Shard {
        mutable std::mutex mutex;
        std::deque<std::pair<uint64_t, RecordedRequest>> entries;
    };
    std::array<Shard, kShards> m_shards;
    std::atomic<uint64_t> m_next { 0 };
};

struct Server::Impl {
    Options options;
    std::string error;
    std::filesystem::path dataDir;
    bool ownsDataDir = false;
    // start() found the data folder held by another process.
    bool dataFolderInUse = false;
    std::unique_ptr<Database> db;
    std::unique_ptr<SchoolClock> clock;
    std::unique_ptr<KeyPair> key;
    std::unique_ptr<Service> service;
    std::unique_ptr<Relay> relay;
    // GuardedServers, both.
    std::unique_ptr<httplib::Server> campus;
    std::unique_ptr<httplib::Server> rollCall;
    std::thread campusThread, rollCallThread;
    int campusPort = 0, rollCallPort = 0;
    std::string urlHost;
    std::string faceKey;
    std::filesystem::path keyFile;
    // The key was made by this start and is saved once the data is open.
    bool keyIsNew = false;
    // A key pair being made (with Options::openInBackground), taken by the first that needs it.
    std::mutex keyMutex;
    std::future<std::unique_ptr<KeyPair>> newKey;
    KeyPair* awaitKey();
    // The public key's text once known ("" when no key could be made).
    std::shared_ptr<std::promise<std::string>> publicTold = std::make_shared<std::promise<std::string>>();
    std::shared_future<std::string> publicText = publicTold->get_future().share();
    void tellPublicKey(const std::string& text);

    // Opening, then ready (or failed); with Options::openInBackground the opening runs on `opener`.
    enum class Phase { Idle, Opening, Ready, Failed };
    mutable std::mutex phaseMutex;
    mutable std::condition_variable phaseChanged;
    Phase phase = Phase::Idle;
    std::thread opener;
    void setPhase(Phase next);
    // Waits while the data is being opened; the members it makes may be used once this returns.
    void awaitOpened() const;
    // Opens the database's file (creating it when missing); false with `why`.
    bool openDatabase(std::string& why);
    // The database was made by this start.
    bool fresh = false;
    // Closes and removes the database this start made (a start that failed leaves none behind).
    void removeFreshDatabase();
    // Prepares (on a new database, seeds) the data opened by openDatabase and installs the routes;
    // false with `why`.
    bool open(Server& self, std::string& why);
    // Accepts connections on the bound ports.
    void serve();

    RequestLog log;
    std::mutex logFileMutex;
    std::ofstream logFile;
    // Hands freed memory back to the system once a burst of requests is over.
    std::thread trimThread;
    // Requests answered so far; tells the trimmer whether anything happened.
    std::atomic<uint64_t> served { 0 };
    void trimWhenIdle();

    mutable std::mutex faultMutex;
    std::map<std::string, Fault, std::less<>> faults;
    std::condition_variable stopped;
    bool stopping = false;

    std::optional<Fault> faultFor(std::string_view function) const;
    // Waits up to `seconds`; false when the sandbox stops meanwhile.
    bool stall(double seconds);
    // Waits until releaseHeld(); false when the sandbox stops meanwhile.
    bool holdUntilReleased();
    size_t held = 0;
    uint64_t releases = 0;

    bool recording() const { return options.keepRequests || logFile.is_open(); }
    void record(RecordedRequest r);
    // `caller`: where the request came from and the cookies it brought; a sign-in's device cookie
    // goes back with the reply.
    void serveApi(const std::string& interfaceField, httplib::Response& res, Host host, const std::string& pictureBase,
        Service::Caller& caller);
    // Where the pictures of a reply are answered: the host the request came to (the campus port for
    // a request to the separate roll-call port, which serves no pictures).
    std::string pictureBaseFor(const httplib::Request& req, Host host) const;
    void install(httplib::Server& server, const std::string& prefix, Host host, bool withDevEndpoints);
    // Binds the listener to `wanted` (0: a free port the system picks) and says the port in `port`;
    // false when it cannot listen there (a port another program listens on among the reasons), with
    // why in `why`.
    bool bind(httplib::Server& server, int wanted, int& port, std::string& why);
};

} // namespace sandbox
