/*
 * Encrypts password texts with the server's RSA key and checks RSA signatures, using OpenSSL.
 * encryptPassword is the full path: it decodes the configured key, has encrypt strip the header,
 * import the key and encrypt chunk by chunk, then turns the cipher bytes into text. Every step
 * reports failure as an empty optional, a null pointer or false, and the callers pass it on at
 * once. Nothing is kept between calls; a key lives as long as its shared pointer.
 */
#include "Class/Service/SecKeyWrapper.h"

#include "Platform/Core/Encoding.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <array>
#include <cstring>

namespace kestro {

namespace {

// The DER AlgorithmIdentifier of rsaEncryption with a NULL parameter.
constexpr std::array<unsigned char, 15> kRsaAlgorithm {
    0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01, 0x05, 0x00
};

// Frees the context on every return path, a null one included. It must not be copied, or both
// copies would free the same context.
struct PkeyCtx {
    EVP_PKEY_CTX* ctx;
    ~PkeyCtx() { EVP_PKEY_CTX_free(ctx); }
};

} // namespace

SecKeyWrapper::PublicKey::~PublicKey()
{
    EVP_PKEY_free(static_cast<EVP_PKEY*>(m_key));
}

size_t SecKeyWrapper::PublicKey::blockSize() const
{
    int size = EVP_PKEY_get_size(static_cast<EVP_PKEY*>(m_key));
    // OpenSSL reports an unusable size as zero or less; encrypt takes the 0 as failure.
    return size > 0 ? static_cast<size_t>(size) : 0;
}

std::optional<std::string> SecKeyWrapper::stripPublicKeyHeader(std::string_view der)
{
    // Gives -1 past the end, which equals no byte value, so the checks below also catch input that
    // is cut short.
    auto byte = [&](size_t i) -> int { return i < der.size() ? static_cast<unsigned char>(der[i]) : -1; };
    if (der.empty() || byte(0) != 0x30 || byte(1) < 0)
        return std::nullopt;
    // A DER length below 0x80 is a single byte; above it, the low bits count the length bytes that
    // follow. With 0x81 one byte follows and the content starts at 3, with 0x82 at 4.
    size_t i = byte(1) <= 0x80 ? 2 : 2 + static_cast<size_t>(byte(1) - 0x80);
    if (i + kRsaAlgorithm.size() > der.size()
        || std::memcmp(der.data() + i, kRsaAlgorithm.data(), kRsaAlgorithm.size()) != 0)
        return std::nullopt;
    i += kRsaAlgorithm.size();
    // 0x03 is the BIT STRING tag; the key is wrapped in one.
    if (byte(i) != 0x03)
        return std::nullopt;
    int length = byte(i + 1);
    if (length < 0)
        return std::nullopt;
    size_t next = length <= 0x80 ? i + 2 : i + 2 + static_cast<size_t>(length - 0x80);
    // The first content byte of a BIT STRING counts its unused bits, 0 for whole bytes. The check
    // also proves that `next` lies inside the data, so substr cannot throw; at worst it gives an
    // empty text, which addPublicKey turns down.
    if (byte(next) != 0x00)
        return std::nullopt;
    return std::string(der.substr(next + 1));
}

std::shared_ptr<const SecKeyWrapper::PublicKey> SecKeyWrapper::addPublicKey(std::string_view keyBits)
{
    if (keyBits.empty())
        return nullptr;
    // d2i_PublicKey moves the pointer it is given, hence a local one.
    const auto* p = reinterpret_cast<const unsigned char*>(keyBits.data());
    EVP_PKEY* pkey = d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(keyBits.size()));
    if (!pkey)
        return nullptr;
    // The constructor is private, which rules out make_shared. From here on the PublicKey owns the
    // OpenSSL key.
    return std::shared_ptr<const PublicKey>(new PublicKey(pkey));
}

std::shared_ptr<const SecKeyWrapper::PublicKey> SecKeyWrapper::addPublicKeyKeyString(std::string_view keyString)
{
    auto der = decodeBase64Leniently(keyString);
    if (!der)
        return nullptr;
    auto bits = stripPublicKeyHeader(*der);
    if (!bits)
        return nullptr;
    return addPublicKey(*bits);
}

