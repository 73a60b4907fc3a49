#include "Platform/Net/HttpClient.h"

#include "Platform/Core/Dispatch.h"
#include "Platform/Core/Encoding.h"
#include "Platform/Core/Files.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Device/Environment.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace net {

namespace {

// One cookie jar (and DNS cache) shared by every handle of the process.
struct Shared {
    CURLSH* share { nullptr };
    std::mutex locks[CURL_LOCK_DATA_LAST];
    std::mutex inflightMutex;
    std::condition_variable inflightCv;
    size_t inflight { 0 };
    size_t working { 0 };

    Shared()
    {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        share = curl_share_init();
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, +[](CURL*, curl_lock_data data, curl_lock_access, void* user) {
            static_cast<Shared*>(user)->locks[data].lock();
        });
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, +[](CURL*, curl_lock_data data, void* user) {
            static_cast<Shared*>(user)->locks[data].unlock();
        });
    }
};

Shared& shared()
{
    static auto* s = new Shared();
    return *s;
}

// Runs `use` with a handle on the shared cookie store (nothing when no handle can be made).
template <typename Use>
void withCookieStore(Use use)
{
    CURL* curl = curl_easy_init();
    if (!curl)
        return;
    curl_easy_setopt(curl, CURLOPT_SHARE, shared().share);
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
    use(curl);
    curl_easy_cleanup(curl);
}

// The shared store's cookies as lines of the Netscape cookie-file format.
std::vector<std::string> storedCookieLines()
{
    std::vector<std::string> out;
    withCookieStore([&](CURL* curl) {
        curl_slist* list = nullptr;
        curl_easy_getinfo(curl, CURLINFO_COOKIELIST, &list);
        for (auto* p = list; p; p = p->next)
            out.emplace_back(p->data);
        curl_slist_free_all(list);
    });
    return out;
}

// Whole Netscape lines only (seven tab-separated fields): "Set-Cookie:" or command lines such as "ALL"
// would do something else than adding one cookie.
bool isCookieLine(const std::string& line)
{
    return std::count(line.begin(), line.end(), '\t') == 6 && line.find('\n') == std::string::npos
        && line.find('\r') == std::string::npos;
}

void addCookieLines(const std::vector<std::string>& lines)
{
    withCookieStore([&](CURL* curl) {
        for (const auto& line : lines)
            if (isCookieLine(line))
                curl_easy_setopt(curl, CURLOPT_COOKIELIST, line.c_str());
    });
}

void dropStoredCookies()
{
    withCookieStore([](CURL* curl) { curl_easy_setopt(curl, CURLOPT_COOKIELIST, "ALL"); });
}

// A line's expiry (seconds since 1970; 0 for a cookie of the session), or nothing when it has none
// that can be read.
std::optional<long long> cookieExpiry(const std::string& line)
{
    size_t start = 0;
    for (int field = 0; field < 4; ++field) {
        start = line.find('\t', start);
        if (start == std::string::npos)
            return std::nullopt;
        ++start;
    }
    size_t end = line.find('\t', start);
    if (end == std::string::npos || end == start || end - start > 19)
        return std::nullopt;
    long long expiry = 0;
    for (size_t i = start; i < end; ++i) {
        if (line[i] < '0' || line[i] > '9')
            return std::nullopt;
        expiry = expiry * 10 + (line[i] - '0');
    }
    return expiry;
}

// A whole cookie line with an expiry still to come at `now`: one the file keeps.
bool lastsBeyond(const std::string& line, long long now)
{
    auto expiry = cookieExpiry(line);
    return expiry && *expiry > now && isCookieLine(line);
}

// The cookies that outlive a run of the app, as a phone's cookie store keeps them: those the server
// gave an expiry, in one owner-only file of the app home, written whole (a temporary file renamed over
// it) after every answer that set a cookie. A cookie of the session (no expiry) lasts as long as the
// run. Each launch (a new app home, or the same one set again) starts from what its file holds, less
// what has expired by then. Expiry is judged by the system's time, as the store itself judges it when
// it sends a cookie. Without an app home nothing is kept.
class CookieFile {
public:
    static CookieFile& shared()
    {
        static auto* file = new CookieFile();
        return *file;
    }

