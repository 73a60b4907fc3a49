#pragma once
// The server's RSA key pair, password fields and stored password hashes.
//
// Clients encrypt a password with the server's 1024-bit public key (PKCS#1 v1.5, 117-byte chunks,
// 128-byte cipher blocks concatenated), base64 the blocks on one line and base64 that text twice
// more; the field therefore carries three base64 layers. Only the server holds the private key.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace sandbox {

class KeyPair {
public:
    ~KeyPair();
    KeyPair(const KeyPair&) = delete;
    KeyPair& operator=(const KeyPair&) = delete;

    // Reads the PEM private key at `keyFile`; when `create` is set and the file does not exist, a new
    // 1024-bit key is generated and written there (0600). The public key is written beside it as
    // "<stem>.pub.txt" (one line of base64 SubjectPublicKeyInfo DER). Nothing on failure; `error`
    // then says why.
    static std::unique_ptr<KeyPair> loadOrCreate(const std::filesystem::path& keyFile, bool create,
        std::string* error = nullptr);
    // Whether loadOrCreate could take what stands at `keyFile` now, looked at and read only (nothing
    // is written): a file holding a 1024-bit RSA private key, or nothing there when `create` is set;
    // and no folder at the public key's name. Otherwise false, with what loadOrCreate would say in
    // `error`.
    static bool canLoad(const std::filesystem::path& keyFile, bool create, std::string* error = nullptr);
    // Where loadOrCreate and save write the public key of the key at `keyFile`.
    static std::filesystem::path publicKeyPathFor(const std::filesystem::path& keyFile);
    // A fresh key that lives in memory only.
    static std::unique_ptr<KeyPair> generate();
    // Writes this key to `keyFile` (0600) and its public key beside it, as loadOrCreate does.
    bool save(const std::filesystem::path& keyFile, std::string* error = nullptr);
    // Another handle on the same key.
    std::unique_ptr<KeyPair> share() const;

    // One line of base64 of the SubjectPublicKeyInfo DER: 216 characters for a 1024-bit key.
    const std::string& publicKeyText() const { return m_publicText; }
    // Where the public key text was written (empty for an in-memory key).
    const std::filesystem::path& publicKeyPath() const { return m_publicPath; }

    // Decrypts concatenated 128-byte blocks; nothing when a block does not decrypt under this key.
    std::optional<std::string> decryptBlocks(std::string_view cipher) const;

private:
    struct Impl;
    explicit KeyPair(std::unique_ptr<Impl> impl);
    bool writePublic(const std::filesystem::path& keyFile, std::string* error);
    std::unique_ptr<Impl> m_impl;
    std::string m_publicText;
    std::filesystem::path m_publicPath;
};

// Plain text of a password field (three base64 layers over the cipher blocks); nothing when the
// field is empty, is not base64 at any layer, or does not decrypt under the key.
std::optional<std::string> decryptPasswordField(const KeyPair& key, std::string_view field);

// The client side of the same format, for tools and benchmarks that talk to the sandbox: the field
// value for `plain` under the public key text. Empty when the key text is not an RSA public key.
std::string encryptPasswordField(std::string_view publicKeyText, std::string_view plain);

// Salted, slow password hashes ("pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>").
std::string hashPassword(std::string_view password);
bool verifyPassword(std::string_view password, std::string_view stored);

// Random lower-case hexadecimal text of 2 * bytes characters.
std::string randomHex(size_t bytes);

// HMAC-SHA256 of `data` under `key`, in lower-case hexadecimal (64 characters).
std::string hmacSha256Hex(std::string_view key, std::string_view data);
// Whether two texts are the same, in a time that does not depend on where they differ.
bool sameSecretText(std::string_view given, std::string_view secret);

} // namespace sandbox
