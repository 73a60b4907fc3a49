// How the sandbox reads requests off its connections: where one request ends and the next begins
// (framing), how much memory the bodies in flight may take, and how the workers are shared between
// client addresses.

#include "SandboxFixture.h"

#include <string>
#include <vector>

namespace kestro::testing {
namespace {

using SandboxFraming = SandboxTest;

// The status of every reply in what came back over one connection, in order.
std::vector<int> replyStatuses(const std::string& text)
{
    std::vector<int> out;
    for (size_t at = text.find("HTTP/1.1 "); at != std::string::npos; at = text.find("HTTP/1.1 ", at + 1))
        if (at + 12 <= text.size())
            out.push_back(std::atoi(text.substr(at + 9, 3).c_str()));
    return out;
}

std::string chunkedBody(const std::string& data)
{
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    return size + data + "\r\n0\r\n\r\n";
}

// Each request carries, where a reader that frames it otherwise would take it for a request of its
// own, a request that makes logins fail; a last request follows on the same connection. A request
// whose framing a proxy in front of the sandbox could read otherwise is refused and its connection
// ends; one whose framing is clear is answered once, whatever its method, and what its body holds is
// never served.
TEST_F(SandboxFraming, ABodyEndsWhereItsFramingSaysAndAmbiguousFramingIsRefused)
{
    const std::string fault = "function=Member_Login&fault=fail";
    const std::string smuggled = "POST /dev/fault HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                                 "Content-Length: "
        + std::to_string(fault.size()) + "\r\n\r\n" + fault;
    const std::string size = std::to_string(smuggled.size());
    const std::string host = " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    const std::string form = "Content-Type: application/x-www-form-urlencoded\r\n";
    const std::string last = "GET /dev/clock HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    // A chunk whose size line reads as 0x34 to a lenient reader, holding the smuggled request's start.
    const std::string junkChunk = "34zz\r\n" + smuggled.substr(0, 0x34) + "\r\n0\r\n\r\n" + smuggled;
    struct Case {
        const char* what;
        std::string request;
        std::vector<int> statuses;
    };
    const Case cases[] = {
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
        { "two different lengths", "POST /dev/clock" + host + "Content-Length: 0\r\nContent-Length: " + size + "\r\n\r\n" + smuggled, { 400 } },
        { "the same length twice", "POST /dev/clock" + host + "Content-Length: " + size + "\r\nContent-Length: " + size + "\r\n\r\n" + smuggled,
            { 400 } },
        { "a length with a sign", "POST /dev/clock" + host + "Content-Length: +0\r\n\r\n" + smuggled, { 400 } },
        { "a length in hexadecimal", "POST /dev/clock" + host + "Content-Length: 0x0\r\n\r\n" + smuggled, { 400 } },
        { "a list of lengths", "POST /dev/clock" + host + "Content-Length: 0, " + size + "\r\n\r\n" + smuggled, { 400 } },
        { "a length in percent escapes", "POST /dev/clock" + host + "Content-Length: %30\r\n\r\n" + smuggled, { 400 } },
        { "a blank before the colon", "POST /dev/clock" + host + "Content-Length : 0\r\n\r\n" + smuggled, { 400 } },
        { "a chunk size with junk", "POST /campus/SerApi/v01" + host + form + "Transfer-Encoding: chunked\r\n\r\n" + junkChunk, { 400 } },
        { "a chunk size in hexadecimal notation",
            "POST /campus/SerApi/v01" + host + form + "Transfer-Encoding: chunked\r\n\r\n0x0\r\n\r\n" + smuggled, { 400 } },
        { "a chunk without its line end", "POST /campus/SerApi/v01" + host + form + "Transfer-Encoding: chunked\r\n\r\n2\r\nabXY0\r\n\r\n", { 400 } },
        { "a trailer after the last chunk",
            "POST /campus/SerApi/v01" + host + form + "Transfer-Encoding: chunked\r\n\r\n0\r\nX-Trailer: 1\r\n\r\n" + smuggled, { 400 } },
        { "chunked, then identity",
            "POST /campus/SerApi/v01" + host + form + "Transfer-Encoding: chunked\r\nTransfer-Encoding: identity\r\n\r\n0\r\n\r\n" + smuggled,
            { 400 } },
        { "a coding list ending in junk",
            "POST /campus/SerApi/v01" + host + form + "Transfer-Encoding: chunked, junk\r\n\r\n" + chunkedBody(smuggled), { 400 } },
        { "an unknown coding", "POST /campus/SerApi/v01" + host + form + "Transfer-Encoding: gzip\r\n\r\n" + smuggled, { 400 } },
        { "chunks in HTTP/1.0",
            "POST /campus/SerApi/v01 HTTP/1.0\r\nHost: 127.0.0.1\r\n" + form + "Transfer-Encoding: chunked\r\n\r\n" + chunkedBody(smuggled),
            { 400 } },
        { "a folded header line", "POST /dev/clock" + host + "Content-Length: " + size + "\r\nX-Note: a\r\n b\r\n\r\n" + smuggled, { 400 } },
        { "a folded length", "POST /dev/clock" + host + "Content-Length:\r\n " + size + "\r\n\r\n" + smuggled, { 400 } },
        { "a line ended by a bare LF", "POST /dev/clock" + host + "Content-Length: " + size + "\nX-Note: a\r\n\r\n" + smuggled, { 400 } },
    };
    for (const auto& c : cases) {
        // Within the sandbox's own five seconds for each part of a request: a refusal comes at once.
        auto reply = rawExchange(m_server->port(), c.request + last, "127.0.0.1", 3);
        EXPECT_EQ(replyStatuses(reply.text), c.statuses) << c.what << ":\n" << reply.text;
        EXPECT_TRUE(reply.closed) << c.what;
        if (c.statuses == std::vector<int> { 400 }) {
            EXPECT_NE(reply.text.find("\"state\":-1"), std::string::npos) << c.what << ":\n" << reply.text;
        }
        auto faults = httpGet(m_server->rootUrl() + "/dev/fault").json["faults"];
        EXPECT_TRUE(faults.empty()) << c.what << " served what its body held: " << faults.dump();
        m_server->clearFaults();
    }
    EXPECT_FALSE(login("20150101", "abc123").empty());
}

} // namespace
} // namespace kestro::testing
