#include "Sandbox/Server.h"
#include "Sandbox/ServerImpl.h"
#include "Sandbox/services/Console.h"

#include "Platform/Core/Encoding.h"
#include "Platform/Core/Files.h"
#include "Platform/Core/FolderLock.h"
#include "Platform/Core/Log.h"
#include "Sandbox/base/Catalogue.h"
#include "Sandbox/base/Crypto.h"
#include "Sandbox/base/Database.h"
#include "Sandbox/base/Memory.h"
#include "Sandbox/base/Pictures.h"
#include "Sandbox/base/SchoolClock.h"
#include "Sandbox/http/Connections.h"
#include "Sandbox/http/Envelope.h"
#include "Sandbox/hub/Service.h"
#include "Sandbox/relay/Relay.h"
#include "Sandbox/services/Pages.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <thread>

namespace sandbox {

Server::Server()
    : m(std::make_unique<Impl>())
{
}

Server::~Server()
{
    stop();
}

bool Server::start(const Options& options)
{
    // Blocks of a megabyte or more (request bodies, the decoders of the face service's pictures) are
    // mapped on their own and unmapped when freed. Left to itself, the C library raises that size
    // once the first such block is freed, and puts later ones in the heap of the thread that asks,
    // whose top no trim gives back: a burst of large uploads would leave the process holding its
    // peak for good. (A thread-caching allocator, where the program has one, is asked to give such
    // blocks back after each instead.)
    static std::once_flag mapLargeBlocks;
    if (options.ownsProcess)
        std::call_once(mapLargeBlocks, [] { mapLargeBlocksApart(kLargeBody); });
    // Each connection is a descriptor: the process may open as many as the system lets it.
    if (options.ownsProcess)
        raiseOpenFileLimit();
    stop();
    m = std::make_unique<Impl>();
    m->options = options;
    m->phase = Impl::Phase::Opening;
    auto fail = [&](const std::string& why) {
        core::log::error("sandbox", why);
        m->tellPublicKey("");
        stop();
        // Nothing is left of a start that did not happen: a database it made goes again.
        m->removeFreshDatabase();
        {
            std::lock_guard lock(m->phaseMutex);
            m->error = why;
        }
        m->setPhase(Impl::Phase::Failed);
        return false;
    };
    try {
        m->dataDir = options.dataDir;
        if (m->dataDir.empty()) {
            std::error_code ec;
            auto temporary = std::filesystem::temp_directory_path(ec);
            if (ec)
                return fail("no folder for temporary data ($TMPDIR): " + ec.message());
            m->dataDir = temporary / ("kestro-sandbox-" + randomHex(8));
            m->ownsDataDir = true;
        }
        std::string why;
        if (!core::files::ensureDirectory(m->dataDir, &why))
            return fail("cannot create the data folder " + m->dataDir.string() + ": " + why);
        if (options.holdDataFolder) {
            // Before anything in it is read or made: two sandboxes on one database and key pair
            // would each hand out sessions and codes the other does not know.
            auto hold = core::holdFolderForLife(m->dataDir, "sandbox.lock");
            if (hold.outcome == core::FolderHold::Outcome::InUse) {
                m->dataFolderInUse = true;
                return fail("a sandbox already runs on the data folder " + m->dataDir.string() + " (" + hold.holderText() + ")");
            }
            // Nor on one that cannot be locked: nothing would keep a second one off it.
            if (hold.outcome == core::FolderHold::Outcome::Failed)
                return fail("cannot lock the data folder " + m->dataDir.string() + " against a second sandbox on it: " + hold.error);
        }
        m->keyFile = options.keyFile.empty() ? m->dataDir / "sandbox_rsa.pem" : options.keyFile;
        // A key made before is read at once. A missing one is made on another thread while the
        // database is prepared; sandboxes on a temporary folder share one key per process.
        std::future<std::unique_ptr<KeyPair>> newKey;
        bool keyMissing = false;
        if (options.keyFile.empty()) {
            auto entry = core::files::entryAt(m->keyFile, &why);
            if (entry == core::files::Entry::Unknown)
                return fail("cannot read the key file " + m->keyFile.string() + ": " + why);
            keyMissing = entry == core::files::Entry::Missing;
        }
        // The new key is written once the data is open, perhaps after the start has returned: a
        // folder at its public key's name, which no file can replace, stops the start now.
        if (auto publicPath = KeyPair::publicKeyPathFor(m->keyFile);
            keyMissing && core::files::entryAt(publicPath) == core::files::Entry::Folder)
            return fail("cannot write the public key file " + publicPath.string() + ": it is a folder");
        // The database's file is opened before the start returns, also when the rest of the opening
        // goes on in the background: whatever stands at its name, it is told now, as the start's
        // failure, rather than to every request.
        if (!m->openDatabase(why))
            return fail(why);
        if (keyMissing) {
            newKey = std::async(std::launch::async, [temporary = m->ownsDataDir, told = m->publicTold]() -> std::unique_ptr<KeyPair> {
                std::unique_ptr<KeyPair> made;
                try {
                    if (!temporary) {
                        made = KeyPair::generate();
                    } else {
                        static std::once_flag once;
                        static std::unique_ptr<KeyPair> shared;
                        std::call_once(once, [] { shared = KeyPair::generate(); });
                        made = shared ? shared->share() : nullptr;
                    }
                } catch (const std::exception&) {
                    made = nullptr;
                }
                // Told as soon as it is made: a client waiting for the key need not wait for the data.
                told->set_value(made ? made->publicKeyText() : std::string());
                return made;
            });
            m->keyIsNew = true;
        } else {
            m->key = KeyPair::loadOrCreate(m->keyFile, false, &why);
            if (!m->key)
                return fail(why);
            m->tellPublicKey(m->key->publicKeyText());
        }
        m->faceKey = options.faceAppKey.empty() ? randomHex(16) : options.faceAppKey;
        m->urlHost = options.host == "0.0.0.0" || options.host.empty() ? "127.0.0.1" : options.host;
        if (m->urlHost.find(':') != std::string::npos)
            m->urlHost = "[" + m->urlHost + "]";
        ConnectionLimits limits;
        limits.headerSeconds = options.headerSeconds;
        limits.bodySeconds = options.bodySeconds;
        limits.bodyBytesPerSecond = options.bodyBytesPerSecond;
        limits.keepAliveSeconds = options.keepAliveSeconds;
        limits.perClient = options.connectionsPerClient;
        limits.workerThreads = options.workerThreads;
        limits.bodies = std::make_shared<BodyBudget>(options.bodyBudgetBytes, options.bodyBudgetPerClientBytes);
        m->campus = makeGuardedServer(limits);
        if (options.separateHosts)
            m->rollCall = makeGuardedServer(limits);
        auto bind = [&] {
            std::string why;
            if (!m->bind(*m->campus, options.port, m->campusPort, why))
                return fail("cannot listen on " + options.host + ":" + std::to_string(options.port) + why);
            if (m->rollCall && !m->bind(*m->rollCall, options.rollCallPort, m->rollCallPort, why))
                return fail("cannot listen on " + options.host + ":" + std::to_string(options.rollCallPort) + why);
            return true;
        };

        if (!options.openInBackground) {
            if (newKey.valid() && !(m->key = newKey.get()))
                return fail("cannot generate an RSA key");
            // Bound first: the addresses the data is opened with (pictures, the web site) carry the
            // port that bind() chose.
            if (!bind())
                return false;
            if (!m->open(*this, why))
                return fail(why);
            m->setPhase(Impl::Phase::Ready);
            m->serve();
            return true;
        }
        // The ports are bound first, so that their addresses are known before the data is ready; a
        // connection made meanwhile waits to be accepted. A new key pair is not waited for either:
        // the opening takes it when it is made, and so does whoever asks for the public key.
        if (!bind())
            return false;
        m->newKey = std::move(newKey);
        m->opener = std::thread([this]() mutable {
            std::string why;
            bool opened = false;
            try {
                opened = m->open(*this, why);
            } catch (const std::exception& e) {
                why = std::string("the sandbox could not start: ") + e.what();
            }
            if (!opened) {
                core::log::error("sandbox", why);
                std::lock_guard lock(m->phaseMutex);
                m->error = why;
            }
            // Served either way: when the opening failed, every request hears why.
            m->setPhase(opened ? Impl::Phase::Ready : Impl::Phase::Failed);
            m->serve();
        });
        return true;
    } catch (const std::exception& e) {
        return fail(std::string("the sandbox could not start: ") + e.what());
    }
}

bool Server::startFilesReadable(const Options& options, std::string* error)
{
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    // A temporary folder of its own is made new.
    if (options.dataDir.empty())
        return true;
    std::string why;
    auto keyFile = options.keyFile.empty() ? options.dataDir / "sandbox_rsa.pem" : options.keyFile;
    if (!KeyPair::canLoad(keyFile, options.keyFile.empty(), &why))
        return fail(why);
    auto database = options.dataDir / "sandbox.sqlite";
    if (core::files::entryAt(database, &why) == core::files::Entry::Unknown || !Database::canOpen(database, &why))
        return fail("cannot open the database " + database.string() + ": " + why);
    return true;
}

KeyPair* Server::Impl::awaitKey()
{
    std::lock_guard lock(keyMutex);
    if (!key && newKey.valid())
        key = newKey.get();
    return key.get();
}

void Server::Impl::tellPublicKey(const std::string& text)
{
    try {
        publicTold->set_value(text);
    } catch (const std::future_error&) {
        // Told already.
    }
}

bool Server::Impl::openDatabase(std::string& why)
{
    auto path = dataDir / "sandbox.sqlite";
    auto entry = core::files::entryAt(path, &why);
    if (entry == core::files::Entry::Unknown) {
        why = "cannot open the database " + path.string() + ": " + why;
        return false;
    }
    fresh = entry == core::files::Entry::Missing;
    db = Database::open(path, !ownsDataDir && !fresh, &why);
    if (db)
        return true;
    why = "cannot open the database " + path.string() + ": " + why;
    removeFreshDatabase();
    return false;
}

void Server::Impl::removeFreshDatabase()
{
    if (!fresh)
        return;
    db.reset();
    for (const char* suffix : { "", "-wal", "-shm" }) {
        auto file = dataDir / ("sandbox.sqlite" + std::string(suffix));
        struct stat st {};
        if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            ::unlink(file.c_str());
    }
    fresh = false;
}

bool Server::Impl::open(Server& self, std::string& why)
{
    // A new database is made and seeded without waiting for the disk, which a power cut would only
    // send back to empty (and the next start seeds it again); it is kept safe from then on. Its
    // syncs would otherwise hold up those of whoever shares the disk meanwhile, such as the app
    // starting beside its embedded sandbox.
    clock = std::make_unique<SchoolClock>(options.timeZone);
    if (options.clock)
        clock->set(*options.clock, options.clockRunning);
    service = std::make_unique<Service>(*db, *clock, dataDir / "pictures");
    service->setFaceCheck(options.faceCheck);
    service->setFaceDecodeSeconds(options.faceDecodeSeconds);
    service->setFaceDecodesAtOnce(options.faceDecodesAtOnce);
    service->setSchoolClasses(options.schoolClasses);
    service->setSessionLifetime(options.sessionLifetime);
    for (const auto& [function, fault] : options.faults)
        if (!self.setFault(function, fault)) {
            why = "no function \"" + function + "\" to make fail";
            return false;
        }
    service->prepare();
    if (fresh && !ownsDataDir)
        db->makeDurable();
    if (!awaitKey()) {
        why = "cannot generate an RSA key";
        return false;
    }
    if (keyIsNew && !key->save(keyFile, &why))
        return false;
    service->setKey(*key);
    relay = std::make_unique<Relay>(*db, *service, *clock, dataDir / "im-files");
    for (const auto& account : options.relayServiceAccounts)
        relay->addServiceAccount(account);
    service->setSystemMessageSink([relay = relay.get()](const std::vector<SystemMessage>& messages, const std::function<void(size_t)>& handedOver) {
        std::vector<Relay::PlatformMessage> out;
        for (const auto& message : messages)
            out.push_back({ message.sender, message.receiver, message.text, static_cast<long long>(message.sentAt * 1000) });
        return relay->sendSystemMessages(out, handedOver);
    });
    service->setFriendshipWitness({
        [relay = relay.get()](const std::string& account, const std::string& requester) { return relay->takeConsentToFriendship(account, requester); },
        [relay = relay.get()](const std::string& a, const std::string& b) { relay->endBuddies(a, b); },
    });
    service->startAbsenceChecks();
    if (!options.requestLogFile.empty()) {
        logFile.open(options.requestLogFile, std::ios::app);
        if (!logFile) {
            why = "cannot open the request log " + options.requestLogFile.string();
            return false;
        }
    }
    if (options.separateHosts) {
        install(*campus, "", Host::Campus, true);
        install(*rollCall, "", Host::RollCall, false);
    } else {
        install(*campus, "/campus", Host::Campus, true);
        install(*campus, "/rollcall", Host::RollCall, false);
    }
    service->setPictureBaseUrl(self.rootUrl() + "/pic/");
    service->setWebSiteUrl(self.webSiteUrl());
    return true;
}

void Server::Impl::serve()
{
    campusThread = std::thread([s = campus.get()] { s->listen_after_bind(); });
    if (rollCall)
        rollCallThread = std::thread([s = rollCall.get()] { s->listen_after_bind(); });
    for (auto* s : { campus.get(), rollCall.get() })
        while (s && !s->is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    trimThread = std::thread([this] { trimWhenIdle(); });
}

void Server::Impl::setPhase(Phase next)
{
    {
        std::lock_guard lock(phaseMutex);
        phase = next;
    }
    phaseChanged.notify_all();
}

void Server::Impl::awaitOpened() const
{
    std::unique_lock lock(phaseMutex);
    phaseChanged.wait(lock, [this] { return phase != Phase::Opening; });
}

void Server::stop()
{
    if (!m)
        return;
    // A server still opening its data is let finish first: its listeners are then running and can
    // be stopped like any other.
    if (m->opener.joinable())
        m->opener.join();
    {
        std::lock_guard lock(m->faultMutex);
        m->stopping = true;
    }
    m->stopped.notify_all();
    // The absence check hands its reminders to the relay: it ends (after the batch under way) first.
    if (m->service)
        m->service->stopAbsenceChecks();
    if (m->relay)
        m->relay->shutdown();
    for (auto* s : { m->campus.get(), m->rollCall.get() })
        if (s) {
            s->stop();
            closeUnserved(*s);
        }
    if (m->campusThread.joinable())
        m->campusThread.join();
    if (m->trimThread.joinable())
        m->trimThread.join();
    if (m->rollCallThread.joinable())
        m->rollCallThread.join();
    m->campus.reset();
    m->rollCall.reset();
    if (m->service) {
        m->service->setSystemMessageSink(nullptr);
        m->service->setFriendshipWitness({});
    }
    m->relay.reset();
    m->service.reset();
    m->db.reset();
    if (m->ownsDataDir && !m->dataDir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m->dataDir, ec);
        m->ownsDataDir = false;
    }
}

bool Server::isRunning() const
{
    return m->campus && m->campus->is_running();
}

const std::string& Server::error() const
{
    m->awaitOpened();
    return m->error;
}

std::string Server::rootUrl() const
{
    return "http://" + m->urlHost + ":" + std::to_string(m->campusPort);
}

std::string Server::campusBaseUrl() const
{
    return rootUrl() + (m->options.separateHosts ? "/" : "/campus/");
}

std::string Server::rollCallBaseUrl() const
{
    if (m->options.separateHosts)
        return "http://" + m->urlHost + ":" + std::to_string(m->rollCallPort) + "/";
    return rootUrl() + "/rollcall/";
}

std::string Server::webSiteUrl() const
{
    std::string base = campusBaseUrl();
    return base.substr(0, base.size() - 1);
}

std::string Server::messagingUrl() const
{
    return rootUrl() + "/im/";
}

Relay* Server::relay()
{
    m->awaitOpened();
    return m->relay.get();
}

std::string Server::faceServiceUrl() const
{
    return rootUrl() + "/face";
}

std::string Server::faceAppKey() const
{
    return m->faceKey;
}

std::string Server::faceAppId()
{
    return "3b0d7f2a";
}

int Server::port() const
{
    return m->campusPort;
}

std::string Server::publicKey() const
{
    auto* key = m->awaitKey();
    return key ? key->publicKeyText() : std::string();
}

std::shared_future<std::string> Server::publicKeyLater() const
{
    return m->publicText;
}

std::filesystem::path Server::publicKeyPath() const
{
    // Written beside the data once it is open.
    m->awaitOpened();
    return m->key ? m->key->publicKeyPath() : std::filesystem::path();
}

std::filesystem::path Server::dataDirectory() const
{
    return m->dataDir;
}

bool Server::dataFolderInUse() const
{
    return m->dataFolderInUse;
}

std::optional<std::string> Server::decryptPasswordField(const std::string& field) const
{
    auto* key = m->awaitKey();
    if (!key)
        return std::nullopt;
    return sandbox::decryptPasswordField(*key, field);
}

void Server::setClock(core::Date moment, bool running)
{
    m->awaitOpened();
    if (!m->clock)
        return;
    m->clock->set(moment, running);
    if (m->service)
        m->service->ensureLessonsAround(moment);
}

void Server::awaitAbsenceCheck()
{
    m->awaitOpened();
    if (m->service)
        m->service->awaitAbsenceCheck();
}

void Server::followProcessClock()
{
    m->awaitOpened();
    if (!m->clock)
        return;
    m->clock->follow();
    if (m->service)
        m->service->ensureLessonsAround(m->clock->now());
}

core::Date Server::now() const
{
    m->awaitOpened();
    return m->clock ? m->clock->now() : core::Date::now();
}

void Server::setFaceCheck(bool on)
{
    m->awaitOpened();
    if (m->service)
        m->service->setFaceCheck(on);
}

Turns* Server::faceDecodes()
{
    m->awaitOpened();
    return m->service ? &m->service->faceDecodes() : nullptr;
}

Turns* Server::keyedFaceDecodes()
{
    m->awaitOpened();
    return m->service ? &m->service->keyedFaceDecodes() : nullptr;
}

std::optional<Fault> Server::Impl::faultFor(std::string_view function) const
{
    std::lock_guard lock(faultMutex);
    if (faults.empty())
        return std::nullopt;
    auto it = faults.find(function);
    if (it == faults.end())
        return std::nullopt;
    return it->second;
}

bool Server::Impl::stall(double seconds)
{
    std::unique_lock lock(faultMutex);
    return !stopped.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return stopping; });
}