std::optional<std::string> SecKeyWrapper::encrypt(std::string_view plain, std::string_view keyDer)
{
    auto bits = stripPublicKeyHeader(keyDer);
    if (!bits)
        return std::nullopt;
    auto key = addPublicKey(*bits);
    if (!key)
        return std::nullopt;
    size_t block = key->blockSize();
    if (block == 0)
        return std::nullopt;

    std::string out;
    // Tested after the key, so an unusable key gives nothing even for an empty text.
    if (plain.empty())
        return out;
    PkeyCtx ctx { EVP_PKEY_CTX_new(static_cast<EVP_PKEY*>(rawKey(*key)), nullptr) };
    if (!ctx.ctx || EVP_PKEY_encrypt_init(ctx.ctx) <= 0
        || EVP_PKEY_CTX_set_rsa_padding(ctx.ctx, RSA_PKCS1_PADDING) <= 0)
        return std::nullopt;
    out.reserve((plain.size() / kPlainChunk + 1) * block);
    // With a 128-byte block, 200 plain bytes go as 117 and 83 and give 256 cipher bytes.
    for (size_t offset = 0; offset < plain.size(); offset += kPlainChunk) {
        size_t n = std::min(kPlainChunk, plain.size() - offset);
        std::string cipher(block, '\0');
        // Holds the buffer's room on the way in and the bytes written on the way out.
        size_t written = cipher.size();
        if (EVP_PKEY_encrypt(ctx.ctx, reinterpret_cast<unsigned char*>(cipher.data()), &written,
                             reinterpret_cast<const unsigned char*>(plain.data() + offset), n) <= 0
            || written != block)
            return std::nullopt;
        out += cipher;
    }
    return out;
}

std::string SecKeyWrapper::getHashBytes(std::string_view bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A failed digest comes back empty, which verifySignature takes as a failed check.
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha1(), nullptr) != 1)
        return {};
    return std::string(reinterpret_cast<const char*>(digest), length);
}

bool SecKeyWrapper::verifySignature(std::string_view data, const PublicKey& key, std::string_view signature)
{
    std::string digest = getHashBytes(data);
    if (digest.empty())
        return false;
    PkeyCtx ctx { EVP_PKEY_CTX_new(static_cast<EVP_PKEY*>(rawKey(key)), nullptr) };
    // The init call has to come first, since padding and digest are set for the operation it
    // selects. Naming SHA-1 makes OpenSSL expect that digest's identifier inside the signature;
    // the call below is given the digest, not the data.
    if (!ctx.ctx || EVP_PKEY_verify_init(ctx.ctx) <= 0
        || EVP_PKEY_CTX_set_rsa_padding(ctx.ctx, RSA_PKCS1_PADDING) <= 0
        || EVP_PKEY_CTX_set_signature_md(ctx.ctx, EVP_sha1()) <= 0)
        return false;
    return EVP_PKEY_verify(ctx.ctx, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                           reinterpret_cast<const unsigned char*>(digest.data()), digest.size()) == 1;
}

std::optional<std::string> decodeBase64Leniently(std::string_view text)
{
    std::string clean;
    clean.reserve(text.size());
    for (char c : text) {
        // Letters of a PEM header line would pass this filter, so the text has to be the base64
        // body alone.
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=')
            clean.push_back(c);
    }
    return core::base64Decode(clean);
}

std::optional<std::string> SecKeyWrapper::encryptPassword(std::string_view text, std::string_view keyBase64)
{
    auto keyDer = decodeBase64Leniently(keyBase64);
    if (!keyDer || keyDer->empty())
        return std::nullopt;
    auto cipher = encrypt(text, *keyDer);
    if (!cipher)
        return std::nullopt;
    // The base64 alphabet holds none of the characters escapeMarkup rewrites, so only line breaks
    // or blanks would be changed here.
    return escapeMarkup(core::base64Encode(*cipher));
}

std::string SecKeyWrapper::escapeMarkup(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // Each input character is looked at once and the inserted text is not escaped again. A line
    // break becomes a backslash and a letter, which keeps the result on one line.
    for (char c : text) {
        switch (c) {
        case '>':
            out += "&gt;";
            break;
        case '<':
            out += "&lt;";
            break;
        case ' ':
            out += "&nbsp;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out.push_back(c);
            break;
        }
    }
    return out;
}

} // namespace kestro
