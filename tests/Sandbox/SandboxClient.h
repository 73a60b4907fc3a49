#pragma once
// A client of the sandbox written for the tests, independent of the sandbox's own code: it builds
// real envelopes, encrypts password fields with OpenSSL under the published public key and posts
// over loopback with libcurl.

#include "Platform/Core/Value.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace kestro::testing {

struct HttpReply {
    long status = 0;
    std::string body;
    core::Value json; // null when the body is not JSON
};

// Three base64 layers over the RSA PKCS#1 v1.5 blocks (117-byte chunks) of `plain`.
std::string encryptForServer(const std::string& publicKeyBase64, const std::string& plain);
// The public key text of a freshly generated 1024-bit key that is not the server's.
std::string foreignPublicKey();
// base64(base64(pretty-printed JSON envelope)).
std::string interfaceField(const std::string& function, const core::Value& param);

HttpReply httpPost(const std::string& url, const std::string& formBody, const std::string& contentType = "application/x-www-form-urlencoded",
    const std::vector<std::string>& headers = {});
HttpReply httpGet(const std::string& url);
// Posts {"interface": field} to base + "SerApi/v01".
HttpReply postInterface(const std::string& baseUrl, const std::string& field);
std::string formEscape(const std::string& text);

// One exchange over a new loopback connection to 127.0.0.1, made from `source` (another loopback
// address stands for another client): sends `request` as it is, then reads until the server closes
// or `seconds` pass without a byte. An exchange the sandbox answers ends with its close (a request
// that ends its connection, or the connection's idle time); the default limit is for a sandbox that
// does not answer at all, as long as a busy machine may take to answer.
struct RawReply {
    int status = 0; // 0: no status line came
    std::string text;
    bool closed = false;
    double seconds = 0;
};
RawReply rawExchange(int port, const std::string& request, const char* source = "127.0.0.1", double seconds = 120);

// Binds a new socket to the loopback address `source` (another loopback address stands for another
// client) and leaves the port to its connect: a bind's own port must be free of every closing
// connection of the address, where a connect's need only differ from those to the same server, so
// that the thousands of connections the suite opens from one address never run out of ports.
bool bindSource(int fd, const char* source);

// A loopback connection to 127.0.0.1 from `source` (another loopback address stands for another
// client), written and read by the test itself.
class RawConnection {
public:
    explicit RawConnection(int port, const std::string& source = "127.0.0.1");
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return m_connected; }
    // False when not all of it could be sent (the sandbox closed the connection, or took nothing for
    // a few seconds).
    bool sendAll(const std::string& bytes);
    // Tells the sandbox that nothing more comes (its reads find the end); the reply may still come.
    void endSending();
    // The status of a reply that begins before `deadline` (or before `stop` is set); 0 when none did.
    int awaitStatus(std::chrono::steady_clock::time_point deadline, const std::atomic<bool>* stop = nullptr);
    // Everything the sandbox sent once it has ended its side (or by `deadline`); the connection stays
    // open on this side.
    std::string awaitEnd(std::chrono::steady_clock::time_point deadline);
    // Whether the sandbox answered or closed it by now.
    bool heardFrom() const;

private:
    // Reads what the sandbox sends while `more` holds, until `deadline` or the end of its side.
    void readWhile(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& more);

    int m_fd = -1;
    bool m_connected = false;
    std::string m_received;
};

// One connection kept open for many requests sent in turn, as a busy client sends them.
class KeptConnection {
public:
    KeptConnection();
    ~KeptConnection();
    KeptConnection(const KeptConnection&) = delete;
    KeptConnection& operator=(const KeptConnection&) = delete;
    // Posts {"interface": field} to base + "SerApi/v01".
    HttpReply postInterface(const std::string& baseUrl, const std::string& field);

private:
    void* m_curl;
};

// This process's resident memory, in bytes.
size_t residentBytes();

// The sanitizers' allocators keep freed memory for a while (to catch its use): a test of how much
// memory is held has nothing to measure under them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitizedAllocator = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitizedAllocator = true;
#else
inline constexpr bool kSanitizedAllocator = false;
#endif
#else
inline constexpr bool kSanitizedAllocator = false;
#endif

// A baseline (or progressive) JPEG of the given size whose grey level follows `pixel(x, y)` (0..255).
std::string makeJpeg(int width, int height, int quality, int (*pixel)(int x, int y), bool progressive = false);

} // namespace kestro::testing