bool Server::Impl::holdUntilReleased()
{
    std::unique_lock lock(faultMutex);
    uint64_t seen = releases;
    ++held;
    stopped.wait(lock, [&] { return stopping || releases != seen; });
    --held;
    return !stopping;
}

size_t Server::heldRequests() const
{
    std::lock_guard lock(m->faultMutex);
    return m->held;
}

ClientConnections Server::connectionsOf(const std::string& address) const
{
    ClientConnections out;
    for (auto* s : { m->campus.get(), m->rollCall.get() })
        if (s) {
            auto one = sandbox::connectionsOf(*s, address);
            out.open += one.open;
            out.waitingForClient += one.waitingForClient;
            // One budget for both listeners.
            out.bodyBytes = one.bodyBytes;
        }
    return out;
}

void Server::releaseHeld()
{
    {
        std::lock_guard lock(m->faultMutex);
        ++m->releases;
    }
    m->stopped.notify_all();
}

bool Server::setFault(const std::string& function, const Fault& fault)
{
    const FunctionInfo* info = findFunction(function);
    if (!info)
        return false;
    std::lock_guard lock(m->faultMutex);
    m->faults[std::string(info->name)] = fault;
    return true;
}

void Server::clearFault(const std::string& function)
{
    std::lock_guard lock(m->faultMutex);
    m->faults.erase(function);
}

