#pragma once
// kestro's local platform server: the platform's HTTP API ("SerApi/v01" on a campus web host and a
// roll-call host), SMS codes, pictures, the face service stand-in and the fixed web pages, on a
// SQLite database seeded with a demo school.
//
// Typical use in a test or in the app's embedded default:
//
//     sandbox::Server server;
//     server.start();                         // 127.0.0.1, ephemeral port, fresh temporary data
//     config.campusBaseUrl = server.campusBaseUrl();     // "http://127.0.0.1:P/campus/"
//     config.rollCallBaseUrl = server.rollCallBaseUrl(); // "http://127.0.0.1:P/rollcall/"
//     config.publicKey = server.publicKey();             // 216 characters of base64
//     server.setClock(shanghai("2026-03-02 08:20:00"));
//     ... requests ...
//     server.requests();                      // what arrived, password fields as "***"
//     server.smsCodeFor("13800000001");       // the last code "sent" to a phone
//
// Seeded accounts (password in brackets): students "20150101" (abc123), "demo2015" (abc123),
// "20150102" (abc123, device "1234567801" bound), "20150103" (abc123), "20150201" (abc123, the
// demo week around the clock), freshman "20160101"
// (new123), teacher "T20100001" (abc123), administrator "admin" (abc123). Sandbox/README.md has
// the timetable and the list of functions that are real.

#include "Platform/Core/Clock.h"
#include "Platform/Core/Value.h"
#include "Sandbox/http/Connections.h"

#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sandbox {

// A development switch that makes one function misbehave, so that tests and scripts can show what
// the app does when the server fails while it is online.
struct Fault {
    // Wait this many (real) seconds before answering.
    double stallSeconds = 0;
    // 0: after the stall, run the function as usual. Otherwise answer with this HTTP status and
    // `reply` without running it.
    int status = 0;
    // The body of that answer; null means {"state": -1, "info": "the sandbox was told to fail"}.
    core::Value reply;
    // Each request waits, however long, until Server::releaseHeld() (in-process only): for a test
    // that needs one reply to come after another, with no guess at how long a request takes.
    bool hold = false;

    static Fault failure(int status = 500) { return Fault { 0, status, nullptr }; }
    static Fault answer(core::Value reply) { return Fault { 0, 200, std::move(reply) }; }
    static Fault stall(double seconds) { return Fault { seconds, 0, nullptr }; }
    static Fault held() { return Fault { 0, 0, nullptr, true }; }
    // "fail", "fail:503", "stall:5", "reply:{...JSON...}"; nothing when the text is none of these.
    static std::optional<Fault> parse(const std::string& text);
    // The same text back.
    std::string describe() const;
};
class Relay;
class Turns;

