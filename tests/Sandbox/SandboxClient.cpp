/*
 * Builds the requests the tests send and reads what comes back, over two paths. Through libcurl, a
 * parameter value becomes an envelope, is escaped into a form field and posted, and performKeeping
 * turns the outcome into an HttpReply whose status stays 0 when the transfer fails. Over plain
 * sockets, rawExchange and RawConnection send the given bytes untouched and keep the reply as
 * text, so a test controls the exact request and its source address. Separate helpers encrypt
 * fields, measure memory and make pictures.
 */
#include "SandboxClient.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <jpeglib.h>
#include <memory>
#include <vector>

namespace kestro::testing {

namespace {
std::string b64(const std::string& bytes)
{
    // EVP_EncodeBlock writes 4 characters for every started group of 3 bytes, plus a terminating
    // NUL that its return value leaves out. For 4 bytes this reserves 4 * 2 + 1 = 9, and the
    // resize below cuts it to 8.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(bytes.data()),
        static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string unb64(const std::string& text)
{
    std::string out(text.size(), '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(text.data()),
        static_cast<int>(text.size()));
    if (n < 0)
        return {};
    // EVP_DecodeBlock counts padding as decoded zero bytes, so its result is a multiple of 3. Four
    // characters ending in "==" give n = 3 and pad = 2, which leaves the one real byte.
    size_t pad = 0;
    if (!text.empty() && text.back() == '=')
        pad = text.size() > 1 && text[text.size() - 2] == '=' ? 2 : 1;
    out.resize(static_cast<size_t>(n) - pad);
    return out;
}

// libcurl may deliver a body in several pieces, so each is appended. Returning any other count
// than the one received would make libcurl abort the transfer.
size_t collect(char* data, size_t size, size_t n, void* user)
{
    static_cast<std::string*>(user)->append(data, size * n);
    return size * n;
}

// How long a test waits for a reply the sandbox owes it. A reply is awaited, not timed: on a machine
// busy with other work (or in a build that checks every memory access) a request that takes a moment
// alone takes many times longer, and a limit of half a minute failed replies that were on their way.
// A sandbox that never answers still ends its test well before the test program's own limit.
constexpr long kReplySeconds = 300;

// One exchange on `curl`, which stays open for the next (its connection with it).
HttpReply performKeeping(CURL* curl)
{
    HttpReply reply;
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    // Set anew for every exchange, because the handle outlives `reply` and would otherwise still
    // point at the body of the previous call.
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, kReplySeconds);
    // Keeps a proxy named in the environment from taking the requests meant for the sandbox.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    if (curl_easy_perform(curl) == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    if (auto v = core::parseJson(reply.body))
        reply.json = *v;
    return reply;
}

// For handles used once: it takes ownership of `curl`, which must not be used after the call.
HttpReply perform(CURL* curl)
{
    auto reply = performKeeping(curl);
    curl_easy_cleanup(curl);
    return reply;
}
} // namespace

// Returns an empty string when the key can't be decoded or `plain` is empty. With a 1024-bit key,
// 200 bytes are split into 117 and 83, each giving a 128-byte block; the 256 bytes then grow to
// 344, 460 and 616 characters through the three base64 layers.
std::string encryptForServer(const std::string& publicKeyBase64, const std::string& plain)
{
    std::string der = unb64(publicKeyBase64);
    // d2i_PUBKEY moves the pointer it is given past what it read, so it gets a separate one.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    EVP_PKEY* key = d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size()));
    if (!key)
        return {};
    std::string cipher;
    // PKCS#1 v1.5 padding takes at least 11 bytes of a block, so a 1024-bit key's 128-byte block
    // holds at most 117 bytes of text.
    for (size_t off = 0; off < plain.size(); off += 117) {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
        EVP_PKEY_encrypt_init(ctx);
        EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
        unsigned char out[512];
        // Holds the room in `out` before the call and the bytes written after it, so it has to be
        // reset for each chunk.
        size_t len = sizeof out;
        size_t n = std::min<size_t>(117, plain.size() - off);
        EVP_PKEY_encrypt(ctx, out, &len, reinterpret_cast<const unsigned char*>(plain.data() + off), n);
        EVP_PKEY_CTX_free(ctx);
        cipher.append(reinterpret_cast<char*>(out), len);
    }
    EVP_PKEY_free(key);
    if (cipher.empty())
        return {};
    return b64(b64(b64(cipher)));
}

std::string foreignPublicKey()
{
    EVP_PKEY* key = EVP_RSA_gen(1024);
    unsigned char* der = nullptr;
    // Given a null pointer, i2d_PUBKEY allocates the buffer itself, which is why it is released
    // with OPENSSL_free below.
    int len = i2d_PUBKEY(key, &der);
    std::string out = b64(std::string(reinterpret_cast<char*>(der), static_cast<size_t>(len)));
    OPENSSL_free(der);
    EVP_PKEY_free(key);
    return out;
}

std::string interfaceField(const std::string& function, const core::Value& param)
{
    core::Value envelope { { "CommType", "function" }, { "Comm", function }, { "Param", param } };
    return b64(b64(envelope.dump(2)));
}

// Base64 text can hold '+', '/' and '='. In a form body a bare '+' is read as a space, so a field
// has to pass through here before it is posted.
std::string formEscape(const std::string& text)
{
    CURL* curl = curl_easy_init();
    char* e = curl_easy_escape(curl, text.data(), static_cast<int>(text.size()));
    std::string out = e;
    curl_free(e);
    curl_easy_cleanup(curl);
    return out;
}

HttpReply httpPost(const std::string& url, const std::string& formBody, const std::string& contentType, const std::vector<std::string>& more)
{
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // libcurl keeps only the pointer to the body, so `formBody` must stay alive until perform
    // returns. The explicit size lets a body contain NUL bytes.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, formBody.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(formBody.size()));
    std::string header = "Content-Type: " + contentType;
    curl_slist* headers = curl_slist_append(nullptr, header.c_str());
    for (const auto& h : more)
        headers = curl_slist_append(headers, h.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    auto reply = perform(curl);
    // The handle refers to this list without copying it, so it is freed only after perform has
    // finished the transfer and cleaned up the handle.
    curl_slist_free_all(headers);
    return reply;
}

HttpReply httpGet(const std::string& url)
{
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    return perform(curl);
}

HttpReply postInterface(const std::string& baseUrl, const std::string& field)
{
    return httpPost(baseUrl + "SerApi/v01", "interface=" + formEscape(field));
}

KeptConnection::KeptConnection()
    : m_curl(curl_easy_init())
{
}

KeptConnection::~KeptConnection()
{
    curl_easy_cleanup(static_cast<CURL*>(m_curl));
}

// Options stay on the handle between calls, but the url, body and reply are set again each time.
// `body` is a local that libcurl only points to, which is fine because performKeeping finishes the
// transfer before returning.
HttpReply KeptConnection::postInterface(const std::string& baseUrl, const std::string& field)
{
    auto* curl = static_cast<CURL*>(m_curl);
    std::string url = baseUrl + "SerApi/v01";
    std::string body = "interface=" + formEscape(field);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    return performKeeping(curl);
}

bool bindSource(int fd, const char* source)
{
    sockaddr_in from {};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    // Has to be set before the bind. The port in `from` is 0, and the option makes the kernel put
    // off choosing one until connect, when the destination is known.
    int noPort = 1;
    ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &noPort, sizeof noPort);
    return ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0;
}

RawReply rawExchange(int port, const std::string& request, const char* source, double seconds)
{
    RawReply reply;
    auto start = std::chrono::steady_clock::now();
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (!bindSource(fd, source) || ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return reply;
    }
    for (size_t sent = 0; sent < request.size();) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
        // SIGPIPE that would end the test program. After a failed send the loop stops, but the
        // reply is still read, as one may have arrived already.
        ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<size_t>(n);
    }
    pollfd p { fd, POLLIN, 0 };
    char buffer[4096];
    // The limit applies to each wait, not to the whole exchange: every piece received starts it
    // again. When it runs out, `closed` stays false.
    while (::poll(&p, 1, static_cast<int>(seconds * 1000)) > 0) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            reply.closed = true;
            break;
        }
        reply.text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    reply.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // "HTTP/1.1 " is 9 characters and the status code the next 3, so 12 are needed. "HTTP/1.1 404
    // Not Found" gives 404.
    if (reply.text.starts_with("HTTP/1.1 ") && reply.text.size() >= 12)
        reply.status = std::atoi(reply.text.substr(9, 3).c_str());
    return reply;
}

