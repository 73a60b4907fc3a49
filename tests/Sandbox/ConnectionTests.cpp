// How the sandbox reads requests off its connections: where one request ends and the next begins
// (framing), how much memory the bodies in flight may take, and how the workers are shared between
// client addresses.

#include "SandboxFixture.h"
#include "Sandbox/base/Memory.h"
#include "Sandbox/http/Connections.h"
#include "Sandbox/http/RequestHead.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kestro::testing {
namespace {

using SandboxFraming = SandboxTest;

using SteadyClock = std::chrono::steady_clock;

// The status of every reply in what came back over one connection, in order (0 for what does not
// begin as a reply).
std::vector<int> replyStatuses(const std::string& text)
{
    std::vector<int> out;
    for (size_t at = 0; at < text.size();) {
        if (text.compare(at, 9, "HTTP/1.1 ") != 0 || at + 12 > text.size()) {
            out.push_back(0);
            break;
        }
        out.push_back(std::atoi(text.substr(at + 9, 3).c_str()));
        size_t end = text.find("\r\n\r\n", at);
        if (end == std::string::npos)
            break;
        // A reply to HEAD gives a length but no body: the next reply follows at once.
        size_t length = 0;
        if (size_t field = text.find("\r\nContent-Length: ", at); field != std::string::npos && field < end && text.compare(end + 4, 9, "HTTP/1.1 ") != 0)
            length = std::strtoull(text.c_str() + field + 18, nullptr, 10);
        at = end + 4 + length;
    }
    return out;
}

std::string chunkedBody(const std::string& data)
{
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    return size + data + "\r\n0\r\n\r\n";
}

// `count` header lines of `bytes` each, CR LF included.
std::string headerLines(int count, size_t bytes)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += "X-Note-" + std::to_string(i) + ": " + std::string(bytes - 12, 'a') + "\r\n";
    return out;
}