struct Options {
    // Where the database, the key pair and the pictures live. Empty: a new temporary folder that
    // is removed again by stop().
    std::filesystem::path dataDir;
    // One process at a time on the data folder: start() takes the kernel's lock on the folder itself
    // ("sandbox.lock" there names the process) and the process holds it until it ends. When another
    // process holds it, start() fails having written nothing (dataFolderInUse()); so it does when no
    // lock can be taken on the folder at all (it cannot be opened, the system refuses one).
    bool holdDataFolder = false;
    // Listening address; loopback unless told otherwise.
    std::string host = "127.0.0.1";
    // 0 picks a free port.
    int port = 0;
    // Serve the roll-call host on a second listener (at its root) instead of under "/rollcall/" of
    // the one listener. rollCallPort 0 picks a free port.
    bool separateHosts = false;
    int rollCallPort = 0;
    // The PEM private key to use; empty means "<dataDir>/sandbox_rsa.pem", generated when missing.
    std::filesystem::path keyFile;
    // The clock starts at this moment (frozen unless clockRunning); without it the sandbox follows
    // the process clock (core::Clock), such as a test's manual clock.
    std::optional<core::Date> clock;
    bool clockRunning = false;
    // The school's time zone (no daylight saving).
    std::string timeZone = "Asia/Shanghai";
    // What "Organization_PowerCheck" answers as "enable_face".
    bool faceCheck = false;
    // A new data folder is seeded with a school of this many classes of 40 students beside the demo
    // school (Service::setSchoolClasses); an existing one keeps what it holds.
    int schoolClasses = 0;
    // Keep a summary of the latest 10,000 requests for requests(). Off, the requests are not
    // summarized at all: a server under load spends nothing on a log nobody reads.
    bool keepRequests = false;
    // Also append every request, one JSON line each, to this file (tokens and passwords masked).
    std::filesystem::path requestLogFile;
    // How long a session lasts after its login, in seconds of the sandbox's clock.
    double sessionLifetime = 30 * 86400.0;
    // The sandbox is the process (kestro-sandbox, a test of the sandbox): it may tell the C library's
    // allocator how to place large blocks, a setting of the whole process. Embedded in the app it
    // does not: the app's drawing buffers would be mapped and faulted in anew every frame.
    bool ownsProcess = false;
    // Threads that serve connections at most. A connection holds one while a request of it is read
    // and answered; between requests it waits off the workers.
    size_t workerThreads = 1024;
    // An idle keep-alive connection (or one that sends nothing) is closed after this many seconds.
    double keepAliveSeconds = 2;
    // A client must send a request's line and headers within this many seconds of its first byte.
    double headerSeconds = 10;
    // And its body within this many seconds of the headers, or beyond them at bodyBytesPerSecond on
    // average (a large upload on a slow link goes on; a body trickling a byte at a time is cut off).
    double bodySeconds = 10;
    double bodyBytesPerSecond = 8192;
    // The bytes that request bodies being received may hold together. A body takes what has arrived
    // of it as it arrives (its request is answered 503 when that is not left) and gives it back once
    // answered; the last quarter goes only to addresses whose bodies hold a 1024th of it or less.
    size_t bodyBudgetBytes = 64 * 1024 * 1024;
    // Of them, what the bodies of one client address may hold together: the largest body the sandbox
    // takes, so that any address may send one, while three quarters of the budget are all it can have.
    size_t bodyBudgetPerClientBytes = 48 * 1024 * 1024;
    // Connections one client address may hold at once (fewer when the process may not open four
    // times as many descriptors, see connectionsPerClientWithin). When it holds them all, its next
    // connection takes the place of the one of them that has waited longest for its client; when none
    // waits (all are being answered), the next one is answered 503 and closed.
    size_t connectionsPerClient = 256;
    // The face service gives up decoding a picture (10701) once it has taken this much CPU time of
    // its thread.
    double faceDecodeSeconds = 3;
    // Pictures the face service decodes at once for signed-in users checking their own faces (0: as
    // many as the machine has cores); eight times as many more wait their turn, and the service is
    // busy (10116) beyond them. Callers with the key alone have half as many turns (at least one) and
    // a line of their own.
    size_t faceDecodesAtOnce = 0;
    // The key the face service asks of clients that send no user's token; empty: a new random one
    // (see Server::faceAppKey).
    std::string faceAppKey;
    // Functions that misbehave from the start (see setFault).
    std::vector<std::pair<std::string, Fault>> faults;
    // Messaging accounts of the platform's own services (the customer-service assistant) that anyone
    // may write to, registered with the relay as it is made (Relay::addServiceAccount).
    std::vector<std::string> relayServiceAccounts;
    // start() returns once the ports are bound, while the database is opened (on a fresh data
    // folder, created and seeded) and a new key pair made on other threads: a connection made
    // before that is done waits to be accepted, and the calls below that need the data (relay(),
    // setClock(), error()...) or the key (publicKey()) wait for it. For a client that asks nothing of the server at once, such
    // as the app's first screen. Should the opening fail, every request is answered 503 with the
    // reason, which error() also tells.
    bool openInBackground = false;
};

// One request as the sandbox received it, in a bounded summary: long texts are cut (their length
// noted), deep or wide values shortened, so that a flood of large requests cannot fill the memory.
struct RecordedRequest {
    std::string host;     // "campus" or "rollcall"
    std::string function; // "" when the envelope could not be read
    core::Value param;    // "Param" as decoded; password fields replaced by "***"
    int status = 0;       // HTTP status of the reply
    core::Value reply;    // the reply body
};

// Whether a peer's address, as its socket names it ("127.0.0.1", "::1", "::ffff:127.0.0.1"), is this
// machine's loopback: the development routes (/dev/...) answer no one else.
bool isLoopbackAddress(const std::string& address);