    // Makes the store the one of the current launch, once per launch.
    void follow()
    {
        uint64_t generation = core::AppHome::generation();
        if (generation == 0)
            return;
        std::lock_guard lock(m_mutex);
        if (generation == m_generation)
            return;
        m_generation = generation;
        dropStoredCookies();
        auto text = core::files::read(HttpClient::cookieFilePath(), core::files::kLargestRecord);
        if (!text)
            return;
        std::vector<std::string> lines;
        long long now = static_cast<long long>(std::time(nullptr));
        size_t start = 0;
        while (start < text->size()) {
            size_t end = text->find('\n', start);
            if (end == std::string::npos)
                end = text->size();
            std::string line = text->substr(start, end - start);
            start = end + 1;
            // Comments, but for the mark of a cookie scripts may not read.
            if (line.starts_with("#") && !line.starts_with("#HttpOnly_"))
                continue;
            if (lastsBeyond(line, now))
                lines.push_back(std::move(line));
        }
        addCookieLines(lines);
    }

    // Writes the store's lasting cookies to the launch's file.
    void save()
    {
        uint64_t generation = core::AppHome::generation();
        if (generation == 0)
            return;
        // Exported and written under one lock, so that a later state is never overwritten by an earlier.
        std::lock_guard lock(m_mutex);
        // An answer to a request of an earlier launch: its cookies are not this home's.
        if (generation != m_generation)
            return;
        long long now = static_cast<long long>(std::time(nullptr));
        std::string text;
        for (const auto& line : storedCookieLines())
            if (lastsBeyond(line, now))
                text += line + "\n";
        auto path = HttpClient::cookieFilePath();
        if (text.empty() && !core::files::exists(path))
            return;
        core::files::ensureDirectory(path.parent_path());
        core::files::writeAtomically(path, "# The app's cookies, one a line: domain, subdomains, path, secure, expiry, name, value\n" + text,
            core::files::Mode::Secret);
    }

private:
    std::mutex m_mutex;
    // The launch whose file the store follows (AppHome::generation); 0: none yet.
    uint64_t m_generation { 0 };
};

// The hosts no request goes to through a proxy: the loopback ones (the whole 127.0.0.0/8, ::1,
// localhost and names under it), added to what the environment's no_proxy / NO_PROXY lists. libcurl
// reads http_proxy, ALL_PROXY and the others itself, as a school's or a company's network sets them,
// and a proxy cannot reach this machine's own servers (the embedded sandbox, its relay and face
// service): sent there, the first sign-in would fail. A list set on a handle replaces the
// environment's, so that one is kept in it ("*", no proxy at all, only works alone).
std::string hostsPastProxies()
{
    std::string list = "localhost,127.0.0.0/8,::1";
    const char* fromEnvironment = std::getenv("no_proxy");
    if (!fromEnvironment || !*fromEnvironment)
        fromEnvironment = std::getenv("NO_PROXY");
    if (fromEnvironment && *fromEnvironment) {
        std::string given = fromEnvironment;
        auto first = given.find_first_not_of(" \t");
        auto last = given.find_last_not_of(" \t");
        if (first != std::string::npos && given.substr(first, last - first + 1) == "*")
            return "*";
        list += "," + given;
    }
    return list;
}

// The names tests answer ahead of the resolver (setResolvedHostsForTesting).
struct ResolvedHosts {
    std::mutex mutex;
    std::vector<std::string> entries;
};

ResolvedHosts& resolvedHosts()
{
    static auto* hosts = new ResolvedHosts();
    return *hosts;
}

struct Sink {
    std::string body;
    size_t maxBytes { 0 };
    bool tooLarge { false };
    std::map<std::string, std::string> headers;
    // A reply on the way (a redirect's too) set a cookie.
    bool setCookie { false };
};

size_t writeBody(char* ptr, size_t size, size_t n, void* user)
{
    auto* sink = static_cast<Sink*>(user);
    size_t bytes = size * n;
    if (sink->maxBytes && sink->body.size() + bytes > sink->maxBytes) {
        sink->tooLarge = true;
        return 0;
    }
    sink->body.append(ptr, bytes);
    return bytes;
}

