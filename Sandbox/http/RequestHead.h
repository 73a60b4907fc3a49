#pragma once
// A request's line and headers as the sandbox's listeners read them before the HTTP library does, and
// a chunked body's framing checked as it comes (Sandbox/http/Connections.cpp says why).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sandbox {

// The longest line of a request's head, its CR LF included: the HTTP library reads no longer one. A
// chunk's size line (its extension included) is held to it as well.
inline constexpr size_t kLargestHeadLine = 8192;
// What the refusal of a chunked body says was wrong: a size line past that, a size line of anything
// but a size and an extension, a chunk's data not ended by CR LF, or something after the last chunk
// but its blank line.
inline constexpr const char* kChunkLineTooLong = "a chunk's size line is longer than 8 KB";
inline constexpr const char* kChunkSizeLineMalformed = "a chunk's size line must be a hexadecimal size below 2^40, an optional extension and CR LF";
inline constexpr const char* kChunkDataUnended = "a chunk's data must end with CR LF";
inline constexpr const char* kChunkTrailer = "a chunked body must end with a blank line after its last chunk, without trailer fields";

// A chunked body checked as it is read: hexadecimal sizes, an extension after ';', every line ended
// by CR LF, and nothing after the last chunk but its blank line (no trailer fields). What it lets
// through the HTTP library reads the same way; a size such as "34zz" or "0x10", which the library would
// read as 0x34 or 16 where another reader would refuse it or stop elsewhere, breaks it. So does a size
// line longer than a line of the head may be: the library keeps the line whole until its end, and an
// extension that never ends would grow it without bound while the body's data, and so its share of
// the budget, stays nothing.
class ChunkedFraming {
public:
    // Takes the body's next bytes; false once they break the framing.
    bool take(const char* bytes, size_t count)
    {
        for (size_t i = 0; i < count && m_state != State::Broken;) {
            if (m_state == State::Data) {
                size_t n = static_cast<size_t>(std::min<uint64_t>(m_left, count - i));
                m_left -= n;
                m_data += n;
                i += n;
                if (m_left == 0)
                    m_state = State::DataCR;
                continue;
            }
            // Each of these reads the first byte of a line.
            if (m_state == State::Size || m_state == State::DataCR || m_state == State::EndCR)
                m_line = 0;
            if (++m_line > kLargestHeadLine) {
                breakFor(kChunkLineTooLong);
                break;
            }
            step(static_cast<unsigned char>(bytes[i++]));
        }
        return m_state != State::Broken;
    }
    bool done() const { return m_state == State::Done; }
    // Why it broke (one of the refusals above); null while it holds.
    const char* fault() const { return m_fault; }
    // The most that may be read next without reading past the body's end.
    size_t nextRead() const { return m_state == State::Data ? static_cast<size_t>(std::min<uint64_t>(m_left, SIZE_MAX)) : 1; }
    // The chunks' own bytes so far.
    uint64_t dataBytes() const { return m_data; }

private:
    enum class State { Size, MoreSize, Blank, Extension, SizeLF, Data, DataCR, DataLF, EndCR, EndLF, Done, Broken };
    // Sizes stay below this: no chunk this large ever fits a request, and the bound keeps the size's
    // arithmetic from overflowing.
    static constexpr uint64_t kLargestChunk = uint64_t(1) << 40;

    void breakFor(const char* why)
    {
        m_state = State::Broken;
        m_fault = why;
    }

    void step(unsigned char c)
    {
        int digit = !std::isxdigit(c) ? -1 : c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        switch (m_state) {
        case State::Size:
            m_size = static_cast<uint64_t>(digit);
            if (digit < 0)
                breakFor(kChunkSizeLineMalformed);
            else
                m_state = State::MoreSize;
            break;
        case State::MoreSize:
            if (digit >= 0) {
                m_size = m_size * 16 + static_cast<uint64_t>(digit);
                if (m_size >= kLargestChunk)
                    breakFor(kChunkSizeLineMalformed);
            } else if (c == ';') {
                m_state = State::Extension;
            } else if (c == ' ' || c == '\t') {
                m_state = State::Blank;
            } else if (c == '\r') {
                m_state = State::SizeLF;
            } else {
                breakFor(kChunkSizeLineMalformed);
            }
            break;
        case State::Blank:
            if (c == ';')
                m_state = State::Extension;
            else if (c != ' ' && c != '\t')
                breakFor(kChunkSizeLineMalformed);
            break;
        case State::Extension:
            if (c == '\r')
                m_state = State::SizeLF;
            else if ((c < 0x20 && c != '\t') || c == 0x7F)
                breakFor(kChunkSizeLineMalformed);
            break;
        case State::SizeLF:
            if (c != '\n') {
                breakFor(kChunkSizeLineMalformed);
            } else if (m_size == 0) {
                m_state = State::EndCR;
            } else {
                m_left = m_size;
                m_state = State::Data;
            }
            break;
        case State::DataCR:
        case State::DataLF:
            if (c != (m_state == State::DataCR ? '\r' : '\n'))
                breakFor(kChunkDataUnended);
            else
                m_state = m_state == State::DataCR ? State::DataLF : State::Size;
            break;
        case State::EndCR:
        case State::EndLF:
            if (c != (m_state == State::EndCR ? '\r' : '\n'))
                breakFor(kChunkTrailer);
            else
                m_state = m_state == State::EndCR ? State::EndLF : State::Done;
            break;
        case State::Data:
        case State::Done:
        case State::Broken:
            // Past the body's end (take() reads a chunk's data itself, and never past a break).
            breakFor(kChunkTrailer);
            break;
        }
    }

    State m_state = State::Size;
    uint64_t m_size = 0, m_left = 0, m_data = 0;
    // The bytes so far of the line being read (a size line, the line end after a chunk's data, the
    // blank line after the last chunk), CR LF included.
    size_t m_line = 0;
    const char* m_fault = nullptr;
};

// How a request's body is framed, by its head.
struct BodyFraming {
    enum class Kind { None, Length, Chunked } kind = Kind::None;
    uint64_t length = 0;
};

// A request's line and headers, read by the server before the HTTP library reads them, and what they
// say of the body. The library is lenient where a proxy in front of the sandbox may not be: it takes
// the first of two lengths, reads "+0", "0x0", "0, 147" and "%30" as 0, the first of two transfer
// codings, drops a folded line or one ended by a bare LF, reads no body for a GET (its body then
// becomes the next request) and reads a POST without a length until the connection ends. Every such
// head is refused here, and the library reads only a head whose framing any reader takes one way.
struct RequestHead {
    BodyFraming body;
    // The library reads a body for this method; for the others the server reads and drops it.
    bool libraryReadsBody = false;
    bool expectsContinue = false;
    // The head as the library is to read it: the same, or with its framing made explicit.
    std::string forLibrary;
    // Why the head is refused, and with what status; empty when it is not.
    std::string refusal;
    int status = 400;
};

// `head` runs to its blank line ("\r\n\r\n") included.
RequestHead readRequestHead(const std::string& head);

} // namespace sandbox
