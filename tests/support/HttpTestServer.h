#pragma once
// A loopback server for service-client tests: it records every request, decodes the "interface"
// envelope and answers with a configurable reply. Two path prefixes stand for the two hosts:
// http://127.0.0.1:<port>/campus/ and http://127.0.0.1:<port>/rollcall/. TestKeyPair is an RSA key
// pair made for the test run; its public half configures the client, its private half decrypts the
// password fields the server receives.

#include "Platform/Core/Value.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro::testing {

class TestKeyPair {
public:
    explicit TestKeyPair(int bits = 1024);
    ~TestKeyPair();
    TestKeyPair(const TestKeyPair&) = delete;
    TestKeyPair& operator=(const TestKeyPair&) = delete;

    // One 1024-bit pair per test program.
    static const TestKeyPair& shared();

    // SubjectPublicKeyInfo DER, and its base64 text (as configuration holds it).
    std::string publicKeyDer() const;
    std::string publicKeyBase64() const;
    // PKCS#1 RSAPublicKey DER.
    std::string rsaPublicKeyDer() const;
    size_t blockSize() const;
    // Decrypts concatenated PKCS#1 v1.5 blocks; nothing when one fails.
    std::optional<std::string> decrypt(std::string_view cipher) const;
    // A PKCS#1 v1.5 signature of the SHA-1 digest of data.
    std::string sign(std::string_view data) const;

private:
    void* m_key;
};

struct RecordedRequest {
    std::string method;
    std::string path;     // without the query
    std::string query;
    std::string body;
    std::string contentType;
    std::string cookie;   // the Cookie header
    std::vector<std::pair<std::string, std::string>> form;
    std::optional<core::Value> envelope; // decoded "interface", when there is one
    struct Part {
        std::string name, fileName, contentType, content;
    };
    std::vector<Part> parts;             // of a multipart body

    std::string formValue(const std::string& name) const;
    const core::Value& param() const;
};

class HttpTestServer {
public:
    HttpTestServer();
    ~HttpTestServer();

    int port() const { return m_port; }
    std::string campusBaseURL() const;
    std::string rollCallBaseURL() const;
    // Makes the app talk to this server with the shared test key.
    void configureApp() const;

    // Every reply from now on.
    void setReply(int status, std::string body, std::string contentType = "application/json");
    // Replies wait this long before they go, or until the server stops.
    void setDelay(double seconds);
    // A Set-Cookie header on every reply.
    void setCookie(std::string cookie);

    std::vector<RecordedRequest> requests() const;
    size_t requestCount() const;
    RecordedRequest last() const;

    // The envelope inside an "interface" value (base64 twice over JSON); nothing when it is not one.
    static std::optional<core::Value> decodeInterface(const std::string& field);
    // The plain text of a password field (three base64 layers over the cipher blocks).
    static std::optional<std::string> decryptPasswordField(const std::string& value);

private:
    struct State;
    std::shared_ptr<State> m_state;
    int m_port { 0 };
};

// A loopback port nothing listens on (a connection is refused).
int closedLoopbackPort();

} // namespace kestro::testing