size_t writeHeader(char* ptr, size_t size, size_t n, void* user)
{
    auto* sink = static_cast<Sink*>(user);
    size_t bytes = size * n;
    std::string line(ptr, bytes);
    auto colon = line.find(':');
    if (line.rfind("HTTP/", 0) == 0) {
        sink->headers.clear(); // a redirect or 100-continue starts a new header block
    } else if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        std::string value = line.substr(colon + 1);
        auto notSpace = [](unsigned char c) { return !std::isspace(c); };
        value.erase(value.begin(), std::find_if(value.begin(), value.end(), notSpace));
        value.erase(std::find_if(value.rbegin(), value.rend(), notSpace).base(), value.end());
        if (name == "set-cookie")
            sink->setCookie = true;
        sink->headers[name] = value;
    }
    return bytes;
}

HttpError fromCurl(CURLcode code, const Sink& sink)
{
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return { kTimedOut, "The request timed out." };
    case CURLE_COULDNT_RESOLVE_HOST:
        return { kCannotFindHost, "A server with the specified hostname could not be found." };
    case CURLE_COULDNT_CONNECT:
        return { kCannotConnect, "Could not connect to the server." };
    case CURLE_URL_MALFORMAT:
        return { kBadURL, "Bad URL." };
    case CURLE_ABORTED_BY_CALLBACK:
        return { kCancelled, "cancelled" };
    case CURLE_UNSUPPORTED_PROTOCOL:
        return { kUnsupportedURL, "Unsupported URL." };
    case CURLE_WRITE_ERROR:
        if (sink.tooLarge)
            return { kResponseTooLarge, "The response is larger than allowed." };
        break;
    case CURLE_FILESIZE_EXCEEDED:
        return { kResponseTooLarge, "The response is larger than allowed." };
    default:
        break;
    }
    return { kUnknown, curl_easy_strerror(code) };
}

// A 2xx response whose body is JSON, or the failure describing why not.
std::variant<core::Value, HttpError> asJson(const std::variant<Response, HttpError>& result)
{
    if (auto* e = std::get_if<HttpError>(&result))
        return *e;
    const auto& r = std::get<Response>(result);
    if (r.status < 200 || r.status >= 300)
        return HttpError { r.status, "Request failed: server returned HTTP " + std::to_string(r.status), r.status };
    auto parsed = core::parseJson(r.body);
    if (!parsed)
        return HttpError { kCannotParseResponse, "The server's reply is not JSON.", r.status };
    return std::move(*parsed);
}

// Counts a request from the moment it is handed over until its answer has been delivered. The count
// is only ever dropped to zero by the job that delivers the answer on the main loop (or, for a blocking
// request on another thread, together with a wake-up of the main loop), so a loop waiting for
// "nothing in flight" always gets to look again.
struct InFlight {
    InFlight()
    {
        std::lock_guard lock(shared().inflightMutex);
        ++shared().inflight;
    }
    ~InFlight()
    {
        bool idle;
        {
            std::lock_guard lock(shared().inflightMutex);
            idle = --shared().inflight == 0;
        }
        shared().inflightCv.notify_all();
        if (idle && !core::RunLoop::main().isLoopThread())
            core::RunLoop::main().post([] { });
    }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;
};

// Counts a request while it is being worked on, up to the moment its answer is handed to the main loop
// (what waitForIdle waits for).
struct Working {
    Working()
    {
        std::lock_guard lock(shared().inflightMutex);
        ++shared().working;
    }
    ~Working()
    {
        {
            std::lock_guard lock(shared().inflightMutex);
            --shared().working;
        }
        shared().inflightCv.notify_all();
    }
    Working(const Working&) = delete;
    Working& operator=(const Working&) = delete;
};

using Result = std::variant<Response, HttpError>;
using Deliver = std::function<void(Result)>;

// The checks made before anything is sent; a failure when the request cannot go out at all.
std::optional<HttpError> refusal(const Request& request)
{
    if (!HttpClient::isHttpURL(request.url))
        return HttpError { kUnsupportedURL, "Only http and https addresses can be loaded." };
    if (!device::Environment::current().networkReachable())
        return HttpError { kNotConnected, "The Internet connection appears to be offline." };
    return std::nullopt;
}