// Each request carries, where a reader that frames it otherwise would take it for a request of its
// own, a request that makes logins fail; a last request follows on the same connection. A request
// whose framing or head a proxy in front of the sandbox could read otherwise is refused (JSON) and its
// connection ends; one whose framing is clear is answered once, whatever its method, and what its body
// holds is never served.
TEST_F(SandboxFraming, ABodyEndsWhereItsFramingSaysAndAmbiguousFramingIsRefused)
{
    const std::string fault = "function=Member_Login&fault=fail";
    const std::string smuggled = "POST /dev/fault HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                                 "Content-Length: "
        + std::to_string(fault.size()) + "\r\n\r\n" + fault;
    const std::string size = std::to_string(smuggled.size());
    const std::string host = " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    const std::string hostLine = "Host: 127.0.0.1\r\n";
    // "GET /dev/clock?aaa... HTTP/1.1" and its CR LF, `bytes` in all.
    auto requestLineOf = [](size_t bytes) { return "GET /dev/clock?" + std::string(bytes - 26, 'a') + " HTTP/1.1\r\n"; };
    const std::string form = "Content-Type: application/x-www-form-urlencoded\r\n";
    const std::string last = "GET /dev/clock HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    // A chunk whose size line reads as 0x34 to a lenient reader, holding the smuggled request's start.
    const std::string junkChunk = "34zz\r\n" + smuggled.substr(0, 0x34) + "\r\n0\r\n\r\n" + smuggled;
    // A chunk whose size line, extension and CR LF included, takes `bytes`, and the body's last chunk.
    auto chunkOfLine = [](size_t bytes) { return "5;" + std::string(bytes - 4, 'x') + "\r\nhello\r\n0\r\n\r\n"; };
    struct Case {
        std::string what;
        std::string request;
        std::vector<int> statuses;
        // Whether the last request follows it on the connection.
        bool followed = true;
        // What a refusal that ends the connection says was wrong (its "info").
        const char* why = nullptr;
    };
    const char* const requestLine = "the request line must be a method, a target and HTTP/1.1 or HTTP/1.0";
    const char* const oneLength = "a request must give one Content-Length, a decimal number";
    const char* const oneCoding = "the only Transfer-Encoding taken is one \"chunked\"";
    const char* const folded = "a header must not be folded onto a second line";
    const char* const crlf = "every line of a request's head must end with CR LF";
    const char* const noHost = "an HTTP/1.1 request must give its Host";
    const char* const badHost = "the Host must be a host name or address and, after a colon, a port of 0 to 65535";
    std::vector<Case> cases = {
        // Read as a body, answered once; the last request follows.
        { "GET with a length", "GET /dev/clock" + host + "Content-Length: " + size + "\r\n\r\n" + smuggled, { 200, 200 } },
        { "HEAD with a length", "HEAD /campus/privacy.html" + host + "Content-Length: " + size + "\r\n\r\n" + smuggled, { 200, 200 } },
        { "OPTIONS with a length", "OPTIONS /dev/clock" + host + "Content-Length: " + size + "\r\n\r\n" + smuggled, { 404, 200 } },
        { "GET with chunks", "GET /dev/clock" + host + "Transfer-Encoding: chunked\r\n\r\n" + chunkedBody(smuggled), { 200, 200 } },
        { "DELETE with a length", "DELETE /dev/clock" + host + "Content-Length: " + size + "\r\n\r\n" + smuggled, { 404, 200 } },
        { "a chunk extension", "POST /campus/SerApi/v01" + host + form + "Transfer-Encoding: chunked\r\n\r\n5;x=y\r\nhello\r\n0\r\n\r\n",
            { 400, 200 } },
        // With neither a length nor chunks a request has no body: what follows is the next request.
        { "POST without a length", "POST /dev/clock" + host + "\r\n", { 400, 200 } },
        // Refused at once, and nothing after them served.
        { "two different lengths", "POST /dev/clock" + host + "Content-Length: 0\r\nContent-Length: " + size + "\r\n\r\n" + smuggled, { 400 }, true,
            oneLength },
        { "the same length twice", "POST /dev/clock" + host + "Content-Length: " + size + "\r\nContent-Length: " + size + "\r\n\r\n" + smuggled,
            { 400 }, true, oneLength },
        { "a length with a sign", "POST /dev/clock" + host + "Content-Length: +0\r\n\r\n" + smuggled, { 400 }, true, oneLength },
        { "a length in hexadecimal", "POST /dev/clock" + host + "Content-Length: 0x0\r\n\r\n" + smuggled, { 400 }, true, oneLength },
        { "a list of lengths", "POST /dev/clock" + host + "Content-Length: 0, " + size + "\r\n\r\n" + smuggled, { 400 }, true, oneLength },
        { "a length in percent escapes", "POST /dev/clock" + host + "Content-Length: %30\r\n\r\n" + smuggled, { 400 }, true, oneLength },
        { "a blank before the colon", "POST /dev/clock" + host + "Content-Length : 0\r\n\r\n" + smuggled, { 400 }, true,
            "a header must be a name, a colon and a value" },
        // A chunked body the API's route reads, and one the sandbox reads and drops (a GET's): the same
        // refusals.
        { "a chunk size with junk", "POST /campus/SerApi/v01" + host + form + "Transfer-Encoding: chunked\r\n\r\n" + junkChunk, { 400 }, true,
            sandbox::kChunkSizeLineMalformed },
        { "a chunk size with junk, in a GET", "GET /dev/clock" + host + "Transfer-Encoding: chunked\r\n\r\n" + junkChunk, { 400 }, true,
            sandbox::kChunkSizeLineMalformed },
        { "a chunk size in hexadecimal notation",
            "POST /campus/SerApi/v01" + host + form + "Transfer-Encoding: chunked\r\n\r\n0x0\r\n\r\n" + smuggled, { 400 }, true,
            sandbox::kChunkSizeLineMalformed },
        { "a chunk size with a sign", "POST /campus/SerApi/v01" + host + form + "Transfer-Encoding: chunked\r\n\r\n+5\r\nhello\r\n0\r\n\r\n" + smuggled,
            { 400 }, true, sandbox::kChunkSizeLineMalformed },
        { "a chunk size line ended by a bare CR",
            "POST /campus/SerApi/v01" + host + form + "Transfer-Encoding: chunked\r\n\r\n5\rhello\r\n0\r\n\r\n" + smuggled, { 400 }, true,
            sandbox::kChunkSizeLineMalformed },
        { "a chunk without its line end", "POST /campus/SerApi/v01" + host + form + "Transfer-Encoding: chunked\r\n\r\n2\r\nabXY0\r\n\r\n", { 400 },
            true, sandbox::kChunkDataUnended },
        { "a chunk's data ended by CR and another byte",
            "POST /campus/SerApi/v01" + host + form + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\rX0\r\n\r\n", { 400 }, true,
            sandbox::kChunkDataUnended },
        { "the last chunk's blank line of CR and another byte",
            "POST /campus/SerApi/v01" + host + form + "Transfer-Encoding: chunked\r\n\r\n0\r\n\rX" + smuggled, { 400 }, true, sandbox::kChunkTrailer },
        { "the last chunk's blank line of CR and another byte, in a GET",
            "GET /dev/clock" + host + "Transfer-Encoding: chunked\r\n\r\n0\r\n\rX" + smuggled, { 400 }, true, sandbox::kChunkTrailer },
        { "a trailer after the last chunk",
            "POST /campus/SerApi/v01" + host + form + "Transfer-Encoding: chunked\r\n\r\n0\r\nX-Trailer: 1\r\n\r\n" + smuggled, { 400 }, true,
            sandbox::kChunkTrailer },
        { "a trailer after the last chunk, in a GET",
            "GET /dev/clock" + host + "Transfer-Encoding: chunked\r\n\r\n0\r\nX-Trailer: 1\r\n\r\n" + smuggled, { 400 }, true, sandbox::kChunkTrailer },
        { "chunked, then identity",
            "POST /campus/SerApi/v01" + host + form + "Transfer-Encoding: chunked\r\nTransfer-Encoding: identity\r\n\r\n0\r\n\r\n" + smuggled,
            { 400 }, true, oneCoding },
        { "a coding list ending in junk",
            "POST /campus/SerApi/v01" + host + form + "Transfer-Encoding: chunked, junk\r\n\r\n" + chunkedBody(smuggled), { 400 }, true, oneCoding },
        { "an unknown coding", "POST /campus/SerApi/v01" + host + form + "Transfer-Encoding: gzip\r\n\r\n" + smuggled, { 400 }, true, oneCoding },
        { "chunks in HTTP/1.0",
            "POST /campus/SerApi/v01 HTTP/1.0\r\nHost: 127.0.0.1\r\n" + form + "Transfer-Encoding: chunked\r\n\r\n" + chunkedBody(smuggled),
            { 400 }, true, "an HTTP/1.0 request has no Transfer-Encoding" },
        { "a folded header line", "POST /dev/clock" + host + "Content-Length: " + size + "\r\nX-Note: a\r\n b\r\n\r\n" + smuggled, { 400 }, true,
            folded },
        { "a folded length", "POST /dev/clock" + host + "Content-Length:\r\n " + size + "\r\n\r\n" + smuggled, { 400 }, true, folded },
        { "a line ended by a bare LF", "POST /dev/clock" + host + "Content-Length: " + size + "\nX-Note: a\r\n\r\n" + smuggled, { 400 }, true,
            crlf },
        // Nothing follows that ends with CR LF CR LF: refused at once all the same.
        { "every line ended by a bare LF", "GET /dev/clock HTTP/1.1\nHost: 127.0.0.1\n\n", { 400 }, false, crlf },
        // A length or a chunk size that a reader keeping it in 64 bits would wrap round to a small one.
        { "a length past 64 bits", "GET /dev/clock" + host + "Content-Length: 18446744073709551663\r\n\r\n" + smuggled, { 400 }, true, oneLength },
        { "a chunk size past 64 bits",
            "GET /dev/clock" + host + "Transfer-Encoding: chunked\r\n\r\n100000000000000005\r\nhello\r\n0\r\n\r\n" + smuggled, { 400 }, true,
            sandbox::kChunkSizeLineMalformed },
        // Chunk sizes stay below 2^40.
        { "a chunk size of 2^40",
            "GET /dev/clock" + host + "Transfer-Encoding: chunked\r\n\r\n10000000000\r\nhello\r\n0\r\n\r\n" + smuggled, { 400 }, true,
            sandbox::kChunkSizeLineMalformed },
        { "a control character in a chunk extension",
            "GET /dev/clock" + host + "Transfer-Encoding: chunked\r\n\r\n5;x=\x01\r\nhello\r\n0\r\n\r\n" + smuggled, { 400 }, true,
            sandbox::kChunkSizeLineMalformed },
        // A chunk's size line, its extension included, may take 8 KB as a line of the head may; past
        // that it is refused as soon as it passes, whether it ends or not.
        { "a chunk size line of 8 KB", "GET /dev/clock" + host + "Transfer-Encoding: chunked\r\n\r\n" + chunkOfLine(8192), { 200, 200 } },
        { "a chunk size line of 8 KB and a byte", "GET /dev/clock" + host + "Transfer-Encoding: chunked\r\n\r\n" + chunkOfLine(8193) + smuggled,
            { 400 }, true, sandbox::kChunkLineTooLong },
        { "a chunk size line that goes on past 8 KB",
            "GET /dev/clock" + host + "Transfer-Encoding: chunked\r\n\r\n5;" + std::string(64 * 1024, 'x'), { 400 }, false,
            sandbox::kChunkLineTooLong },
        { "a chunk size line that goes on past 8 KB, to the API",
            "POST /campus/SerApi/v01" + host + form + "Transfer-Encoding: chunked\r\n\r\n5;" + std::string(64 * 1024, 'x'), { 400 }, false,
            sandbox::kChunkLineTooLong },
        // The request line and the headers.
        { "a version other than HTTP/1.1 or HTTP/1.0", "GET /dev/clock HTTP/1.2\r\nHost: 127.0.0.1\r\nContent-Length: " + size + "\r\n\r\n" + smuggled,
            { 400 }, true, requestLine },
        { "a method with a character no token holds", "GE(T /dev/clock" + host + "Content-Length: " + size + "\r\n\r\n" + smuggled, { 400 }, true,
            requestLine },
        { "HTTP/1.1 without Host", "GET /dev/clock HTTP/1.1\r\nContent-Length: " + size + "\r\n\r\n" + smuggled, { 400 }, true, noHost },
        { "HTTP/1.1 with an empty Host", "GET /dev/clock HTTP/1.1\r\nHost: \r\nContent-Length: " + size + "\r\n\r\n" + smuggled, { 400 }, true, noHost },
        { "HTTP/1.1 with a Host of blanks", "GET /dev/clock HTTP/1.1\r\nHost: \t \r\nContent-Length: " + size + "\r\n\r\n" + smuggled, { 400 }, true,
            noHost },
        { "two Host lines", "GET /dev/clock" + host + "Host: evil.example:80\r\nContent-Length: " + size + "\r\n\r\n" + smuggled, { 400 }, true,
            "a request must give one Host" },
        { "a NUL in a header's value", "GET /dev/clock" + host + "X-Note: a" + std::string(1, '\0') + "b\r\nContent-Length: " + size + "\r\n\r\n" + smuggled,
            { 400 }, true, "a request's head must not hold a NUL" },
        { "a bare CR in a header's value", "GET /dev/clock" + host + "X-Note: a\rb\r\nContent-Length: " + size + "\r\n\r\n" + smuggled, { 400 }, true,
            crlf },
        { "a control character in a header's value",
            "GET /dev/clock" + host + "X-Note: a\x01" "b\r\nContent-Length: " + size + "\r\n\r\n" + smuggled, { 400 }, true,
            "a header's value must not hold control characters" },
        // A line of the head may take 8 KB, its CR LF included, and not a byte more.
        { "a request line of 8 KB less a byte", requestLineOf(8191) + hostLine + "\r\n", { 200, 200 } },
        { "a request line of 8 KB", requestLineOf(8192) + hostLine + "\r\n", { 200, 200 } },
        { "a request line of 8 KB and a byte", requestLineOf(8193) + hostLine + "\r\n", { 414 }, true, "the request line is longer than 8 KB" },
        { "a header line of 8 KB less a byte", "GET /dev/clock" + host + headerLines(1, 8191) + "\r\n", { 200, 200 } },
        { "a header line of 8 KB", "GET /dev/clock" + host + headerLines(1, 8192) + "\r\n", { 200, 200 } },
        { "a header line of 8 KB and a byte", "GET /dev/clock" + host + headerLines(1, 8193) + "\r\n", { 431 }, true, "a header line is longer than 8 KB" },
        // Lines of 8 KB at most make a head of up to 64 KB; HTTP/1.0 may leave Host out (its connection
        // then ends with the answer).
        { "56 KB of headers", "GET /dev/clock" + host + headerLines(7, 8000) + "\r\n", { 200, 200 } },
        { "HTTP/1.0 without Host", "GET /dev/clock HTTP/1.0\r\n\r\n", { 200 } },
    };
    // A Host is a name of 255 bytes at most, an IPv4 address or an IPv6 one in brackets, and a port
    // of 0 to 65535 after a colon: anything else is refused, in HTTP/1.0 as well.
    for (const std::string& invalid : { std::string("a b"), std::string("\xff\xfe"), std::string("a/b"), std::string("a@b"),
             std::string("127.0.0.1:65536"), std::string("127.0.0.1:99999"), std::string("127.0.0.1:80:80"), std::string(256, 'a'),
             std::string(300, 'a'), std::string(":80"), std::string(":"), std::string("[::1"), std::string("[127.0.0.1]"), std::string("[::1]80"),
             std::string("[::1]:65536"), std::string("a%zz") })
        cases.push_back({ "the Host \"" + invalid + "\"", "GET /dev/clock HTTP/1.1\r\nHost: " + invalid + "\r\nContent-Length: " + size + "\r\n\r\n" + smuggled,
            { 400 }, true, badHost });
    cases.push_back({ "HTTP/1.0 with the Host \"a b\"", "GET /dev/clock HTTP/1.0\r\nHost: a b\r\n\r\n", { 400 }, false, badHost });
    for (const std::string& valid : { std::string("localhost"), std::string("campus.example.edu:8080"), std::string("127.0.0.1:0"),
             std::string("127.0.0.1:65535"), std::string("[::1]"), std::string("[::1]:443"), std::string("[::1]:65535"),
             std::string("[2001:db8::7]:80"), std::string(255, 'a'), std::string(255, 'a') + ":65535", std::string("a%41b"),
             std::string("localhost:") })
        cases.push_back({ "the Host \"" + valid + "\"", "GET /dev/clock HTTP/1.1\r\nHost: " + valid + "\r\n\r\n", { 200, 200 } });
    for (const auto& c : cases) {
        // Within the sandbox's own five seconds for each part of a request: a refusal comes at once.
        auto reply = rawExchange(m_server->port(), c.request + (c.followed ? last : ""), "127.0.0.1", 3);
        EXPECT_EQ(replyStatuses(reply.text), c.statuses) << c.what << ":\n" << reply.text;
        EXPECT_TRUE(reply.closed) << c.what;
        if (c.statuses.size() == 1 && c.statuses[0] >= 400) {
            // The refusal's JSON, and what it says was wrong.
            size_t body = reply.text.find("\r\n\r\n");
            auto refusal = core::parseJson(body == std::string::npos ? std::string_view() : std::string_view(reply.text).substr(body + 4))
                               .value_or(core::Value());
            EXPECT_EQ(core::intAt(refusal, "state"), -1) << c.what << ":\n" << reply.text;
            EXPECT_TRUE(c.why) << c.what << ": the row names what its refusal says";
            EXPECT_EQ(core::textAt(refusal, "info"), c.why ? c.why : "") << c.what;
        }
        auto faults = httpGet(m_server->rootUrl() + "/dev/fault").json["faults"];
        EXPECT_TRUE(faults.empty()) << c.what << " served what its body held: " << faults.dump();
        m_server->clearFaults();
    }
    EXPECT_FALSE(login("20150101", "abc123").empty());
}

