/*
 * Turns byte strings into text forms (hexadecimal, base64, percent-encoding, markup character
 * references), reverses base64 and percent-encoding, and makes digests and random bytes. Both
 * digest functions take the same path: a method looked up once, then one-shot hashing, then the
 * hex helper that hexEncode also uses. Nothing is kept between calls except those two looked-up
 * methods, so the functions can be called in any order.
 */
#include "Platform/Core/Encoding.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cstdio>

namespace core {

namespace {
// A character's position is its six-bit value; decodeChar spells out the inverse, so the two must
// change together.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives 0 to 63, or -1 for anything else. '=' gives -1 too, so base64Decode handles padding before
// calling this.
int decodeChar(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Takes unsigned bytes so that the shift below gives an index from 0 to 15: 0xAF becomes "af",
// high half first.
std::string hex(const unsigned char* p, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        out.push_back(digits[p[i] >> 4]);
        out.push_back(digits[p[i] & 15]);
    }
    return out;
}

} // namespace

std::string hexEncode(std::string_view bytes)
{
    return hex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

namespace {

std::string digest(const EVP_MD* md, std::string_view bytes)
{
    // Sized for the largest digest OpenSSL has; len receives the real length, so only the bytes
    // written are turned into hex.
    std::array<unsigned char, EVP_MAX_MD_SIZE> out {};
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), out.data(), &len, md, nullptr);
    return hex(out.data(), len);
}
} // namespace

std::string base64Encode(std::string_view bytes, size_t lineLength)
{
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4 + 8);
    size_t i = 0;
    // Goes through unsigned char, since a byte of 0x80 or more could otherwise be sign-extended
    // and spill over its neighbours when shifted.
    auto u = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
    // Written as i + 2 < size because size - 2 would wrap round for inputs under two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // Three bytes make 24 bits, cut into four six-bit indexes: "Man" is 0x4D616E, giving 19,
        // 22, 5, 46, or "TWFu".
        unsigned v = (u(i) << 16) | (u(i + 1) << 8) | u(i + 2);
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back(kAlphabet[v & 63]);
    }
    // One byte left over fills two characters, its low bits zero: "M" becomes "TQ==". Two bytes
    // fill three characters and take one '='.
    if (i + 1 == bytes.size()) {
        unsigned v = u(i) << 16;
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out += "==";
    } else if (i + 2 == bytes.size()) {
        unsigned v = (u(i) << 16) | (u(i + 1) << 8);
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back('=');
    }
    if (lineLength == 0 || out.size() <= lineLength)
        return out;
    std::string wrapped;
    wrapped.reserve(out.size() + out.size() / lineLength * 2);
    // Breaks go between lines only, never after the last: 100 characters at 64 a line give 64, a
    // break, then 36.
    for (size_t k = 0; k < out.size(); k += lineLength) {
        if (k)
            wrapped += "\r\n";
        wrapped.append(out, k, lineLength);
    }
    return wrapped;
}

std::optional<std::string> base64Decode(std::string_view text, bool ignoreLineBreaks)
{
    std::string clean;
    clean.reserve(text.size());
    for (char c : text) {
        if (ignoreLineBreaks && (c == '\r' || c == '\n'))
            continue;
        clean.push_back(c);
    }
    // Checked after line breaks are dropped. Empty text passes and gives an empty string, which is
    // distinct from nullopt.
    if (clean.size() % 4 != 0)
        return std::nullopt;
    std::string out;
    out.reserve(clean.size() / 4 * 3);
    for (size_t i = 0; i < clean.size(); i += 4) {
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            char c = clean[i + k];
            if (c == '=') {
                // Padding only at the very end, at most two.
                if (i + 4 != clean.size() || k < 2)
                    return std::nullopt;
                v[k] = 0;
                ++pad;
            } else {
                // Once a '=' is seen, the rest of the group must be '=' too: "QQ=A" is refused.
                if (pad)
                    return std::nullopt;
                v[k] = decodeChar(static_cast<unsigned char>(c));
                if (v[k] < 0)
                    return std::nullopt;
            }
        }
        // Padding counts as zero bits, and each '=' drops one output byte: "TQ==" gives 0x4D0000,
        // of which only 0x4D is kept.
        unsigned n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        out.push_back(static_cast<char>((n >> 16) & 255));
        if (pad < 2)
            out.push_back(static_cast<char>((n >> 8) & 255));
        if (pad < 1)
            out.push_back(static_cast<char>(n & 255));
    }
    return out;
}

namespace {
// A digest looked up once and kept: handing EVP_Digest the built-in method makes OpenSSL look its
// implementation up again on every call, under a lock of its own that every thread hashing a
// session token at once queues on. Kept for the life of the process.
const EVP_MD* fetched(const char* name, const EVP_MD* builtIn)
{
    const EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    // Without a fetched method the built-in one still works, only with the repeated lookup.
    return md ? md : builtIn;
}
} // namespace

std::string md5Hex(std::string_view bytes)
{
    // A function-local static is initialised once even when several threads arrive together, so
    // the lookup is not repeated.
    static const EVP_MD* md = fetched("MD5", EVP_md5());
    return digest(md, bytes);
}
std::string sha256Hex(std::string_view bytes)
{
    static const EVP_MD* md = fetched("SHA256", EVP_sha256());
    return digest(md, bytes);
}

std::string randomBytes(size_t count)
{
    std::string out(count, '\0');
    // RAND_bytes returns 1 on success. On failure the result is empty, so a caller tells it by the
    // length.
    if (count && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1)
        return {};
    return out;
}

std::string formEncode(std::string_view text)
{
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
            || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            // Room for '%', two digits and the terminating null. A space becomes %20 and '+'
            // becomes %2B, so urlDecode restores both.
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

std::string urlDecode(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            // A '%' without two characters after it falls through and is copied as it stands.
            out.push_back(' ');
        } else if (c == '%' && i + 2 < text.size()) {
            auto hexv = [](char h) -> int {
                if (h >= '0' && h <= '9') return h - '0';
                if (h >= 'a' && h <= 'f') return h - 'a' + 10;
                if (h >= 'A' && h <= 'F') return h - 'A' + 10;
                return -1;
            };
            int a = hexv(text[i + 1]), b = hexv(text[i + 2]);
            if (a < 0 || b < 0) {
                // Only the '%' is kept and i stays put, so the next characters are read on their
                // own: "%zz" comes out unchanged.
                out.push_back(c);
            } else {
                out.push_back(static_cast<char>(a * 16 + b));
                i += 2;
            }
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string markupEscaped(std::string_view text)
{
    std::string out;
    // One pass over the input, so the '&' of an inserted reference is not escaped again. Text
    // already escaped is, though: "&lt;" becomes "&amp;lt;".
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

} // namespace core