// Whether the request may reach the server more than once: one that only reads.
bool mayRepeat(const Request& request)
{
    return request.effect == Effect::OnlyReads || request.method == "GET" || request.method == "HEAD";
}

// One request on an easy handle: the options, the body sink and the header list it needs.
struct Transfer {
    Request request;
    Sink sink;
    curl_slist* headers { nullptr };
    curl_slist* resolved { nullptr };
    Deliver deliver;
    std::unique_ptr<InFlight> guard;
    // Empty for a background request, which waitForIdle() does not wait for.
    std::optional<Working> working { std::in_place };

    Transfer() = default;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    ~Transfer()
    {
        curl_slist_free_all(headers);
        curl_slist_free_all(resolved);
    }

    void configure(CURL* curl, double defaultTimeout)
    {
        sink.maxBytes = request.maxBytes;
        CookieFile::shared().follow();
        double timeout = request.timeout > 0 ? request.timeout : defaultTimeout;
        curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(curl, CURLOPT_SHARE, shared().share);
        curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout * 1000));
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout * 1000));
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
        std::string pastProxies = hostsPastProxies();
        curl_easy_setopt(curl, CURLOPT_NOPROXY, pastProxies.c_str());
        {
            auto& hosts = resolvedHosts();
            std::lock_guard lock(hosts.mutex);
            for (const auto& entry : hosts.entries)
                resolved = curl_slist_append(resolved, entry.c_str());
        }
        if (resolved)
            curl_easy_setopt(curl, CURLOPT_RESOLVE, resolved);
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(curl, CURLOPT_USERAGENT, "kestro/1.0");
        // The sink counts the bytes after decompression, so a small compressed reply that unpacks to
        // gigabytes stops at the limit; a declared length over the limit fails before any byte.
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeBody);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, writeHeader);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &sink);
        if (request.maxBytes)
            curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBytes));

        // curl sends a request again only when the connection it went out on was an earlier one's:
        // one that may change something gets a connection of its own, so that it reaches the server
        // once. Closed after it, it leaves the connections kept for reads as they were.
        if (!mayRepeat(request)) {
            curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
            curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
        }
        if (request.method == "POST") {
            curl_easy_setopt(curl, CURLOPT_POST, 1L);
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        } else if (request.method != "GET") {
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
            if (!request.body.empty()) {
                curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
                curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
            }
        }
        if (request.cancel) {
            curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(curl, CURLOPT_XFERINFODATA, request.cancel.get());
            curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION,
                +[](void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) -> int {
                    return static_cast<std::atomic<bool>*>(flag)->load() ? 1 : 0;
                });
        }
        for (const auto& [name, value] : request.headers)
            headers = curl_slist_append(headers, (name + ": " + value).c_str());
        // No "Expect: 100-continue" round trip for larger bodies.
        headers = curl_slist_append(headers, "Expect:");
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    }

    Result finish(CURL* curl, CURLcode code)
    {
        if (sink.setCookie)
            CookieFile::shared().save();
        if (code != CURLE_OK)
            return fromCurl(code, sink);
        Response r;
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        r.status = static_cast<int>(status);
        char* effective = nullptr;
        curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
        r.finalUrl = effective ? effective : request.url;
        char* type = nullptr;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
        r.contentType = type ? type : "";
        r.body = std::move(sink.body);
        r.headers = std::move(sink.headers);
        return r;
    }
};

// Readies a handle kept from an earlier request for the next one. The cookie file set for that request
// is let go first: curl's reset drops its list of cookie files without freeing it, a leak each reuse.
// The cookies themselves live in the shared store and stay.
void resetHandle(CURL* curl)
{
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, nullptr);
    curl_easy_reset(curl);
}

// Easy handles of blocking requests, kept between calls with their open connections, so a series of
// blocking calls to one server reuses one connection. A call takes an idle handle (or makes one) and
// gives it back; as many exist as calls ever ran at once (a few are kept).
class SyncHandles {
public:
    static SyncHandles& shared()
    {
        static auto* handles = new SyncHandles();
        return *handles;
    }