// A chunk's size is taken below 2^40, however many leading zeros it has, and refused from 2^40 on.
TEST(SandboxChunkedFraming, ChunkSizesAreTakenBelow2To40)
{
    struct Case {
        const char* line;
        bool taken;
    };
    for (const auto& c : { Case { "FFFFFFFFFF\r\n", true }, Case { "000000FFFFFFFFFF\r\n", true }, Case { "10000000000\r\n", false },
             Case { "0010000000000\r\n", false }, Case { "FFFFFFFFFFF\r\n", false } }) {
        sandbox::ChunkedFraming framing;
        EXPECT_EQ(framing.take(c.line, std::strlen(c.line)), c.taken) << c.line;
        EXPECT_FALSE(framing.done()) << c.line;
    }
}

// What the HTTP library refuses by itself, on routes that leave a request's body to it, is answered in
// JSON as every other refusal is; an answer a route gave is left as it was.
TEST_F(SandboxFraming, WhatTheLibraryRefusesByItselfIsAnsweredInJson)
{
    const std::string json = "Content-Type: application/json\r\n";
    struct Case {
        const char* what;
        std::string request;
        int status;
        const char* body;
    };
    const Case cases[] = {
        { "a body over the limit", "POST /dev/clock HTTP/1.1\r\nHost: 127.0.0.1\r\n" + json + "Content-Length: 60000000\r\n\r\n{}", 413,
            "\"state\":-1" },
        { "a body cut short", "POST /dev/clock HTTP/1.1\r\nHost: 127.0.0.1\r\n" + json + "Content-Length: 10\r\n\r\n{}", 400, "\"state\":-1" },
        { "an address nothing is served at", "GET /nothing/here HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 404, "\"state\":-1" },
        { "a picture the sandbox does not hold", "GET /pic/none.jpg HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 404, "\"state\":-1" },
        // A route's own refusal keeps its words.
        { "a clock the route cannot read", "POST /dev/clock HTTP/1.1\r\nHost: 127.0.0.1\r\n" + json + "Content-Length: 2\r\n\r\n{}", 400,
            "yyyy-MM-dd HH:mm:ss" },
    };
    for (const auto& c : cases) {
        RawConnection connection(m_server->port());
        ASSERT_TRUE(connection.sendAll(c.request)) << c.what;
        connection.endSending();
        std::string reply = connection.awaitEnd(SteadyClock::now() + std::chrono::seconds(15));
        EXPECT_EQ(replyStatuses(reply), std::vector<int> { c.status }) << c.what << ":\n" << reply;
        EXPECT_NE(reply.find("\r\nContent-Type: application/json"), std::string::npos) << c.what << ":\n" << reply;
        EXPECT_NE(reply.find(c.body), std::string::npos) << c.what << ":\n" << reply;
    }
}

// A sandbox whose request bodies may hold 4 MB together, and whose bodies may take a minute to come.
class SandboxBodyBudget : public SandboxTest {
protected:
    sandbox::Options options() override
    {
        auto o = SandboxTest::options();
        o.bodyBudgetBytes = 4 * 1024 * 1024;
        o.bodySeconds = 60;
        return o;
    }
};

