#include "Sandbox/http/RequestHead.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace sandbox {

namespace {

bool isTokenChar(unsigned char c)
{
    return std::isalnum(c) || (c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c));
}

bool sameWord(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y)); });
}

std::string_view trimmedBlanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// A Host header's value: a host (a name, an IPv4 address, or an IPv6 address in brackets) and, after
// a colon, an optional port of 0 to 65535. A name holds the characters a URI's host name may (letters,
// digits, "-._~", "!$&'()*+,;=" and percent escapes), 255 at most. What a proxy in front of the sandbox
// makes of a Host that is none of these (a blank, a slash, an '@', a port past 65535...) is anybody's
// guess, and replies name pictures by the Host.
bool validHost(std::string_view value)
{
    auto isHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
    auto isNameChar = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c != '\0' && std::strchr("-._~!$&'()*+,;=", c));
    };
    std::string_view port;
    if (value.starts_with('[')) {
        size_t close = value.find(']');
        if (close == std::string_view::npos)
            return false;
        in6_addr address {};
        if (::inet_pton(AF_INET6, std::string(value.substr(1, close - 1)).c_str(), &address) != 1)
            return false;
        if (close + 1 < value.size()) {
            if (value[close + 1] != ':')
                return false;
            port = value.substr(close + 2);
        }
    } else {
        size_t colon = value.find(':');
        std::string_view name = value.substr(0, colon);
        if (colon != std::string_view::npos)
            port = value.substr(colon + 1);
        if (name.empty() || name.size() > 255)
            return false;
        for (size_t i = 0; i < name.size(); ++i) {
            if (name[i] == '%') {
                if (i + 2 >= name.size() || !isHex(name[i + 1]) || !isHex(name[i + 2]))
                    return false;
                i += 2;
            } else if (!isNameChar(name[i])) {
                return false;
            }
        }
    }
    // A port's digits may be none ("host:" is the scheme's port) or lead with zeros.
    unsigned long number = 0;
    for (char c : port) {
        if (c < '0' || c > '9')
            return false;
        number = number * 10 + static_cast<unsigned long>(c - '0');
        if (number > 65535)
            return false;
    }
    return true;
}

} // namespace