    CURL* take()
    {
        {
            std::lock_guard lock(m_mutex);
            if (!m_idle.empty()) {
                CURL* curl = m_idle.back();
                m_idle.pop_back();
                return curl;
            }
        }
        return curl_easy_init();
    }

    void give(CURL* curl)
    {
        std::lock_guard lock(m_mutex);
        if (m_idle.size() < kKept)
            m_idle.push_back(curl);
        else
            curl_easy_cleanup(curl);
    }

    // Closes the idle handles and their connections.
    void closeIdle()
    {
        std::vector<CURL*> idle;
        {
            std::lock_guard lock(m_mutex);
            idle.swap(m_idle);
        }
        for (CURL* curl : idle)
            curl_easy_cleanup(curl);
    }

private:
    static constexpr size_t kKept = 4;
    std::mutex m_mutex;
    std::vector<CURL*> m_idle;
};

// Runs a request that may be cancelled, looking at the flag every few milliseconds: a long poll held
// open by its server ends at once when it is no longer wanted (curl's own progress check comes only
// about once a second while nothing arrives).
CURLcode performCancellable(CURL* curl, const std::atomic<bool>& cancel)
{
    CURLM* multi = curl_multi_init();
    if (!multi || curl_multi_add_handle(multi, curl) != CURLM_OK) {
        if (multi)
            curl_multi_cleanup(multi);
        return curl_easy_perform(curl);
    }
    CURLcode code = CURLE_ABORTED_BY_CALLBACK;
    int running = 1;
    while (!cancel.load()) {
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            code = CURLE_FAILED_INIT;
            break;
        }
        if (!running) {
            int left = 0;
            code = CURLE_RECV_ERROR;
            while (CURLMsg* msg = curl_multi_info_read(multi, &left))
                if (msg->msg == CURLMSG_DONE)
                    code = msg->data.result;
            break;
        }
        curl_multi_poll(multi, nullptr, 0, 20, nullptr);
    }
    curl_multi_remove_handle(multi, curl);
    curl_multi_cleanup(multi);
    return code;
}

Result performSync(Transfer& transfer, double defaultTimeout)
{
    CURL* curl = SyncHandles::shared().take();
    if (!curl)
        return HttpError { kUnknown, "Cannot start a request." };
    resetHandle(curl);
    transfer.configure(curl, defaultTimeout);
    CURLcode code = transfer.request.cancel ? performCancellable(curl, *transfer.request.cancel) : curl_easy_perform(curl);
    Result result = transfer.finish(curl, code);
    SyncHandles::shared().give(curl);
    return result;
}

// The one thread that runs every asynchronous request, all at once on one multi handle (whose
// connection pool keeps connections to a server open between requests), and hands each answer to the
// main loop. Started at the first request; it lives as long as the process.
class IoThread {
public:
    static IoThread& shared()
    {
        static auto* io = [] {
            auto* thread = new IoThread();
            s_started.store(thread);
            return thread;
        }();
        return *io;
    }
    // The thread when it was started, else nothing.
    static IoThread* started() { return s_started.load(); }

    void submit(std::unique_ptr<Transfer> transfer)
    {
        std::lock_guard lock(m_mutex);
        m_incoming.push_back(std::move(transfer));
        curl_multi_wakeup(m_multi);
    }

    // Closes the connections kept open for the next request, when no request is running; waits (a
    // little) until that is done.
    void closeIdleConnections()
    {
        std::unique_lock lock(m_mutex);
        uint64_t ticket = ++m_closeRequested;
        curl_multi_wakeup(m_multi);
        m_closedCv.wait_for(lock, std::chrono::seconds(2), [&] { return m_closeDone >= ticket; });
    }

private:
    IoThread()
    {
        net::shared();
        m_multi = curl_multi_init();
        configureMulti();
        std::thread([this] { loop(); }).detach();
    }

    CURL* takeHandle()
    {
        if (m_idle.empty())
            return curl_easy_init();
        CURL* curl = m_idle.back();
        m_idle.pop_back();
        resetHandle(curl);
        return curl;
    }