// Uploads from several addresses that declare large bodies and send them in part (as a client on a
// slow link does, or one that sends just enough to be kept): their bodies together hold no more than
// the budget, the uploads beyond it are refused as their bodies arrive, and a small request is still
// answered beside the one that fits.
TEST_F(SandboxBodyBudget, BodiesBeingReceivedHoldNoMoreMemoryThanTheBudget)
{
    constexpr int kUploads = 48;
    constexpr size_t kDeclared = 3 * 1024 * 1024, kSent = 2 * 1024 * 1024;
    const std::string upload = "POST /campus/SerApi/v01 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                               "Content-Length: "
        + std::to_string(kDeclared) + "\r\n\r\ninterface=" + std::string(kSent - 10, 'A');
    // What the process holds, without the pages of freed blocks the allocator keeps for reuse (the
    // sandbox gives them back after a flood; until then each of the threads' arenas keeps a few MB
    // that nothing holds, more the more the threads were interleaved).
    auto holding = [] {
        sandbox::giveBackFreeMemory();
        return residentBytes();
    };
    const size_t before = holding();
    std::vector<std::unique_ptr<RawConnection>> uploads;
    for (int i = 0; i < kUploads; ++i) {
        uploads.push_back(std::make_unique<RawConnection>(m_server->port(), "127.0.0." + std::to_string(2 + i % 6)));
        ASSERT_TRUE(uploads.back()->connected()) << i;
    }
    std::atomic<int> refused { 0 };
    std::atomic<bool> done { false };
    std::vector<std::thread> senders;
    for (auto& u : uploads)
        senders.emplace_back([&, connection = u.get()] {
            connection->sendAll(upload);
            // A byte every 200 ms keeps the body coming (each well within the sandbox's five seconds
            // for a part of a request) until it is answered or the test ends.
            while (!done) {
                if (int status = connection->awaitStatus(SteadyClock::now() + std::chrono::milliseconds(200), &done)) {
                    refused += status == 503;
                    break;
                }
                connection->sendAll("A");
            }
        });
    auto held = [&] {
        uint64_t bytes = 0;
        for (int address = 2; address < 8; ++address)
            bytes += m_server->connectionsOf("127.0.0." + std::to_string(address)).bodyBytes;
        return bytes;
    };
    // Every upload but one refused, and that one taken in whole.
    EXPECT_TRUE(waitFor([&] { return refused == kUploads - 1 && held() >= kSent; }, 120)) << refused << " refused, " << held() << " bytes held";
    const size_t during = holding();
    EXPECT_EQ(core::intAt(call("System_DateTime"), "state"), 1);
    // A chunked body takes its share as it comes: beyond what is left it is refused as well.
    auto chunked = rawExchange(m_server->port(),
        "POST /campus/SerApi/v01 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
        "Transfer-Encoding: chunked\r\n\r\n"
            + chunkedBody("interface=" + std::string(kDeclared / 2, 'A')));
    EXPECT_EQ(chunked.status, 503) << chunked.text.substr(0, 300);
    // The upload that fit still holds its body.
    EXPECT_EQ(refused, kUploads - 1);
    EXPECT_GE(held(), kSent);
    done = true;
    for (auto& t : senders)
        t.join();
    // Without the budget the sandbox held what was sent of every body, 96 MB. (Under a sanitizer the
    // threads alone take as much.)
    if (!kSanitizedAllocator) {
        EXPECT_LT(during, before + 40 * 1024 * 1024) << "grew from " << before / 1048576 << " MB to " << during / 1048576 << " MB";
    }
}

// What a body took of the budget is given back once its request is answered, whatever the answer and
// however the body was framed: many bodies one after another pass through a budget that holds a few.
TEST_F(SandboxBodyBudget, TheBudgetIsGivenBackOnceARequestIsAnswered)
{
    const std::string pad = "&pad=" + std::string(1024 * 1024, 'A');
    const std::string call = "interface=" + formEscape(interfaceField("System_DateTime", core::Value::object())) + pad;
    const std::string refusedCall = "interface=%%%" + pad;
    const std::string head = "POST /campus/SerApi/v01 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                             "Connection: close\r\n";
    auto byLength = [&](const std::string& body) { return head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body; };
    auto byChunks = [&](const std::string& body) { return head + "Transfer-Encoding: chunked\r\n\r\n" + chunkedBody(body); };
    struct Case {
        const char* what;
        std::string request;
        int status;
    };
    const Case cases[] = {
        { "a call with its length", byLength(call), 200 },
        { "a call in chunks", byChunks(call), 200 },
        { "a refused call with its length", byLength(refusedCall), 400 },
        { "a refused call in chunks", byChunks(refusedCall), 400 },
    };
    // Each kind alone passes more than the 4 MB of the budget.
    for (const auto& c : cases)
        for (int i = 0; i < 5; ++i) {
            auto reply = rawExchange(m_server->port(), c.request);
            ASSERT_EQ(reply.status, c.status) << c.what << ", request " << i + 1 << ": " << reply.text.substr(0, 300);
        }
}

// The budget's rule alone: an address takes no more than its share, and beyond three quarters of the
// budget only while it holds a 1024th of it or less. A body that cannot take more is refused and gives
// back at once all it took; one that ends gives it back as well.
TEST(SandboxBodyBudgetShares, AnAddressTakesItsShareAndTheLastQuarterGoesToThoseHoldingLittle)
{
    constexpr uint64_t kBudget = 65536, kShare = 32768;
    sandbox::BodyBudget budget(kBudget, kShare);
    const std::string a = "a", b = "b", c = "c", d = "d", e = "e";
    // Sixteen more addresses; a body names its address for as long as it lives.
    std::array<std::string, 16> crowd;
    for (size_t i = 0; i < crowd.size(); ++i)
        crowd[i] = "crowd-" + std::to_string(i);
    std::vector<std::unique_ptr<sandbox::BodyBudget::Taking>> bodies;
    auto body = [&](const std::string& address) { return bodies.emplace_back(std::make_unique<sandbox::BodyBudget::Taking>(budget, address)).get(); };
    struct Step {
        std::string what;
        sandbox::BodyBudget::Taking* body;
        uint64_t bytes;
        bool taken;
    };
    auto* a1 = body(a);
    auto* a2 = body(a);
    auto* b1 = body(b);
    auto* b2 = body(b);
    auto* c1 = body(c);
    std::vector<Step> steps = {
        { "a's first body", a1, 24000, true },
        { "a's second body, to its share", a2, 8768, true },
        { "a's second body, a byte past its share", a2, 1, false },
        // Refused, the second body gave back its 8,768 bytes: the first goes on within the share.
        { "a's first body, into what the second gave back", a1, 8768, true },
        { "b's first body", b1, 16383, true },
        { "b's second body, to three quarters of the budget", b2, 1, true },
        { "b's second body, past three quarters", b2, 1, false },
        // The last quarter: only for an address holding 64 bytes or less.
        { "c's body of 64 bytes", c1, 64, true },
        { "c's body past 64 bytes", c1, 1, false },
    };
    // Sixteen addresses that each try to hold a 64th of the budget in the last quarter fill none of
    // it: each holds 64 bytes at most.
    for (const auto& address : crowd) {
        auto* large = body(address);
        steps.push_back({ address + "'s body of a 64th of the budget", large, kBudget / 64, false });
        steps.push_back({ address + "'s body of 64 bytes", body(address), 64, true });
    }
    steps.push_back({ "d's body of 64 bytes, beside them", body(d), 64, true });
    for (const auto& step : steps) {
        uint64_t before = step.body->taken();
        EXPECT_EQ(step.body->take(step.bytes), step.taken) << step.what;
        EXPECT_EQ(step.body->taken(), step.taken ? before + step.bytes : 0) << step.what;
    }
    EXPECT_EQ(budget.heldBy(crowd[0]), 64u);
    // Bodies that end give back what they took: a new address's 16,000 bytes fit once a's have ended.
    auto* e1 = body(e);
    EXPECT_FALSE(e1->take(16000));
    bodies.erase(bodies.begin(), bodies.begin() + 2);
    auto* e2 = body(e);
    EXPECT_TRUE(e2->take(16000));
    EXPECT_EQ(budget.heldBy(a), 0u);
}