// `head` runs to its blank line ("\r\n\r\n") included.
RequestHead readRequestHead(const std::string& head)
{
    RequestHead out;
    auto refuse = [&](std::string why, int status = 400) {
        out.refusal = std::move(why);
        out.status = status;
        return out;
    };
    for (size_t i = 0; i < head.size(); ++i) {
        if ((head[i] == '\n' && (i == 0 || head[i - 1] != '\r')) || (head[i] == '\r' && (i + 1 == head.size() || head[i + 1] != '\n')))
            return refuse("every line of a request's head must end with CR LF");
        if (head[i] == '\0')
            return refuse("a request's head must not hold a NUL");
    }
    std::vector<std::string_view> lines;
    std::string_view rest(head);
    while (true) {
        size_t end = rest.find("\r\n");
        if (end == 0 || end == std::string_view::npos)
            break;
        lines.push_back(rest.substr(0, end));
        rest.remove_prefix(end + 2);
    }
    if (lines.empty())
        return refuse("a request must begin with its request line");
    if (lines[0].size() + 2 > kLargestHeadLine)
        return refuse("the request line is longer than " + std::to_string(kLargestHeadLine / 1024) + " KB", 414);
    if (std::any_of(lines.begin() + 1, lines.end(), [](std::string_view l) { return l.size() + 2 > kLargestHeadLine; }))
        return refuse("a header line is longer than " + std::to_string(kLargestHeadLine / 1024) + " KB", 431);
    // method SP target SP version
    std::string_view line = lines[0];
    size_t methodEnd = line.find(' ');
    size_t targetEnd = methodEnd == std::string_view::npos ? methodEnd : line.find(' ', methodEnd + 1);
    if (methodEnd == 0 || targetEnd == std::string_view::npos || targetEnd == methodEnd + 1)
        return refuse("the request line must be a method, a target and a version");
    std::string_view method = line.substr(0, methodEnd), target = line.substr(methodEnd + 1, targetEnd - methodEnd - 1),
                     version = line.substr(targetEnd + 1);
    if (!std::all_of(method.begin(), method.end(), [](char c) { return isTokenChar(static_cast<unsigned char>(c)); })
        || std::any_of(target.begin(), target.end(), [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7F; })
        || (version != "HTTP/1.1" && version != "HTTP/1.0"))
        return refuse("the request line must be a method, a target and HTTP/1.1 or HTTP/1.0");
    std::vector<std::string_view> lengths, codings;
    size_t hosts = 0;
    bool emptyHost = false;
    std::string_view hostValue;
    std::vector<bool> framingLine(lines.size(), false);
    for (size_t i = 1; i < lines.size(); ++i) {
        line = lines[i];
        if (line.front() == ' ' || line.front() == '\t')
            return refuse("a header must not be folded onto a second line");
        size_t colon = line.find(':');
        std::string_view name = line.substr(0, colon);
        if (colon == std::string_view::npos || name.empty()
            || !std::all_of(name.begin(), name.end(), [](char c) { return isTokenChar(static_cast<unsigned char>(c)); }))
            return refuse("a header must be a name, a colon and a value");
        std::string_view value = trimmedBlanks(line.substr(colon + 1));
        if (std::any_of(value.begin(), value.end(), [](char c) { return (static_cast<unsigned char>(c) < ' ' && c != '\t') || c == 0x7F; }))
            return refuse("a header's value must not hold control characters");
        if (sameWord(name, "Host")) {
            ++hosts;
            emptyHost = emptyHost || value.empty();
            hostValue = value;
        }
        if (sameWord(name, "Content-Length"))
            lengths.push_back(value);
        else if (sameWord(name, "Transfer-Encoding"))
            codings.push_back(value);
        else if (sameWord(name, "Expect"))
            out.expectsContinue = sameWord(value, "100-continue");
        else
            continue;
        framingLine[i] = true;
    }
    // Replies name pictures by the host a request came to: with two, a proxy in front may have checked
    // one and the sandbox would use the other.
    if (hosts > 1)
        return refuse("a request must give one Host");
    if ((hosts == 0 || emptyHost) && version == "HTTP/1.1")
        return refuse("an HTTP/1.1 request must give its Host");
    if (hosts == 1 && !hostValue.empty() && !validHost(hostValue))
        return refuse("the Host must be a host name or address and, after a colon, a port of 0 to 65535");
    if (!codings.empty()) {
        if (!lengths.empty())
            return refuse("a request must not give both Content-Length and Transfer-Encoding");
        if (version == "HTTP/1.0")
            return refuse("an HTTP/1.0 request has no Transfer-Encoding");
        if (codings.size() != 1 || !sameWord(codings[0], "chunked"))
            return refuse("the only Transfer-Encoding taken is one \"chunked\"");
        out.body.kind = BodyFraming::Kind::Chunked;
    } else if (!lengths.empty()) {
        std::string_view digits = lengths[0];
        if (lengths.size() != 1 || digits.empty() || digits.size() > 18
            || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return refuse("a request must give one Content-Length, a decimal number");
        out.body.length = std::strtoull(std::string(digits).c_str(), nullptr, 10);
        out.body.kind = BodyFraming::Kind::Length;
    }
    out.libraryReadsBody = method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE" || method == "PRI";
    bool hasBody = out.body.kind == BodyFraming::Kind::Chunked || out.body.length > 0;
    if (out.libraryReadsBody && out.body.kind == BodyFraming::Kind::None) {
        // Without a length the library would read the body until the connection ends.
        out.forLibrary = head.substr(0, head.size() - 2) + "Content-Length: 0\r\n\r\n";
    } else if (!out.libraryReadsBody && hasBody) {
        // The server reads the body itself: the library hears of none (nor of a wish to send it).
        out.forLibrary.reserve(head.size());
        for (size_t i = 0; i < lines.size(); ++i)
            if (!framingLine[i])
                out.forLibrary.append(lines[i]).append("\r\n");
        out.forLibrary += "\r\n";
    } else {
        out.forLibrary = head;
    }
    return out;
}

} // namespace sandbox