    void start(std::unique_ptr<Transfer> transfer)
    {
        CURL* curl = takeHandle();
        if (!curl) {
            deliver(std::move(transfer), HttpError { kUnknown, "Cannot start a request." });
            return;
        }
        transfer->configure(curl, transfer->request.timeout);
        if (curl_multi_add_handle(m_multi, curl) != CURLM_OK) {
            m_idle.push_back(curl);
            deliver(std::move(transfer), HttpError { kUnknown, "Cannot start a request." });
            return;
        }
        m_running.emplace(curl, std::move(transfer));
    }

    void finishDone()
    {
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(m_multi, &left)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            CURL* curl = message->easy_handle;
            CURLcode code = message->data.result;
            curl_multi_remove_handle(m_multi, curl);
            auto it = m_running.find(curl);
            if (it != m_running.end()) {
                auto transfer = std::move(it->second);
                m_running.erase(it);
                Result result = transfer->finish(curl, code);
                deliver(std::move(transfer), std::move(result));
            }
            m_idle.push_back(curl);
        }
    }

    void closeIfAsked()
    {
        std::lock_guard lock(m_mutex);
        if (m_closeDone >= m_closeRequested)
            return;
        if (m_running.empty() && m_incoming.empty()) {
            // The multi handle owns the pool of open connections: a new one starts with none.
            for (CURL* curl : m_idle)
                curl_easy_cleanup(curl);
            m_idle.clear();
            curl_multi_cleanup(m_multi);
            m_multi = curl_multi_init();
            configureMulti();
        }
        m_closeDone = m_closeRequested;
        m_closedCv.notify_all();
    }

    void configureMulti()
    {
        // A few connections per server, as a browser opens: a burst of requests queues behind them
        // instead of opening a connection each (which a small server would have to serve at once).
        curl_multi_setopt(m_multi, CURLMOPT_MAX_HOST_CONNECTIONS, 6L);
    }

    void loop()
    {
        for (;;) {
            closeIfAsked();
            std::deque<std::unique_ptr<Transfer>> incoming;
            {
                std::lock_guard lock(m_mutex);
                incoming.swap(m_incoming);
            }
            for (auto& transfer : incoming)
                start(std::move(transfer));
            int stillRunning = 0;
            curl_multi_perform(m_multi, &stillRunning);
            finishDone();
            // Sleeps until a socket is ready, a time-out is due or submit() wakes it.
            curl_multi_poll(m_multi, nullptr, 0, 1000, nullptr);
        }
    }

    static void deliver(std::unique_ptr<Transfer> transfer, Result result)
    {
        // The guard travels with the answer: the count drops once the main loop has delivered it.
        core::dispatch::main([deliver = std::move(transfer->deliver), guard = std::shared_ptr<InFlight>(std::move(transfer->guard)),
                                 result = std::move(result)]() mutable {
            if (deliver)
                deliver(std::move(result));
            guard.reset();
        });
    }

    static inline std::atomic<IoThread*> s_started { nullptr };
    // Replaced only by the I/O thread, under the mutex (others only wake it).
    CURLM* m_multi { nullptr };
    std::mutex m_mutex;
    std::deque<std::unique_ptr<Transfer>> m_incoming;
    std::condition_variable m_closedCv;
    uint64_t m_closeRequested { 0 };
    uint64_t m_closeDone { 0 };
    // Only the I/O thread touches these.
    std::map<CURL*, std::unique_ptr<Transfer>> m_running;
    std::vector<CURL*> m_idle;
};

// Hands the request to the I/O thread; the answer (or the reason it could not be sent) reaches
// `deliver` on the main loop.
void runAsync(Request request, double timeout, Deliver deliver)
{
    auto guard = std::make_unique<InFlight>();
    if (auto refused = refusal(request)) {
        core::dispatch::main([deliver = std::move(deliver), guard = std::shared_ptr<InFlight>(std::move(guard)),
                                 error = std::move(*refused)]() mutable {
            if (deliver)
                deliver(error);
            guard.reset();
        });
        return;
    }
    auto transfer = std::make_unique<Transfer>();
    transfer->request = std::move(request);
    if (transfer->request.timeout <= 0)
        transfer->request.timeout = timeout;
    transfer->deliver = std::move(deliver);
    transfer->guard = std::move(guard);
    IoThread::shared().submit(std::move(transfer));
}

