#include "Platform/Net/HttpClient.h"

#include "Platform/Core/Dispatch.h"
#include "Platform/Core/Encoding.h"
#include "Platform/Device/Environment.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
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

struct Sink {
    std::string body;
    size_t maxBytes { 0 };
    bool tooLarge { false };
    std::map<std::string, std::string> headers;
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
    case CURLE_UNSUPPORTED_PROTOCOL:
        return { kUnsupportedURL, "Unsupported URL." };
    case CURLE_ABORTED_BY_CALLBACK:
        return { kCancelled, "cancelled" };
    case CURLE_WRITE_ERROR:
        if (sink.tooLarge)
            return { kResponseTooLarge, "The response is larger than allowed." };
        break;
    default:
        break;
    }
    return { kUnknown, curl_easy_strerror(code) };
}

struct InFlight {
    InFlight()
    {
        std::lock_guard lock(shared().inflightMutex);
        ++shared().inflight;
    }
    ~InFlight()
    {
        {
            std::lock_guard lock(shared().inflightMutex);
            --shared().inflight;
        }
        shared().inflightCv.notify_all();
    }
};

std::variant<Response, HttpError> perform(const Request& request, double defaultTimeout)
{
    if (!HttpClient::isHttpURL(request.url))
        return HttpError { kUnsupportedURL, "Only http and https addresses can be loaded." };
    if (!device::Environment::current().networkReachable())
        return HttpError { kNotConnected, "The Internet connection appears to be offline." };

    CURL* curl = curl_easy_init();
    if (!curl)
        return HttpError { kUnknown, "Cannot start a request." };
    Sink sink;
    sink.maxBytes = request.maxBytes;
    double timeout = request.timeout > 0 ? request.timeout : defaultTimeout;

    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_SHARE, shared().share);
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout * 1000));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout * 1000));
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "kestro/1.0");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, writeHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &sink);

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
    curl_slist* headers = nullptr;
    for (const auto& [name, value] : request.headers)
        headers = curl_slist_append(headers, (name + ": " + value).c_str());
    // No "Expect: 100-continue" round trip for larger bodies.
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

    CURLcode code = curl_easy_perform(curl);
    std::variant<Response, HttpError> result;
    if (code != CURLE_OK) {
        result = fromCurl(code, sink);
    } else {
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
        result = std::move(r);
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return result;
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

// Runs the request on its own worker thread (a request may block for its whole time-out, so workers are
// not taken from the shared pool) and hands the result to the main loop.
void runAsync(Request request, double timeout, std::function<void(std::variant<Response, HttpError>)> deliver)
{
    auto guard = std::make_shared<InFlight>();
    std::thread([request = std::move(request), timeout, deliver = std::move(deliver), guard]() mutable {
        auto result = perform(request, timeout);
        core::dispatch::main([deliver = std::move(deliver), result = std::move(result), guard]() mutable {
            deliver(std::move(result));
        });
    }).detach();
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
    runAsync(std::move(request), m_timeout, [success = std::move(success), failure = std::move(failure)](auto result) {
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
    if (request.background)
        return perform(request, m_timeout);
    InFlight guard;
    return perform(request, m_timeout);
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

void HttpClient::postForm(const std::string& url, const Fields& fields, JsonSuccess success, Failure failure)
{
    Request r;
    r.method = "POST";
    r.url = url;
    r.body = encodeForm(fields);
    r.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded; charset=utf-8");
    runAsync(std::move(r), m_timeout, [success = std::move(success), failure = std::move(failure)](auto result) {
        deliverJson(std::move(result), success, failure);
    });
}

std::optional<core::Value> HttpClient::postFormSync(const std::string& url, const Fields& fields, HttpError* error)
{
    Request r;
    r.method = "POST";
    r.url = url;
    r.body = encodeForm(fields);
    r.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded; charset=utf-8");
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
    runAsync(std::move(r), m_timeout, [success = std::move(success), failure = std::move(failure)](auto result) {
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
    runAsync(std::move(r), m_timeout, [success = std::move(success), failure = std::move(failure)](auto result) {
        deliverJson(std::move(result), success, failure);
    });
}

size_t HttpClient::inFlight() const
{
    std::lock_guard lock(net::shared().inflightMutex);
    return net::shared().inflight;
}

bool HttpClient::waitForIdle(double realTimeout) const
{
    std::unique_lock lock(net::shared().inflightMutex);
    return net::shared().inflightCv.wait_for(lock, std::chrono::duration<double>(realTimeout),
                                             [] { return net::shared().inflight == 0; });
}

std::vector<std::string> HttpClient::cookies() const
{
    std::vector<std::string> out;
    CURL* curl = curl_easy_init();
    if (!curl)
        return out;
    curl_easy_setopt(curl, CURLOPT_SHARE, net::shared().share);
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
    curl_slist* list = nullptr;
    curl_easy_getinfo(curl, CURLINFO_COOKIELIST, &list);
    for (auto* p = list; p; p = p->next) {
        // Netscape format: domain, flag, path, secure, expiry, name, value (tab separated).
        std::string line = p->data;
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
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    return out;
}

std::vector<std::string> HttpClient::exportCookies() const
{
    std::vector<std::string> out;
    CURL* curl = curl_easy_init();
    if (!curl)
        return out;
    curl_easy_setopt(curl, CURLOPT_SHARE, net::shared().share);
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
    curl_slist* list = nullptr;
    curl_easy_getinfo(curl, CURLINFO_COOKIELIST, &list);
    for (auto* p = list; p; p = p->next)
        out.emplace_back(p->data);
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    return out;
}

void HttpClient::importCookies(const std::vector<std::string>& lines)
{
    CURL* curl = curl_easy_init();
    if (!curl)
        return;
    curl_easy_setopt(curl, CURLOPT_SHARE, net::shared().share);
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
    for (const auto& line : lines) {
        // Only whole Netscape lines (seven tab-separated fields); "Set-Cookie:" or command lines such as
        // "ALL" would do something else than adding one cookie.
        if (std::count(line.begin(), line.end(), '\t') != 6 || line.find('\n') != std::string::npos)
            continue;
        curl_easy_setopt(curl, CURLOPT_COOKIELIST, line.c_str());
    }
    curl_easy_cleanup(curl);
}

void HttpClient::clearCookies()
{
    CURL* curl = curl_easy_init();
    if (!curl)
        return;
    curl_easy_setopt(curl, CURLOPT_SHARE, net::shared().share);
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(curl, CURLOPT_COOKIELIST, "ALL");
    curl_easy_cleanup(curl);
}

} // namespace net
