#pragma once
// HTTP for the app and the platform: asynchronous requests whose callbacks run on the main loop,
// blocking requests on the caller's thread, one cookie store for the whole process, whose cookies
// with an expiry outlive the run in the app home (cookieFilePath()). Only http and https
// URLs are fetched; TLS peer and host verification stay on. When the simulated device has no network,
// every request fails at once with kNotConnected, as a phone in flight mode would.

#include "Platform/Core/Value.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace net {

// Error codes (negative, as the platform's URL errors; an HTTP status >= 400 is reported as itself).
enum ErrorCode : int {
    kUnknown = -1,
    kCancelled = -999,
    kBadURL = -1000,
    kTimedOut = -1001,
    kUnsupportedURL = -1002,
    kCannotFindHost = -1003,
    kCannotConnect = -1004,
    kNotConnected = -1009,
    kCannotParseResponse = -1017,
    kResponseTooLarge = -1103,
};

// The largest JSON reply taken in, after decompression. API replies are a few kilobytes; a page of a
// list a few hundred; anything near this is a fault or an attack and fails like any unreadable reply.
inline constexpr size_t kMaxJsonReplyBytes = 4 * 1024 * 1024;

struct HttpError {
    int code { kUnknown };
    std::string description;
    int httpStatus { 0 };
};

using Fields = std::vector<std::pair<std::string, std::string>>;

// What a request does at the server, which decides whether it may reach it twice. libcurl sends a
// request again by itself, on a new connection, when a connection kept open from an earlier request
// closes before the first byte of the answer (a gateway's time-out, a dropped link), although the
// server may well have taken it.
enum class Effect {
    // It may change something there: it reaches the server once. It goes out on a connection opened
    // for it alone and closed after it, which is never tried again: an answer lost on the way is a
    // failure, and the caller tells it.
    Changes,
    // It only reads: it reuses the connections kept open between requests, and may be sent again.
    OnlyReads,
};

struct FilePart {
    std::string name;      // form field name
    std::string fileName;  // e.g. "image.jpg"
    std::string mimeType;  // e.g. "image/jpeg"
    std::string data;
};

struct Request {
    std::string method { "GET" };
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    double timeout { 0 };      // seconds; 0 uses the client's time-out
    size_t maxBytes { 0 };     // 0: no limit; larger bodies fail with kResponseTooLarge
    // Setting it to true ends the request early with kCancelled (a long poll that is no longer wanted).
    std::shared_ptr<std::atomic<bool>> cancel;
    // Not counted by inFlight()/waitForIdle(): a long poll that waits for events is never "settled",
    // nor is a request to a service that may take long or never answer (the messaging relay), which
    // nothing that waits for the app to settle waits for.
    bool background { false };
    // A GET or a HEAD only reads, whatever this says.
    Effect effect { Effect::Changes };
};

struct Response {
    int status { 0 };
    std::string body;
    std::string contentType;
    std::string finalUrl;   // after redirects
    std::map<std::string, std::string> headers; // lower-case names
};

class HttpClient {
public:
    using JsonSuccess = std::function<void(const core::Value&)>;
    using Failure = std::function<void(const HttpError&)>;
    using RawSuccess = std::function<void(const Response&)>;

    static HttpClient& shared();

    // Default 60 s.
    void setTimeout(double seconds);
    double timeout() const;

    // Form-encoded POST; success receives the parsed JSON body. A non-2xx status, a body that is not
    // JSON, a connection failure or a time-out goes to failure. Both run on the main loop.
    void postForm(const std::string& url, const Fields& fields, JsonSuccess success, Failure failure,
                  Effect effect = Effect::Changes);
    // Blocking form POST on the calling thread: the parsed JSON, or nothing on any failure.
    std::optional<core::Value> postFormSync(const std::string& url, const Fields& fields, HttpError* error = nullptr,
                                            Effect effect = Effect::Changes);
    // GET with a query built from `query`; JSON reply as postForm.
    void get(const std::string& url, const Fields& query, JsonSuccess success, Failure failure);
    // multipart/form-data POST with text fields and file parts (an upload: it changes something);
    // JSON reply as postForm.
    void postMultipart(const std::string& url, const Fields& fields, const std::vector<FilePart>& files,
                       JsonSuccess success, Failure failure);

    // Any request; the raw response for any status (callers judge the status) on the main loop.
    void send(Request request, RawSuccess success, Failure failure);
    std::variant<Response, HttpError> sendSync(const Request& request);

    // Requests started and not yet delivered; waitForIdle blocks (without running the main loop) until
    // every worker has finished, so a test never leaves a request running into the next one.
    size_t inFlight() const;
    bool waitForIdle(double realTimeout = 30.0) const;
    // Runs the main loop until nothing is out: no request in flight, no background job pending (a
    // request is prepared on the global queue before it is counted here; a job that waits on a service
    // outside does not count, see dispatch::Queue::asyncOutside) and nothing left for the loop to run,
    // what the answers start included. Each wait for requests and jobs lasts at most
    // `realTimeout` seconds, and a reply that sends again takes one more of at most `rounds`. False
    // when a wait or the rounds ran out first.
    bool settle(double realTimeout, int rounds = 50) const;

    // Cookies of the shared store, as "name=value" lines (tests and logout use these).
    std::vector<std::string> cookies() const;
    void clearCookies();
    // The whole cookie store as lines of the Netscape cookie-file format, and adding such lines back
    // (lines that are not cookies are ignored).
    std::vector<std::string> exportCookies() const;
    void importCookies(const std::vector<std::string>& lines);
    // Where the store keeps the cookies that outlive a run, as a phone's cookie store does: those with
    // an expiry, in Library/Cookies/cookies.txt of the app home (owner-only, rewritten whole after each
    // answer that sets a cookie). Each launch (AppHome::set) starts from that file, less what has
    // expired; cookies without an expiry last one run.
    static std::filesystem::path cookieFilePath();

    // "http://host/a?b=c" + query fields -> url with the fields appended.
    static std::string urlWithQuery(const std::string& url, const Fields& query);
    static std::string encodeForm(const Fields& fields);
    static bool isHttpURL(const std::string& url);

    // For tests: host names answered ahead of any resolver, as "name:port:address" entries, so that a
    // made-up host (a school's) can stand for a server on loopback without a name server being asked.
    // A request through a proxy leaves its host's name to the proxy, as always. Empty: none.
    static void setResolvedHostsForTesting(std::vector<std::string> entries);

private:
    HttpClient();
    // Read by requests on any thread while it may be set (a test shortens it around a request it holds).
    std::atomic<double> m_timeout { 60 };
};

} // namespace net