std::string multipartBoundary()
{
    return "kestro-" + core::md5Hex(core::randomBytes(16));
}

} // namespace

HttpClient::HttpClient()
{
    net::shared();
}

HttpClient& HttpClient::shared()
{
    static auto* client = new HttpClient();
    return *client;
}

void HttpClient::setTimeout(double seconds)
{
    m_timeout = seconds > 0 ? seconds : 60;
}

double HttpClient::timeout() const
{
    return m_timeout;
}

void HttpClient::setResolvedHostsForTesting(std::vector<std::string> entries)
{
    auto& hosts = resolvedHosts();
    std::lock_guard lock(hosts.mutex);
    hosts.entries = std::move(entries);
}

bool HttpClient::isHttpURL(const std::string& url)
{
    auto colon = url.find("://");
    if (colon == std::string::npos)
        return false;
    std::string scheme = url.substr(0, colon);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return (scheme == "http" || scheme == "https") && url.size() > colon + 3;
}

std::string HttpClient::encodeForm(const Fields& fields)
{
    std::string out;
    for (const auto& [name, value] : fields) {
        if (!out.empty())
            out.push_back('&');
        out += core::formEncode(name);
        out.push_back('=');
        out += core::formEncode(value);
    }
    return out;
}

std::string HttpClient::urlWithQuery(const std::string& url, const Fields& query)
{
    if (query.empty())
        return url;
    return url + (url.find('?') == std::string::npos ? "?" : "&") + encodeForm(query);
}

void HttpClient::send(Request request, RawSuccess success, Failure failure)
{
    runAsync(std::move(request), m_timeout.load(), [success = std::move(success), failure = std::move(failure)](auto result) {
        if (auto* e = std::get_if<HttpError>(&result)) {
            if (failure)
                failure(*e);
        } else if (success) {
            success(std::get<Response>(result));
        }
    });
}

std::variant<Response, HttpError> HttpClient::sendSync(const Request& request)
{
    if (request.background) {
        if (auto refused = refusal(request))
            return *refused;
        Transfer transfer;
        transfer.working.reset();
        transfer.request = request;
        return performSync(transfer, m_timeout.load());
    }
    InFlight guard;
    Working working;
    if (auto refused = refusal(request))
        return *refused;
    Transfer transfer;
    transfer.request = request;
    return performSync(transfer, m_timeout.load());
}

namespace {
void deliverJson(std::variant<Response, HttpError> result, const HttpClient::JsonSuccess& success, const HttpClient::Failure& failure)
{
    auto json = asJson(result);
    if (auto* e = std::get_if<HttpError>(&json)) {
        if (failure)
            failure(*e);
    } else if (success) {
        success(std::get<core::Value>(json));
    }
}
}

void HttpClient::postForm(const std::string& url, const Fields& fields, JsonSuccess success, Failure failure, Effect effect)
{
    Request r;
    r.method = "POST";
    r.url = url;
    r.effect = effect;
    r.body = encodeForm(fields);
    r.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded; charset=utf-8");
    r.maxBytes = kMaxJsonReplyBytes;
    runAsync(std::move(r), m_timeout.load(), [success = std::move(success), failure = std::move(failure)](auto result) {
        deliverJson(std::move(result), success, failure);
    });
}

std::optional<core::Value> HttpClient::postFormSync(const std::string& url, const Fields& fields, HttpError* error, Effect effect)
{
    Request r;
    r.method = "POST";
    r.url = url;
    r.effect = effect;
    r.body = encodeForm(fields);
    r.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded; charset=utf-8");
    r.maxBytes = kMaxJsonReplyBytes;
    auto json = asJson(sendSync(r));
    if (auto* e = std::get_if<HttpError>(&json)) {
        if (error)
            *error = *e;
        return std::nullopt;
    }
    return std::get<core::Value>(json);
}

