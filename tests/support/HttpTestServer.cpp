/*
 * Runs an HTTP server on loopback that records each request and answers them all with one reply
 * the test can change, and supplies the RSA key that opens what the app encrypts for it. Requests
 * are handled on the server's own threads while the test reads and sets from another, so both
 * sides meet in State under its mutex. A request is recorded before its answer leaves, so a client
 * that has its reply will find the request in requests(). configureApp() must run before the app's
 * passwords can be read by decryptPasswordField(), because it hands the app the matching public
 * key.
 */
#include "HttpTestServer.h"

#include "Platform/Net/HttpClient.h"

#include "Class/Service/AppConfig.h"

#include "Platform/Core/Encoding.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <stdexcept>
#include <thread>

namespace kestro::testing {

namespace {
EVP_PKEY* pkey(void* p) { return static_cast<EVP_PKEY*>(p); }

// With a null output pointer the OpenSSL encoder allocates the buffer itself and returns its
// length. The bytes are copied into a string and the buffer is released with OPENSSL_free.
std::string der(int (*encode)(const EVP_PKEY*, unsigned char**), EVP_PKEY* key)
{
    unsigned char* out = nullptr;
    int n = encode(key, &out);
    if (n <= 0)
        throw std::runtime_error("cannot encode the test key");
    std::string bytes(reinterpret_cast<char*>(out), static_cast<size_t>(n));
    OPENSSL_free(out);
    return bytes;
}

// This form wraps the key together with its algorithm identifier; the one below holds just the RSA
// modulus and exponent.
int encodeSpki(const EVP_PKEY* k, unsigned char** out) { return i2d_PUBKEY(k, out); }
int encodePkcs1(const EVP_PKEY* k, unsigned char** out) { return i2d_PublicKey(k, out); }
}

TestKeyPair::TestKeyPair(int bits)
    : m_key(EVP_RSA_gen(static_cast<unsigned>(bits)))
{
    if (!m_key)
        throw std::runtime_error("cannot generate the test key");
}

TestKeyPair::~TestKeyPair()
{
    EVP_PKEY_free(pkey(m_key));
}

const TestKeyPair& TestKeyPair::shared()
{
    // Generated on first use and kept until the process ends, so the key given to the app and the
    // key used to decrypt are the same. 1024 bits make blocks of 128 bytes.
    static auto* pair = new TestKeyPair(1024);
    return *pair;
}

std::string TestKeyPair::publicKeyDer() const { return der(encodeSpki, pkey(m_key)); }
std::string TestKeyPair::publicKeyBase64() const { return core::base64Encode(publicKeyDer()); }
std::string TestKeyPair::rsaPublicKeyDer() const { return der(encodePkcs1, pkey(m_key)); }
size_t TestKeyPair::blockSize() const { return static_cast<size_t>(EVP_PKEY_get_size(pkey(m_key))); }

// RSA works on whole blocks, so a longer text arrives as several joined together: with a 128-byte
// block, 256 bytes are decrypted as two and 200 are refused. An empty cipher gives an empty text,
// and one failing block discards the whole result.
std::optional<std::string> TestKeyPair::decrypt(std::string_view cipher) const
{
    size_t block = blockSize();
    if (cipher.size() % block != 0)
        return std::nullopt;
    std::string plain;
    for (size_t off = 0; off < cipher.size(); off += block) {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(pkey(m_key), nullptr);
        std::string out(block, '\0');
        // Goes in as the room in the buffer and comes out as the length of the plain text, which
        // is shorter than the block because of the padding.
        size_t n = out.size();
        bool ok = ctx && EVP_PKEY_decrypt_init(ctx) > 0 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) > 0
            && EVP_PKEY_decrypt(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                   reinterpret_cast<const unsigned char*>(cipher.data() + off), block) > 0;
        // Freed before the result is checked, so the failing path releases it too; freeing null
        // does nothing.
        EVP_PKEY_CTX_free(ctx);
        if (!ok)
            return std::nullopt;
        plain.append(out, 0, n);
    }
    return plain;
}