void Server::clearFaults()
{
    std::lock_guard lock(m->faultMutex);
    m->faults.clear();
}

std::optional<Fault> Fault::parse(const std::string& text)
{
    auto number = [](const std::string& digits, double max) -> std::optional<double> {
        char* end = nullptr;
        double v = std::strtod(digits.c_str(), &end);
        if (digits.empty() || !end || *end || !(v >= 0) || v > max)
            return std::nullopt;
        return v;
    };
    if (text == "fail")
        return failure();
    if (text.starts_with("fail:")) {
        auto status = number(text.substr(5), 599);
        if (!status || *status < 100 || *status != static_cast<int>(*status))
            return std::nullopt;
        return failure(static_cast<int>(*status));
    }
    if (text.starts_with("stall:")) {
        auto seconds = number(text.substr(6), 3600);
        if (!seconds)
            return std::nullopt;
        return stall(*seconds);
    }
    if (text.starts_with("reply:")) {
        auto reply = parseRequestJson(text.substr(6));
        if (!reply || !reply->is_object())
            return std::nullopt;
        return answer(std::move(*reply));
    }
    return std::nullopt;
}

std::string Fault::describe() const
{
    std::string out;
    if (stallSeconds > 0) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g", stallSeconds);
        out = std::string("stall:") + seconds;
    }
    if (status) {
        std::string what = !reply.is_null() && status == 200 ? "reply:" + reply.dump() : "fail:" + std::to_string(status);
        out = out.empty() ? what : out + ", then " + what;
    }
    if (hold)
        out = out.empty() ? "hold" : out + ", then hold";
    return out;
}

std::vector<RecordedRequest> Server::requests() const
{
    return m->log.all();
}

void Server::clearRequests()
{
    m->log.clear();
}

std::optional<std::string> Server::smsCodeFor(const std::string& phone) const
{
    m->awaitOpened();
    return m->service ? m->service->smsCodeFor(phone) : std::nullopt;
}

core::Value Server::developerFixture() const
{
    m->awaitOpened();
    if (!m->db || !m->clock)
        return core::Value::object();
    return consoleFixture(*m->db, *m->clock, webSiteUrl(), rootUrl() + "/pic/");
}

bool isLoopbackAddress(const std::string& address)
{
    in_addr v4 {};
    if (::inet_pton(AF_INET, address.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6 {};
    if (::inet_pton(AF_INET6, address.c_str(), &v6) != 1)
        return false;
    if (IN6_IS_ADDR_LOOPBACK(&v6))
        return true;
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

std::vector<std::string> Server::implementedFunctions()
{
    return Service::implemented();
}

} // namespace sandbox