// A sandbox of the budget above, and bodies given a minute to come.
class SandboxBodyShares : public SandboxTest {
protected:
    sandbox::Options options() override
    {
        auto o = SandboxTest::options();
        o.bodyBudgetBytes = 4 * 1024 * 1024;
        o.bodyBudgetPerClientBytes = 2 * 1024 * 1024;
        o.bodySeconds = 60;
        return o;
    }
};

// The head of a call of the API that declares `bytes` of body (and asks to end the connection with
// the answer, when `close`).
std::string apiHead(size_t bytes, bool close = false)
{
    return "POST /campus/SerApi/v01 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
        + std::string(close ? "Connection: close\r\n" : "") + "Content-Length: " + std::to_string(bytes) + "\r\n\r\n";
}

// An upload from `source` that sends `start` at once (a request's head and what it sends of its body),
// then `trickle` every 200 ms (each well within the sandbox's five seconds for a part of a request)
// until the sandbox answers or closes it, or the test ends. Once answered, it tells the sandbox that
// nothing more comes, so that the sandbox lets the connection go.
class TricklingUpload {
public:
    TricklingUpload(int port, const std::string& source, const std::string& start, const std::string& trickle = "A")
        : m_connection(port, source)
    {
        bool began = m_connection.connected() && m_connection.sendAll(start);
        m_thread = std::thread([this, began, trickle] {
            for (bool open = began; open && !m_stop;) {
                if (int status = m_connection.awaitStatus(SteadyClock::now() + std::chrono::milliseconds(200), &m_stop)) {
                    m_status = status;
                    m_connection.endSending();
                    break;
                }
                open = m_connection.sendAll(trickle);
            }
            m_ended = true;
        });
    }
    // A call of the API that declares `declared` bytes of body and sends `sent` of them at once.
    TricklingUpload(int port, const std::string& source, size_t declared, size_t sent)
        : TricklingUpload(port, source, apiHead(declared) + std::string(sent, 'A'))
    {
    }
    ~TricklingUpload()
    {
        m_stop = true;
        m_thread.join();
    }
    TricklingUpload(const TricklingUpload&) = delete;
    TricklingUpload& operator=(const TricklingUpload&) = delete;
    // The status the sandbox answered (0: none yet); whether it answered or closed the connection.
    int status() const { return m_status; }
    bool ended() const { return m_ended; }

private:
    RawConnection m_connection;
    std::atomic<bool> m_stop { false }, m_ended { false };
    std::atomic<int> m_status { 0 };
    std::thread m_thread;
};

// One address holds all it may of the budget: three bodies of 900 KB that keep coming, of which two fit
// in its 2 MB and the third is refused when it would pass them, and two heads that declare the whole
// budget between them and send a byte now and then (which hold those bytes). Meanwhile another
// address's call is answered, and so is a login; the address's own next body is refused, on the API
// and on a route whose body the HTTP library reads alike.
TEST_F(SandboxBodyShares, OneAddressHoldingAllItMayLeavesTheOthersServed)
{
    const std::string holder = "127.0.0.2";
    const int port = m_server->port();
    constexpr uint64_t kTwoBodies = 2 * 900 * 1024;
    std::vector<std::unique_ptr<TricklingUpload>> uploads;
    auto ended = [&] { return std::count_if(uploads.begin(), uploads.end(), [](const auto& u) { return u->ended(); }); };
    auto held = [&] { return m_server->connectionsOf(holder); };
    for (int i = 0; i < 3; ++i)
        uploads.push_back(std::make_unique<TricklingUpload>(port, holder, 1024 * 1024, 900 * 1024));
    // One refused and let go; the two that go on have been taken in whole. (How many of its
    // connections wait for their client says less: a refused one counts as waiting until it is let
    // go, and a body whose last bytes are still on their way waits for them.)
    ASSERT_TRUE(waitFor([&] { return ended() == 1 && held().open == 2 && held().bodyBytes >= kTwoBodies; }, 60))
        << ended() << " ended, " << held().open << " open, " << held().bodyBytes << " bytes held";
    EXPECT_EQ(std::count_if(uploads.begin(), uploads.end(), [](const auto& u) { return u->status() == 503; }), 1);
    for (int i = 0; i < 2; ++i)
        uploads.push_back(std::make_unique<TricklingUpload>(port, holder, 2 * 1024 * 1024, 0));
    // The heads are in and their bodies under way: they wait for more, holding what little came.
    ASSERT_TRUE(waitFor([&] { return held().open == 4 && held().waitingForClient == 4; }, 60))
        << held().open << " open, " << held().waitingForClient << " waiting";

    const std::string call = "interface=" + formEscape(interfaceField("System_DateTime", { { "Source_PlatForm", "1" } }));
    auto other = rawExchange(port, apiHead(call.size(), true) + call, "127.0.0.3", 15);
    EXPECT_EQ(other.status, 200) << other.text;
    EXPECT_FALSE(login("20150101", "abc123").empty());
    const std::string more(300 * 1024, 'A');
    auto api = rawExchange(port, apiHead(more.size()) + more, holder.c_str(), 15);
    EXPECT_EQ(api.status, 503) << api.text.substr(0, 300);
    auto route = rawExchange(port,
        "POST /dev/clock HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(more.size())
            + "\r\n\r\n" + more,
        holder.c_str(), 15);
    EXPECT_EQ(route.status, 503) << route.text.substr(0, 300);
    EXPECT_NE(route.text.find("as many request bodies as it can hold"), std::string::npos) << route.text.substr(0, 300);
    // The bodies that went on are still going, and hold what they held.
    EXPECT_EQ(ended(), 1);
    EXPECT_GE(held().bodyBytes, kTwoBodies);
}

// A sandbox whose request bodies may hold 4 MB together and an address's 3 MB of them (three quarters,
// as the sandbox's own 48 MB of 64), and whose bodies may take five minutes to come.
class SandboxBodyReserve : public SandboxTest {
protected:
    sandbox::Options options() override
    {
        auto o = SandboxTest::options();
        o.bodyBudgetBytes = 4 * 1024 * 1024;
        o.bodyBudgetPerClientBytes = 3 * 1024 * 1024;
        o.bodySeconds = 300;
        return o;
    }
};

// The head of a chunked call of the API, and a chunk of `bytes` of data; after it, a chunk whose size
// line is begun and goes on with the extension bytes its upload trickles.
std::string chunkedApiCall(size_t bytes)
{
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", bytes);
    return "POST /campus/SerApi/v01 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
           "Transfer-Encoding: chunked\r\n\r\n"
        + std::string(size) + std::string(bytes, 'A') + "\r\n1;";
}