// EVP_PKEY_sign takes a finished digest, not the data, so the SHA-1 is computed first. Naming
// SHA-1 on the context puts the digest's identifier into the padding, which a PKCS#1 verifier
// expects.
std::string TestKeyPair::sign(std::string_view data) const
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int dlen = 0;
    EVP_Digest(data.data(), data.size(), digest, &dlen, EVP_sha1(), nullptr);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(pkey(m_key), nullptr);
    std::string sig(blockSize(), '\0');
    size_t n = sig.size();
    bool ok = ctx && EVP_PKEY_sign_init(ctx) > 0 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) > 0
        && EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha1()) > 0
        && EVP_PKEY_sign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &n, digest, dlen) > 0;
    EVP_PKEY_CTX_free(ctx);
    if (!ok)
        throw std::runtime_error("cannot sign");
    sig.resize(n);
    return sig;
}

// The first field of that name wins. A missing field and an empty one both give an empty string.
std::string RecordedRequest::formValue(const std::string& name) const
{
    for (const auto& [k, v] : form) {
        if (k == name)
            return v;
    }
    return {};
}

// Returns a reference into this record, so the record must outlive its use. The static empty
// object stands in when there is no envelope or it has no "Param".
const core::Value& RecordedRequest::param() const
{
    static const core::Value empty = core::Value::object();
    if (!envelope || !envelope->contains("Param"))
        return empty;
    return (*envelope)["Param"];
}

struct HttpTestServer::State {
    httplib::Server server;
    std::thread thread;
    // Guards the fields from the requests down to the stop flag, apart from the condition
    // variable.
    mutable std::mutex mutex;
    std::vector<RecordedRequest> requests;
    int status { 200 };
    std::string body { R"({"state":1,"info":"ok"})" };
    std::string contentType { "application/json" };
    double delay { 0 };
    std::string cookie;
    // Ends the delays of replies still held when the server stops.
    std::condition_variable stopping;
    // Checked by the wait itself, so a reply that starts its delay after the stop was announced
    // does not wait at all.
    bool stopped { false };
};

namespace {
// Splits before decoding, so an encoded "&" or "=" stays inside its value. Order and repeated
// names are kept: "a=1&&b" gives a with "1" and b with an empty value, the empty piece between
// being dropped.
std::vector<std::pair<std::string, std::string>> parseForm(const std::string& text)
{
    std::vector<std::pair<std::string, std::string>> out;
    size_t pos = 0;
    while (pos <= text.size() && !text.empty()) {
        size_t amp = text.find('&', pos);
        std::string part = text.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
        size_t eq = part.find('=');
        if (!part.empty())
            out.emplace_back(core::urlDecode(part.substr(0, eq)),
                eq == std::string::npos ? std::string() : core::urlDecode(part.substr(eq + 1)));
        if (amp == std::string::npos)
            break;
        pos = amp + 1;
    }
    return out;
}
}

HttpTestServer::HttpTestServer()
    : m_state(std::make_shared<State>())
{
    // The server owns its handlers, so they hold the state by a plain pointer (a shared one would keep
    // the state and its server alive for good); the destructor stops the server and its workers first.
    State* state = m_state.get();
    auto handler = [state](const httplib::Request& req, httplib::Response& res) {
        RecordedRequest r;
        r.method = req.method;
        r.path = req.path;
        r.body = req.body;
        r.contentType = req.get_header_value("Content-Type");
        r.cookie = req.get_header_value("Cookie");
        // A GET carries its fields in the query, a form POST in its body; both end up in the same
        // list.
        if (r.method == "GET") {
            for (const auto& [k, v] : req.params)
                r.form.emplace_back(k, v);
        } else if (r.contentType.starts_with("application/x-www-form-urlencoded")) {
            r.form = parseForm(req.body);
        }
        for (const auto& [name, file] : req.files)
            r.parts.push_back({ file.name, file.filename, file.content_type, file.content });
        // The envelope stays unset when the field is absent, empty or cannot be decoded.
        if (auto field = r.formValue("interface"); !field.empty())
            r.envelope = decodeInterface(field);
        double delay;
        {
            // Recording and reading the reply share one lock, so a setReply() from the test cannot
            // mix an old status with a new body. The reply is fixed here, before the delay: a
            // change made during the wait affects later requests.
            std::lock_guard lock(state->mutex);
            state->requests.push_back(std::move(r));
            delay = state->delay;
            res.status = state->status;
            res.set_content(state->body, state->contentType.c_str());
            if (!state->cookie.empty())
                res.set_header("Set-Cookie", state->cookie);
        }
        // Waiting gives up the mutex, so other requests and the test's own calls go on while this
        // reply is held.
        if (delay > 0) {
            std::unique_lock lock(state->mutex);
            state->stopping.wait_for(lock, std::chrono::duration<double>(delay), [&] { return state->stopped; });
        }
    };
    state->server.Post(R"(/.*)", handler);
    state->server.Get(R"(/.*)", handler);
    // Binding comes before the thread starts, so the port is known to the caller and a failure can
    // throw with no thread to join.
    m_port = state->server.bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("cannot bind the test server");
    state->thread = std::thread([state] { state->server.listen_after_bind(); });
    // Waits for the listener to come up, for at most 500 sleeps of 2 ms, about a second.
    for (int i = 0; i < 500 && !state->server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

HttpTestServer::~HttpTestServer()
{
    // The client's open connections go first, or the server would wait for them to time out.
    net::HttpClient::shared().waitForIdle(10);
    {
        // Set under the mutex so that a handler between testing the flag and going to sleep cannot
        // miss the notification.
        std::lock_guard lock(m_state->mutex);
        m_state->stopped = true;
    }
    m_state->stopping.notify_all();
    // Stopping makes the listening call return, which lets the join below finish before the state
    // is destroyed.
    m_state->server.stop();
    if (m_state->thread.joinable())
        m_state->thread.join();
}

// Both base URLs lead to this one server; the recorded path's prefix tells which of them the app
// used.
std::string HttpTestServer::campusBaseURL() const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + "/campus/";
}

std::string HttpTestServer::rollCallBaseURL() const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + "/rollcall/";
}

