#pragma once
// RSA public-key handling for the password fields of requests: the server's key arrives as an X.509
// SubjectPublicKeyInfo (DER); its header is stripped and the inner PKCS#1 RSAPublicKey is held in
// memory for one encryption, so no key material is ever written to the keychain or to disk.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kestro {

class SecKeyWrapper {
public:
    // An RSA public key held in memory; freed with the last reference.
    class PublicKey {
    public:
        ~PublicKey();
        PublicKey(const PublicKey&) = delete;
        PublicKey& operator=(const PublicKey&) = delete;
        // Bytes per cipher block (128 for a 1024-bit key).
        size_t blockSize() const;

    private:
        friend class SecKeyWrapper;
        explicit PublicKey(void* key) : m_key(key) {}
        void* m_key;
    };

    // Plain bytes in chunks of 117, each encrypted with PKCS#1 v1.5 padding into one block; the
    // blocks concatenated. Empty plain bytes give empty output; a key that cannot be stripped or
    // imported, or a block that fails, gives nothing.
    static std::optional<std::string> encrypt(std::string_view plain, std::string_view keyDer);
    // The RSAPublicKey inside a SubjectPublicKeyInfo of rsaEncryption, or nothing when the header is
    // not that one.
    static std::optional<std::string> stripPublicKeyHeader(std::string_view der);
    // Imports a PKCS#1 RSAPublicKey; nothing when the bytes are not one.
    static std::shared_ptr<const PublicKey> addPublicKey(std::string_view keyBits);
    // Decodes base64 text (characters outside the alphabet skipped), strips the header, imports.
    static std::shared_ptr<const PublicKey> addPublicKeyKeyString(std::string_view keyString);
    // SHA-1 digest (20 bytes).
    static std::string getHashBytes(std::string_view bytes);
    // True when `signature` is a PKCS#1 v1.5 signature of the SHA-1 digest of `data` under the key.
    static bool verifySignature(std::string_view data, const PublicKey& key, std::string_view signature);

    // The text of a password field: the text's UTF-8 bytes encrypted with the server's key (base64 of
    // its DER, as configured), as one line of base64 written with escapeMarkup; nothing when the key
    // is not usable.
    static std::optional<std::string> encryptPassword(std::string_view text, std::string_view keyBase64);
    // ">" "<" " " "\"" "'" "\\" "\n" "\r" written as "&gt;" "&lt;" "&nbsp;" "&quot;" "&#39;" "\\\\" "\\n" "\\r".
    static std::string escapeMarkup(std::string_view text);

    // Plain bytes per block: the 128-byte block of the server's 1024-bit key less 11 bytes of padding.
    static constexpr size_t kPlainChunk = 117;

private:
    static void* rawKey(const PublicKey& key) { return key.m_key; }
};

// Base64 decoding that skips every character outside the alphabet (line breaks, blanks); nothing when
// what is left is not base64.
std::optional<std::string> decodeBase64Leniently(std::string_view text);

} // namespace kestro