class Server {
public:
    Server();
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Opens (creating and seeding) the data and starts listening. False with error() on failure.
    bool start(const Options& options = {});
    // Whether the files a start with `options` reads in its data folder can be read now, looked at
    // and read only (nothing is made, changed or locked): the key (Options::keyFile, else the data
    // folder's), the place of its public key, and the database with the files beside it. Where one
    // cannot, false with what start() would say of it in `error`. For a program that must not touch
    // its own folders before it knows its sandbox can start there.
    static bool startFilesReadable(const Options& options, std::string* error = nullptr);
    void stop();
    bool isRunning() const;
    const std::string& error() const;

    // Base URLs of the two hosts, each ending in "/"; "SerApi/v01" follows.
    std::string campusBaseUrl() const;
    std::string rollCallBaseUrl() const;
    // The fixed web site (no trailing slash): "<site>/privacy.html", "<site>/phone.html", the home
    // page "<site>/"; the reward and medal pages are under the campus host too.
    std::string webSiteUrl() const;
    // "http://host:port" of the (first) listener: /dev/sms, /dev/clock, /pic/..., /face.
    std::string rootUrl() const;
    std::string faceServiceUrl() const;
    // The face service's key ("app_key" of its requests).
    std::string faceAppKey() const;
    // The face service's application id ("appid" of its requests, which it refuses without one): what
    // a configuration gives as "faceAppId", the same for every sandbox.
    static std::string faceAppId();
    // The messaging relay: "http://host:port/im/" + operation (Sandbox/relay/Relay.h).
    std::string messagingUrl() const;
    Relay* relay();
    int port() const;

    // The server's public key: one line of base64 SubjectPublicKeyInfo DER, and the file holding it.
    // With Options::openInBackground a new key pair is still being made when start() returns: these
    // wait for it.
    std::string publicKey() const;
    // The same without waiting here: ready once the key is known ("" when none could be made), for a
    // client that needs it only with its first password (after start()).
    std::shared_future<std::string> publicKeyLater() const;
    std::filesystem::path publicKeyPath() const;
    std::filesystem::path dataDirectory() const;
    // Whether the last start() failed because another process holds the data folder
    // (Options::holdDataFolder); error() names that process.
    bool dataFolderInUse() const;
    // Plain text of a password field as a client sends it; nothing when it does not decrypt.
    std::optional<std::string> decryptPasswordField(const std::string& field) const;

    // The sandbox's clock: frozen at a moment, running on from it, or following the process clock.
    void setClock(core::Date moment, bool running = false);
    void followProcessClock();
    core::Date now() const;
    void setFaceCheck(bool on);
    // The turns of the face service's decoding (Options::faceDecodesAtOnce), the signed-in owners'
    // and those of callers with the key alone: a test takes them to see what waits and what is
    // turned away. None while the server is not running.
    Turns* faceDecodes();
    Turns* keyedFaceDecodes();
    // Runs the absence check now when one is due by the clock and waits until its reminders are
    // handed to the relay (it otherwise runs on its own thread within a second of the clock's
    // minute): for tests, whose clock jumps.
    void awaitAbsenceCheck();

    // Makes a function of the catalogue misbehave until cleared; false for a name outside it.
    bool setFault(const std::string& function, const Fault& fault);
    void clearFault(const std::string& function);
    void clearFaults();
    // Requests waiting under a hold fault, and letting every one of them go on (a hold fault still
    // set catches the next request again).
    size_t heldRequests() const;
    void releaseHeld();
    // The connections a client address (as its socket names it: "127.0.0.1") holds on the listeners,
    // of them those waiting for their client, and what its bodies being received hold of the budget:
    // for a test that must know the sandbox has taken in what its clients sent before it goes on.
    ClientConnections connectionsOf(const std::string& address) const;

    // The kept requests, oldest first (none unless Options::keepRequests).
    std::vector<RecordedRequest> requests() const;
    void clearRequests();
    // The last SMS code sent to a phone number.
    std::optional<std::string> smsCodeFor(const std::string& phone) const;

    // The developer console's test values for the seeded data (Sandbox/services/Console.h); an empty
    // object while the server is not running.
    core::Value developerFixture() const;

    // Names of the functions that do real work; every other function of the catalogue answers
    // {"state": -1, "info": "not available in the sandbox"}.
    static std::vector<std::string> implementedFunctions();

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

} // namespace sandbox