RawConnection::RawConnection(int port, const std::string& source)
{
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A send waits at most this long for room: the sandbox may stop reading a refused body.
    timeval limit { 3, 0 };
    // The steps run in order and stop at the first failure. The send limit is set before connect,
    // which Linux also holds to it. A socket that failed to connect stays open until the
    // destructor.
    m_connected = m_fd >= 0 && bindSource(m_fd, source.c_str())
        && ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0
        && ::connect(m_fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
}

RawConnection::~RawConnection()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// On false, part of `bytes` may already have gone out.
bool RawConnection::sendAll(const std::string& bytes)
{
    for (size_t sent = 0; sent < bytes.size();) {
        ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

void RawConnection::endSending()
{
    ::shutdown(m_fd, SHUT_WR);
}

void RawConnection::readWhile(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& more)
{
    pollfd p { m_fd, POLLIN, 0 };
    while (more() && std::chrono::steady_clock::now() < deadline) {
        // Waits in slices of 50 ms so that `more` and the deadline are checked again even while
        // nothing arrives; a stop flag is therefore noticed within about that time.
        if (::poll(&p, 1, 50) != 1)
            continue;
        char buffer[4096];
        ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        m_received.append(buffer, static_cast<size_t>(n));
    }
}

// Reads until the 12 characters that end with the status code are in. Nothing clears m_received,
// so later calls report the first reply on the connection again.
int RawConnection::awaitStatus(std::chrono::steady_clock::time_point deadline, const std::atomic<bool>* stop)
{
    readWhile(deadline, [&] { return m_received.size() < 12 && !(stop && *stop); });
    return m_received.starts_with("HTTP/1.1 ") && m_received.size() >= 12 ? std::atoi(m_received.substr(9, 3).c_str()) : 0;
}

// The result includes what awaitStatus read earlier, since both gather into m_received.
std::string RawConnection::awaitEnd(std::chrono::steady_clock::time_point deadline)
{
    readWhile(deadline, [] { return true; });
    return m_received;
}

// Polls without waiting and without taking any bytes, so a later read still gets them. A closed
// connection also counts as readable.
bool RawConnection::heardFrom() const
{
    pollfd p { m_fd, POLLIN, 0 };
    return !m_received.empty() || ::poll(&p, 1, 0) == 1;
}

// The second number in statm is the resident size in pages: 1000 pages of 4096 bytes give 4096000.
// If the file can't be read, the result is 0.
size_t residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

std::string makeJpeg(int width, int height, int quality, int (*pixel)(int x, int y), bool progressive)
{
    jpeg_compress_struct info {};
    jpeg_error_mgr err {};
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the output buffer and leaves it to the caller; `buffer` and `size` are
    // final only after jpeg_finish_compress.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 1;
    info.in_color_space = JCS_GRAYSCALE;
    // The defaults depend on the input colour space, so that is set first. They would also
    // overwrite the quality and progression, which therefore follow.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    if (progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(static_cast<size_t>(width));
    // jpeg_write_scanlines advances next_scanline, which both ends the loop and supplies y to
    // `pixel`.
    while (info.next_scanline < info.image_height) {
        for (int x = 0; x < width; ++x)
            row[static_cast<size_t>(x)] = static_cast<unsigned char>(pixel(x, static_cast<int>(info.next_scanline)));
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&info, &r, 1);
    }
    jpeg_finish_compress(&info);
    std::string out(reinterpret_cast<char*>(buffer), size);
    jpeg_destroy_compress(&info);
    // jpeg_destroy_compress doesn't release the memory destination's buffer, so it is freed here,
    // after the copy into `out`.
    free(buffer);
    return out;
}

} // namespace kestro::testing