// One address holds its share, the whole of the budget's first three quarters, and sixteen more
// addresses each try to hold what the last quarter let an address hold before (a 64th of the budget):
// refused, each then holds the most it may there, and all of them are kept going by the extension
// bytes of a chunk's size line. Another address's small call is answered all the same.
TEST_F(SandboxBodyReserve, AFewAddressesHoldingLittleCannotFillTheLastQuarter)
{
    const int port = m_server->port();
    constexpr size_t kShare = 3 * 1024 * 1024, kLittle = 4 * 1024 * 1024 / 1024;
    const std::string holder = "127.0.0.2";
    TricklingUpload share(port, holder, chunkedApiCall(kShare), "x");
    ASSERT_TRUE(waitFor([&] { return m_server->connectionsOf(holder).bodyBytes == kShare; }, 60))
        << m_server->connectionsOf(holder).bodyBytes << " bytes held";

    std::vector<std::string> light;
    for (int i = 0; i < 16; ++i)
        light.push_back("127.0.0." + std::to_string(3 + i));
    std::vector<std::unique_ptr<TricklingUpload>> tooMuch, little;
    for (const auto& address : light)
        tooMuch.push_back(std::make_unique<TricklingUpload>(port, address, chunkedApiCall(4 * 1024 * 1024 / 64), "x"));
    EXPECT_TRUE(waitFor([&] { return std::all_of(tooMuch.begin(), tooMuch.end(), [](const auto& u) { return u->ended(); }); }, 30))
        << "a 64th of the budget was taken in the last quarter";
    for (size_t i = 0; i < light.size(); ++i)
        EXPECT_EQ(tooMuch[i]->status(), 503) << light[i];
    for (const auto& address : light)
        little.push_back(std::make_unique<TricklingUpload>(port, address, chunkedApiCall(kLittle), "x"));
    EXPECT_TRUE(waitFor([&] {
        return std::all_of(light.begin(), light.end(), [&](const auto& address) { return m_server->connectionsOf(address).bodyBytes == kLittle; });
    }, 60)) << "the addresses' bodies of 4 KB were not all taken in";

    const std::string call = "interface=" + formEscape(interfaceField("System_DateTime", { { "Source_PlatForm", "1" } }));
    auto other = rawExchange(port, apiHead(call.size(), true) + call, "127.0.0.30", 15);
    EXPECT_EQ(other.status, 200) << other.text;
    // All of them were holding what they held when it was answered, and still are.
    EXPECT_FALSE(share.ended());
    EXPECT_EQ(m_server->connectionsOf(holder).bodyBytes, kShare);
    for (size_t i = 0; i < light.size(); ++i) {
        EXPECT_FALSE(little[i]->ended()) << light[i];
        EXPECT_EQ(m_server->connectionsOf(light[i]).bodyBytes, kLittle) << light[i];
    }
}

// A sandbox whose bodies must come within half a second of their heads, or beyond at 8 KB a second.
class SandboxBodyPace : public SandboxTest {
protected:
    sandbox::Options options() override
    {
        auto o = SandboxTest::options();
        o.bodySeconds = 0.5;
        return o;
    }
};