void HttpClient::get(const std::string& url, const Fields& query, JsonSuccess success, Failure failure)
{
    Request r;
    r.url = urlWithQuery(url, query);
    r.maxBytes = kMaxJsonReplyBytes;
    runAsync(std::move(r), m_timeout.load(), [success = std::move(success), failure = std::move(failure)](auto result) {
        deliverJson(std::move(result), success, failure);
    });
}

void HttpClient::postMultipart(const std::string& url, const Fields& fields, const std::vector<FilePart>& files,
                               JsonSuccess success, Failure failure)
{
    std::string boundary = multipartBoundary();
    std::string body;
    for (const auto& [name, value] : fields) {
        body += "--" + boundary + "\r\n";
        body += "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n";
        body += value + "\r\n";
    }
    for (const auto& f : files) {
        body += "--" + boundary + "\r\n";
        body += "Content-Disposition: form-data; name=\"" + f.name + "\"; filename=\"" + f.fileName + "\"\r\n";
        body += "Content-Type: " + (f.mimeType.empty() ? std::string("application/octet-stream") : f.mimeType) + "\r\n\r\n";
        body += f.data + "\r\n";
    }
    body += "--" + boundary + "--\r\n";
    Request r;
    r.method = "POST";
    r.url = url;
    r.body = std::move(body);
    r.headers.emplace_back("Content-Type", "multipart/form-data; boundary=" + boundary);
    r.maxBytes = kMaxJsonReplyBytes;
    runAsync(std::move(r), m_timeout.load(), [success = std::move(success), failure = std::move(failure)](auto result) {
        deliverJson(std::move(result), success, failure);
    });
}

size_t HttpClient::inFlight() const
{
    std::lock_guard lock(net::shared().inflightMutex);
    return net::shared().inflight;
}

bool HttpClient::settle(double realTimeout, int rounds) const
{
    // Both counts fall to zero only after what they hand to the main loop was posted, so no real time
    // has to pass to be sure nothing more comes.
    auto& loop = core::RunLoop::main();
    auto quiet = [this] { return inFlight() == 0 && core::dispatch::pendingLocalJobs() == 0; };
    for (int round = 0; round < rounds; ++round) {
        bool wasQuiet = quiet();
        if (!wasQuiet && !loop.runUntil(quiet, realTimeout))
            return false;
        if (loop.runUntilIdle() == 0 && wasQuiet)
            return true;
    }
    return false;
}

bool HttpClient::waitForIdle(double realTimeout) const
{
    bool idle;
    {
        std::unique_lock lock(net::shared().inflightMutex);
        idle = net::shared().inflightCv.wait_for(lock, std::chrono::duration<double>(realTimeout),
                                                 [] { return net::shared().working == 0; });
    }
    // Connections kept open for the next request are closed too: the caller is about to stop a server
    // (a test, the embedded sandbox), which would otherwise wait for its idle clients to go.
    if (idle) {
        SyncHandles::shared().closeIdle();
        if (auto* io = IoThread::started())
            io->closeIdleConnections();
    }
    return idle;
}

std::vector<std::string> HttpClient::cookies() const
{
    std::vector<std::string> out;
    for (const auto& line : exportCookies()) {
        // Netscape format: domain, flag, path, secure, expiry, name, value (tab separated).
        std::vector<std::string> parts;
        size_t start = 0;
        for (size_t i = 0; i <= line.size(); ++i) {
            if (i == line.size() || line[i] == '\t') {
                parts.push_back(line.substr(start, i - start));
                start = i + 1;
            }
        }
        if (parts.size() >= 7)
            out.push_back(parts[5] + "=" + parts[6]);
    }
    return out;
}

std::vector<std::string> HttpClient::exportCookies() const
{
    CookieFile::shared().follow();
    return storedCookieLines();
}

void HttpClient::importCookies(const std::vector<std::string>& lines)
{
    CookieFile::shared().follow();
    addCookieLines(lines);
    CookieFile::shared().save();
}

void HttpClient::clearCookies()
{
    CookieFile::shared().follow();
    dropStoredCookies();
    CookieFile::shared().save();
}

std::filesystem::path HttpClient::cookieFilePath()
{
    return core::AppHome::library() / "Cookies" / "cookies.txt";
}

} // namespace net