// Replaces the current configuration as a whole: settings other than these three take AppConfig's
// defaults.
void HttpTestServer::configureApp() const
{
    AppConfig config;
    config.campusBaseURL = campusBaseURL();
    config.rollCallBaseURL = rollCallBaseURL();
    config.serverPublicKey = TestKeyPair::shared().publicKeyBase64();
    AppConfig::setCurrent(config);
}

void HttpTestServer::setReply(int status, std::string body, std::string contentType)
{
    std::lock_guard lock(m_state->mutex);
    m_state->status = status;
    m_state->body = std::move(body);
    m_state->contentType = std::move(contentType);
}

// Zero or less answers at once.
void HttpTestServer::setDelay(double seconds)
{
    std::lock_guard lock(m_state->mutex);
    m_state->delay = seconds;
}

// An empty string sends no Set-Cookie header.
void HttpTestServer::setCookie(std::string cookie)
{
    std::lock_guard lock(m_state->mutex);
    m_state->cookie = std::move(cookie);
}

// Returns a copy, so the caller can walk it while further requests are being recorded.
std::vector<RecordedRequest> HttpTestServer::requests() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->requests;
}

size_t HttpTestServer::requestCount() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->requests.size();
}

// Throws when nothing has been recorded, so a test fails with a message rather than reading an
// empty list.
RecordedRequest HttpTestServer::last() const
{
    std::lock_guard lock(m_state->mutex);
    if (m_state->requests.empty())
        throw std::runtime_error("no request was recorded");
    return m_state->requests.back();
}

// Undoes two layers of Base64 and parses the JSON inside; a layer that does not decode gives no
// value.
std::optional<core::Value> HttpTestServer::decodeInterface(const std::string& field)
{
    auto once = core::base64Decode(field);
    if (!once)
        return std::nullopt;
    auto twice = core::base64Decode(*once);
    if (!twice)
        return std::nullopt;
    return core::parseJson(*twice);
}

// Three layers of Base64 surround the cipher. Just text encrypted for the shared key pair can be
// read.
std::optional<std::string> HttpTestServer::decryptPasswordField(const std::string& value)
{
    auto layer1 = core::base64Decode(value);
    auto layer2 = layer1 ? core::base64Decode(*layer1) : std::nullopt;
    auto cipher = layer2 ? core::base64Decode(*layer2) : std::nullopt;
    if (!cipher)
        return std::nullopt;
    return TestKeyPair::shared().decrypt(*cipher);
}

int closedLoopbackPort()
{
    // Bind an ephemeral port, read it back and close the socket without listening.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port zero lets the kernel choose a free one; getsockname then writes the choice back into
    // this address, in network byte order.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("cannot probe a loopback port");
    ::close(fd);
    return ntohs(addr.sin_port);
}

} // namespace kestro::testing