// A chunked body whose chunks hold a byte of data each behind 6,000 bytes of extension, ten a second:
// 60 KB a second of framing, which buys no time. The body is cut off once its half second is over,
// on the API (answered 400) and where the sandbox reads the body itself to drop it (closed), however
// long the extension bytes would have kept coming.
TEST_F(SandboxBodyPace, ExtensionBytesBuyABodyNoTime)
{
    struct Case {
        const char* what;
        std::string head;
        int status;
    };
    const Case cases[] = {
        { "the API", "POST /campus/SerApi/v01 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                     "Transfer-Encoding: chunked\r\n\r\n", 400 },
        { "a body read to be dropped", "GET /dev/clock HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n", 0 },
    };
    const std::string piece = std::string(6000, 'x') + "\r\nA\r\n1;";
    for (const auto& c : cases) {
        RawConnection upload(m_server->port(), "127.0.0.2");
        ASSERT_TRUE(upload.sendAll(c.head + "1;")) << c.what;
        // At most 30 seconds of them.
        for (int i = 0; i < 300 && !upload.heardFrom(); ++i) {
            if (!upload.sendAll(piece))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_TRUE(upload.heardFrom()) << c.what << ": the body went on";
        EXPECT_EQ(upload.awaitStatus(SteadyClock::now() + std::chrono::seconds(15)), c.status) << c.what;
    }
}

// A sandbox whose idle connections are closed after a fifth of a second.
class SandboxKeepAlive : public SandboxTest {
protected:
    sandbox::Options options() override
    {
        auto o = SandboxTest::options();
        o.keepAliveSeconds = 0.2;
        return o;
    }
};

// A connection that sends nothing, and one kept alive after its answer, are closed once idle: they
// do not hold their place (nor a descriptor) for ever.
TEST_F(SandboxKeepAlive, IdleConnectionsAreClosed)
{
    RawConnection silent(m_server->port(), "127.0.0.2");
    RawConnection keptAlive(m_server->port(), "127.0.0.3");
    ASSERT_TRUE(silent.connected() && keptAlive.connected());
    ASSERT_TRUE(keptAlive.sendAll("GET /dev/clock HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    EXPECT_EQ(keptAlive.awaitStatus(SteadyClock::now() + std::chrono::seconds(15)), 200);
    const auto limit = SteadyClock::now() + std::chrono::seconds(15);
    EXPECT_EQ(silent.awaitEnd(limit), "");
    keptAlive.awaitEnd(limit);
    EXPECT_EQ(m_server->connectionsOf("127.0.0.2").open, 0u);
    EXPECT_EQ(m_server->connectionsOf("127.0.0.3").open, 0u);
}

// A sandbox of eight workers, six connections per client address, and a minute for a request's
// headers and for an idle connection: the crowd below holds for as long as the test needs.
class SandboxSharedWorkers : public SandboxTest {
protected:
    sandbox::Options options() override
    {
        auto o = SandboxTest::options();
        o.workerThreads = 8;
        o.connectionsPerClient = 6;
        o.headerSeconds = 60;
        o.bodySeconds = 60;
        o.keepAliveSeconds = 60;
        return o;
    }
    // Connections from 127.0.0.2 to 127.0.0.6, `each` from every one, each sending `bytes` (if any).
    std::vector<std::unique_ptr<RawConnection>> crowd(int each, const std::string& bytes)
    {
        std::vector<std::unique_ptr<RawConnection>> out;
        for (int address = 2; address <= 6; ++address)
            for (int i = 0; i < each; ++i) {
                out.push_back(std::make_unique<RawConnection>(m_server->port(), "127.0.0." + std::to_string(address)));
                EXPECT_TRUE(out.back()->connected() && out.back()->sendAll(bytes));
            }
        return out;
    }
    // How many of them the server answered or closed by now.
    static size_t heardFrom(const std::vector<std::unique_ptr<RawConnection>>& connections)
    {
        size_t n = 0;
        for (const auto& c : connections)
            n += c->heardFrom();
        return n;
    }
    // A request from an address of its own, with a generous limit.
    RawReply fromAnotherAddress()
    {
        return rawExchange(m_server->port(), "GET /dev/clock HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", "127.0.0.9", 15);
    }
};

// Thirty connections that send nothing (or nothing more after a request), four times the workers,
// take none of them: another client is answered, and none of the idle ones had to make way for it.
TEST_F(SandboxSharedWorkers, IdleConnectionsHoldNoWorker)
{
    auto idle = crowd(6, "");
    auto keptAlive = crowd(0, "");
    for (int i = 0; i < 4; ++i) {
        keptAlive.push_back(std::make_unique<RawConnection>(m_server->port(), "127.0.0.7"));
        ASSERT_TRUE(keptAlive.back()->sendAll("GET /dev/clock HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
        EXPECT_EQ(keptAlive.back()->awaitStatus(SteadyClock::now() + std::chrono::seconds(15)), 200) << i;
    }
    auto reply = fromAnotherAddress();
    EXPECT_EQ(reply.status, 200) << reply.text;
    size_t ended = 0;
    for (const auto& c : idle)
        ended += c->heardFrom();
    EXPECT_EQ(ended, 0u) << "idle connections were closed to make way";
}

// Connections from five addresses that trickle their headers, a byte a second, well within the
// deadline: together more than the workers. A sixth address is answered while they go on, and most of
// them go on.
TEST_F(SandboxSharedWorkers, AFewAddressesTogetherCannotTakeEveryWorker)
{
    auto trickling = crowd(4, "GET /dev/clock HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: ");
    std::atomic<bool> done { false };
    std::thread trickle([&] {
        for (int tick = 0; tick < 300 && !done; ++tick) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (tick % 10 == 0)
                for (auto& c : trickling)
                    c->sendAll("a");
        }
    });
    auto reply = fromAnotherAddress();
    size_t shut = heardFrom(trickling);
    done = true;
    trickle.join();
    EXPECT_EQ(reply.status, 200) << reply.text;
    // Shared out, the eight workers end up held two, two, two, one and one. How many are shut on the
    // way depends on the order in which the connections reach the server; the rule shuts seven at
    // most: when two addresses took all eight first, four to share them with two more addresses, one
    // for the fifth, one for the sixth, and one when the worker the sixth frees goes to one of the
    // first four before the fifth's last connections come in.
    EXPECT_LE(shut, 7u);
}

// Two connections from each of four addresses hold the eight workers, each stalled in its request's
// headers, and a fifth address sends a request: one of them makes way for it, and only one. The
// worker the shut connection leaves goes to the request once it is free; shutting another before
// then, on counts that did not show it yet, made way twice for one request.
TEST_F(SandboxSharedWorkers, OneWaitingRequestShutsOneConnection)
{
    const std::string stalled = "GET /dev/clock HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: ";
    const std::string request = "GET /dev/clock HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    // Opened first and idle, these two wait in the poller, which takes in what they send later in the
    // order it was sent: the last holder, then the request.
    auto lastHolder = std::make_unique<RawConnection>(m_server->port(), "127.0.0.5");
    RawConnection newcomer(m_server->port(), "127.0.0.9");
    std::vector<std::unique_ptr<RawConnection>> holding;
    for (int i = 0; i < 7; ++i) {
        holding.push_back(std::make_unique<RawConnection>(m_server->port(), "127.0.0." + std::to_string(2 + i / 2)));
        ASSERT_TRUE(holding.back()->sendAll(stalled));
    }
    // Answered on the eighth worker once the server has taken in every connection above.
    EXPECT_EQ(rawExchange(m_server->port(), request, "127.0.0.8", 15).status, 200);
    ASSERT_TRUE(lastHolder->sendAll(stalled));
    holding.push_back(std::move(lastHolder));
    ASSERT_TRUE(newcomer.sendAll(request));
    EXPECT_EQ(newcomer.awaitStatus(SteadyClock::now() + std::chrono::seconds(15)), 200);
    EXPECT_LE(heardFrom(holding), 1u);
}

// The process's soft limit of open descriptors set to `soft` while it lives, then put back.
class FileLimit {
public:
    explicit FileLimit(rlim_t soft)
    {
        ::getrlimit(RLIMIT_NOFILE, &m_before);
        rlimit lowered = m_before;
        lowered.rlim_cur = std::min(soft, m_before.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~FileLimit() { ::setrlimit(RLIMIT_NOFILE, &m_before); }
    FileLimit(const FileLimit&) = delete;
    FileLimit& operator=(const FileLimit&) = delete;

private:
    rlimit m_before {};
};

size_t openDescriptors()
{
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// A listener of the sandbox's own with one route, `GET /ping`, and idle connections kept a minute.
class GuardedListener : public KestroTest {
protected:
    void start(sandbox::ConnectionLimits limits)
    {
        limits.keepAliveSeconds = 60;
        limits.headerSeconds = 60;
        limits.bodies = std::make_shared<sandbox::BodyBudget>(1 << 20, 1 << 20);
        m_listener = sandbox::makeGuardedServer(limits);
        m_listener->Get("/ping", [](const httplib::Request&, httplib::Response& res) { res.set_content("pong", "text/plain"); });
        m_port = m_listener->bind_to_any_port("127.0.0.1");
        ASSERT_GT(m_port, 0);
        m_thread = std::thread([this] { m_listener->listen_after_bind(); });
    }
    void TearDown() override
    {
        if (m_listener) {
            m_listener->stop();
            m_thread.join();
        }
        KestroTest::TearDown();
    }
    int ping(const char* source)
    {
        return rawExchange(m_port, "GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", source, 15).status;
    }
    size_t open(const std::string& address) { return sandbox::connectionsOf(*m_listener, address).open; }
    // Open, and every one of them waiting for its client: each may make way.
    bool allWaiting(const std::string& address, size_t count)
    {
        auto held = sandbox::connectionsOf(*m_listener, address);
        return held.open == count && held.waitingForClient == count;
    }

    std::unique_ptr<httplib::Server> m_listener;
    int m_port = 0;
    std::thread m_thread;
};

// The error of one connection as it is taken off the listening socket (aborted before it was taken, a
// protocol or network error the system hands on, refused by a firewall rule, the system short of
// memory or descriptors for a moment) leaves the listener taking the next; an idle connection has
// not had to make way for it.
TEST_F(GuardedListener, AnErrorOfOneConnectionLeavesTheListenerServing)
{
    // Shared with the listener, which outlives this body when an assertion ends it early.
    struct Failing {
        std::atomic<int> with { 0 }, failed { 0 };
    };
    auto failing = std::make_shared<Failing>();
    std::atomic<int>& failWith = failing->with;
    std::atomic<int>& failed = failing->failed;
    sandbox::ConnectionLimits limits;
    limits.accept = [failing](int listening) {
        if (int error = failing->with.exchange(0)) {
            ++failing->failed;
            errno = error;
            return -1;
        }
        return ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
    };
    start(limits);
    // Answered once the listener waits for its next connection.
    ASSERT_EQ(ping("127.0.0.3"), 200);
    struct Case {
        const char* what;
        int error;
    };
    const Case cases[] = {
        { "aborted", ECONNABORTED },
        { "a protocol error", EPROTO },
        { "refused by a firewall rule", EPERM },
        { "a network unreachable", ENETUNREACH },
        { "interrupted", EINTR },
        { "no buffers", ENOBUFS },
        { "no memory", ENOMEM },
        { "out of the process's descriptors", EMFILE },
        { "out of the system's descriptors", ENFILE },
    };
    for (const auto& c : cases) {
        // The count is read before the failure is set: the listener may ask for its next connection
        // at once (it may not have reached its accept since the last one), not only after this one.
        int before = failed;
        failWith = c.error;
        RawConnection idle(m_port, "127.0.0.2");
        ASSERT_TRUE(waitFor([&] { return failed == before + 1 && open("127.0.0.2") == 1; })) << c.what;
        EXPECT_EQ(ping("127.0.0.3"), 200) << c.what;
        EXPECT_FALSE(idle.heardFrom()) << c.what;
    }
}

// A process that may open few descriptors lets each address hold fewer connections: four addresses
// holding all theirs leave room for its own files and for the others. Here 5 an address, where 256
// were asked for: an address's next connections take the places of its oldest.
TEST_F(GuardedListener, AnAddressHoldsFewerConnectionsWhereTheProcessMayOpenFewDescriptors)
{
    {
        FileLimit few(64 + 4 * 5);
        start({});
    }
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 8; ++i)
        idle.push_back(std::make_unique<RawConnection>(m_port, "127.0.0.2"));
    auto closed = [&] { return std::count_if(idle.begin(), idle.end(), [](const auto& c) { return c->heardFrom(); }); };
    EXPECT_TRUE(waitFor([&] { return closed() == 3; })) << closed() << " closed";
    EXPECT_EQ(open("127.0.0.2"), 5u);
    EXPECT_EQ(ping("127.0.0.3"), 200);
}

// An address's connections that took the places of others of it make way for none of its later
// ones until they have been answered: a program there that connects again as soon as a connection of
// its is closed does not have each of its connections push out another, for ever. Its next
// connection is reset at once (no reply), the ones that took places stay, and another address is
// served meanwhile. Once one of them has been answered, it makes way as any other.
TEST_F(GuardedListener, ConnectionsThatTookPlacesMakeWayForTheirAddressOnlyOnceAnswered)
{
    sandbox::ConnectionLimits limits;
    limits.perClient = 3;
    start(limits);
    const auto limit = [] { return SteadyClock::now() + std::chrono::seconds(15); };
    auto heardFrom = [](const std::vector<std::unique_ptr<RawConnection>>& connections) {
        return std::count_if(connections.begin(), connections.end(), [](const auto& c) { return c->heardFrom(); });
    };
    std::vector<std::unique_ptr<RawConnection>> first, second;
    for (size_t i = 0; i < 3; ++i) {
        first.push_back(std::make_unique<RawConnection>(m_port, "127.0.0.2"));
        ASSERT_TRUE(waitFor([&] { return allWaiting("127.0.0.2", i + 1); })) << i;
    }
    // One at a time, so that each of the first has waited longest when its turn comes.
    for (int i = 0; i < 3; ++i) {
        second.push_back(std::make_unique<RawConnection>(m_port, "127.0.0.2"));
        ASSERT_TRUE(waitFor([&] { return heardFrom(first) == i + 1; })) << i;
    }
    RawConnection refused(m_port, "127.0.0.2");
    ASSERT_TRUE(waitFor([&] { return refused.heardFrom(); })) << "a connection that took a place made way";
    EXPECT_EQ(refused.awaitEnd(limit()), "");
    EXPECT_EQ(heardFrom(second), 0);
    EXPECT_EQ(open("127.0.0.2"), 3u);
    EXPECT_EQ(ping("127.0.0.3"), 200);

    ASSERT_TRUE(second[0]->sendAll("GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    ASSERT_EQ(second[0]->awaitStatus(limit()), 200);
    // The client hears the reply a moment before the listener counts the connection as waiting again.
    ASSERT_TRUE(waitFor([&] { return allWaiting("127.0.0.2", 3); }));
    RawConnection next(m_port, "127.0.0.2");
    // The answered one ends in its place.
    second[0]->awaitEnd(limit());
    EXPECT_FALSE(next.heardFrom());
    EXPECT_FALSE(second[1]->heardFrom());
    EXPECT_FALSE(second[2]->heardFrom());
    EXPECT_EQ(open("127.0.0.2"), 3u);
}

// The listener holds no more connections than the process's limit of open descriptors leaves room
// for beside its files (here 20). Then an address holding two fewer than the one holding the most is
// taken in in the place of that one's connection that has waited longest: another address's
// connections come in until it holds about as many as the others, its next is reset at once, and an
// address holding none is still served.
TEST_F(GuardedListener, AFullListenerTakesAnAddressInWhileItHoldsFewerThanTheOthers)
{
    {
        FileLimit few(64 + 20);
        start({});
    }
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int address = 2; address <= 5; ++address)
        for (size_t i = 0; i < 5; ++i) {
            const std::string source = "127.0.0." + std::to_string(address);
            held.push_back(std::make_unique<RawConnection>(m_port, source));
            ASSERT_TRUE(waitFor([&] { return allWaiting(source, i + 1); })) << source;
        }
    std::vector<std::unique_ptr<RawConnection>> later;
    for (size_t i = 0; i < 4; ++i) {
        later.push_back(std::make_unique<RawConnection>(m_port, "127.0.0.6"));
        ASSERT_TRUE(waitFor([&] { return allWaiting("127.0.0.6", i + 1); })) << i;
    }
    for (int address = 2; address <= 5; ++address)
        EXPECT_EQ(open("127.0.0." + std::to_string(address)), 4u) << address;
    RawConnection refused(m_port, "127.0.0.6");
    ASSERT_TRUE(waitFor([&] { return refused.heardFrom(); })) << "taken in beyond its share";
    EXPECT_EQ(refused.awaitEnd(SteadyClock::now() + std::chrono::seconds(15)), "");
    EXPECT_EQ(open("127.0.0.6"), 4u);
    EXPECT_EQ(std::count_if(later.begin(), later.end(), [](const auto& c) { return c->heardFrom(); }), 0);
    EXPECT_EQ(ping("127.0.0.7"), 200);
}

// A connection that makes way gives its place in the listener back as well as its address's: an
// address whose next connections take the places of its own many more times than the listener may
// hold connections (here 20, an address 5), each answered before the next comes, leaves room for
// another address once its connections are gone.
TEST_F(GuardedListener, ConnectionsThatMakeWayLeaveRoomInTheListener)
{
    {
        FileLimit few(64 + 20);
        start({});
    }
    const std::string address = "127.0.0.2";
    auto answered = [&](RawConnection& c) {
        return c.sendAll("GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") && c.awaitStatus(SteadyClock::now() + std::chrono::seconds(15)) == 200;
    };
    std::deque<std::unique_ptr<RawConnection>> held;
    for (size_t i = 0; i < 5; ++i) {
        held.push_back(std::make_unique<RawConnection>(m_port, address));
        ASSERT_TRUE(answered(*held.back())) << i;
        ASSERT_TRUE(waitFor([&] { return allWaiting(address, i + 1); })) << i;
    }
    for (int i = 0; i < 60; ++i) {
        held.push_back(std::make_unique<RawConnection>(m_port, address));
        // The oldest makes way: the listener ends it.
        held.front()->awaitEnd(SteadyClock::now() + std::chrono::seconds(15));
        held.pop_front();
        ASSERT_TRUE(answered(*held.back())) << i;
        ASSERT_TRUE(waitFor([&] { return allWaiting(address, 5); })) << i << ": " << open(address) << " open";
    }
    held.clear();
    ASSERT_TRUE(waitFor([&] { return open(address) == 0; }));
    EXPECT_EQ(ping("127.0.0.3"), 200);
}

// A sandbox that keeps idle connections a minute, started while the process may open only 512
// descriptors.
class SandboxOutOfFiles : public SandboxTest {
protected:
    void SetUp() override
    {
        FileLimit few(512);
        SandboxTest::SetUp();
    }
    sandbox::Options options() override
    {
        auto o = SandboxTest::options();
        o.keepAliveSeconds = 60;
        o.headerSeconds = 60;
        return o;
    }
};

// The sandbox (a process of its own) raises its limit of open descriptors to the hard one as it
// starts. With every descriptor used up all the same, another client's request is answered: an idle
// connection of the address holding the most makes way for it, not after its minute of idling.
TEST_F(SandboxOutOfFiles, AnotherClientIsAnsweredWithTheDescriptorsUsedUp)
{
    rlimit files {};
    ::getrlimit(RLIMIT_NOFILE, &files);
    EXPECT_EQ(files.rlim_cur, files.rlim_max);

    const int port = m_server->port();
    RawConnection idle(port, "127.0.0.2");
    ASSERT_TRUE(waitFor([&] { return m_server->connectionsOf("127.0.0.2").open == 1; }));
    // Sockets made while there are descriptors for them: another of the idle address's, and the
    // other client's.
    auto socketFrom = [](const char* source) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && !bindSource(fd, source))
            ::close(std::exchange(fd, -1));
        return fd;
    };
    int second = socketFrom("127.0.0.2"), other = socketFrom("127.0.0.3");
    ASSERT_TRUE(second >= 0 && other >= 0);
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    {
        FileLimit few(openDescriptors() + 16);
        std::vector<int> used;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            used.push_back(fd);
        const int why = errno;
        // A listener waiting in its accept holds a descriptor for the connection to come: this one
        // takes it, and the next finds none.
        EXPECT_EQ(::connect(second, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        EXPECT_TRUE(waitFor([&] { return m_server->connectionsOf("127.0.0.2").open == 2 || idle.heardFrom(); }));
        const std::string request = "GET /dev/clock HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        if (::connect(other, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0
            && ::send(other, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            const auto limit = SteadyClock::now() + std::chrono::seconds(15);
            pollfd p { other, POLLIN, 0 };
            char buffer[4096];
            while (reply.size() < 12 && SteadyClock::now() < limit) {
                if (::poll(&p, 1, 50) != 1)
                    continue;
                ssize_t n = ::recv(other, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                reply.append(buffer, static_cast<size_t>(n));
            }
        }
        for (int fd : used)
            ::close(fd);
        EXPECT_EQ(why, EMFILE) << "the descriptors were not used up";
    }
    ::close(other);
    ::close(second);
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 ")) << reply;
    EXPECT_TRUE(idle.heardFrom()) << "the idle connection did not make way";
    // The listener takes its spare descriptor again and goes on.
    EXPECT_EQ(rawExchange(port, "GET /dev/clock HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", "127.0.0.4", 15).status, 200);
}

} // namespace
} // namespace kestro::testing
