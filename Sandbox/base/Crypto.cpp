/*
 * Holds the RSA key pair behind the password fields, and the hashing and comparing of secrets. A
 * key pair is generated or read from a PEM file, and its public half is written beside that file
 * as text. encryptPasswordField() uses that text to turn a password into padded RSA blocks wrapped
 * three times in base64, and decryptPasswordField() undoes this with the private key. Passwords
 * are kept as salted PBKDF2 text that carries its own parameters, so checking one needs nothing
 * but the stored string.
 */
#include "Sandbox/base/Crypto.h"

#include "Platform/Core/Encoding.h"
#include "Platform/Core/Files.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <vector>

namespace sandbox {

// The key pair's own storage names this type, so it lives outside the file's unnamed namespace.
struct PkeyFree {
    // OpenSSL counts references to a key, so this gives up one reference; the key itself goes with
    // the last one. KeyPair::share() depends on that.
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

namespace {
// Used to generate keys, to check loaded ones and to size the cipher blocks. After a change,
// existing key files of the old size are refused by isRsa1024(), and kChunkBytes has to be worked
// out again.
constexpr int kKeyBits = 1024;
constexpr size_t kBlockBytes = kKeyBits / 8;
// PKCS#1 v1.5 padding takes at least 11 bytes of a block, which leaves 128 - 11 = 117 for the
// text.
constexpr size_t kChunkBytes = 117;
// Applies to new hashes only: verifyPassword() takes the count from the stored text, so hashes
// made with another count keep working after a change here.
constexpr int kHashIterations = 4096;
// A 1024-bit key's PEM is under a kilobyte; a file far larger is not one, and is not read whole.
constexpr size_t kLargestKeyFile = 64 * 1024;

struct CtxFree {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
using Ctx = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;
using Bio = std::unique_ptr<BIO, BioFree>;

std::string publicDer(EVP_PKEY* key)
{
    unsigned char* der = nullptr;
    // With a null pointer passed in, OpenSSL allocates the buffer itself, which is why it is
    // released with OPENSSL_free below once the bytes are copied.
    int len = i2d_PUBKEY(key, &der);
    if (len <= 0)
        return {};
    std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(len));
    OPENSSL_free(der);
    return out;
}

std::optional<std::string> privatePem(EVP_PKEY* key)
{
    Bio bio(BIO_new(BIO_s_mem()));
    // The null cipher writes the PEM without a passphrase, which lets readPem() load it without
    // asking for one.
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return std::nullopt;
    char* data = nullptr;
    long len = BIO_get_mem_data(bio.get(), &data);
    // The bytes belong to the BIO and vanish with it on return, so they are copied into the string
    // first.
    return std::string(data, static_cast<size_t>(len));
}

Pkey readPem(const std::string& pem)
{
    // The BIO reads straight from the string without copying it, so `pem` has to outlive it. The
    // size fits an int because readKeyFile() caps the file at 64 KiB.
    Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio)
        return nullptr;
    return Pkey(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

// Accepts null and answers false, so a file that does not parse and a key of the wrong kind or
// size end in the same message.
bool isRsa1024(EVP_PKEY* key)
{
    return key && EVP_PKEY_is_a(key, "RSA") && EVP_PKEY_get_bits(key) == kKeyBits;
}

// Decodes lower-case digits only; "0a" gives the byte 10, while "0A" or an odd number of digits
// gives nothing. Empty text decodes to an empty string, not to a failure.
std::optional<std::string> fromHex(std::string_view text)
{
    if (text.size() % 2)
        return std::nullopt;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    std::string out;
    for (size_t i = 0; i < text.size(); i += 2) {
        int hi = nibble(text[i]), lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return out;
}

// Derives 32 bytes and returns them as 64 hex digits, the form in which hashPassword() stores them
// and verifyPassword() compares them.
std::string pbkdf2(std::string_view password, std::string_view salt, int iterations)
{
    unsigned char out[32];
    PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
        reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()), iterations,
        EVP_sha256(), sizeof out, out);
    return core::hexEncode(std::string_view(reinterpret_cast<const char*>(out), sizeof out));
}
} // namespace

struct KeyPair::Impl {
    Pkey key;
};

KeyPair::KeyPair(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
    // Worked out once, as the key does not change afterwards. The implementation passed in must
    // already hold its key.
    m_publicText = core::base64Encode(publicDer(m_impl->key.get()));
}

// Defined here, after Impl, because destroying the unique_ptr needs the complete type.
KeyPair::~KeyPair() = default;

std::unique_ptr<KeyPair> KeyPair::generate()
{
    Pkey key(EVP_RSA_gen(kKeyBits));
    if (!key)
        return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->key = std::move(key);
    return std::unique_ptr<KeyPair>(new KeyPair(std::move(impl)));
}

std::unique_ptr<KeyPair> KeyPair::share() const
{
    // Both pairs will free the same key, so the count goes up before the second owner takes the
    // pointer. Without this, the key would be freed while the other pair still used it. The path
    // of the written public key is not carried over to the new pair.
    EVP_PKEY_up_ref(m_impl->key.get());
    auto impl = std::make_unique<Impl>();
    impl->key.reset(m_impl->key.get());
    return std::unique_ptr<KeyPair>(new KeyPair(std::move(impl)));
}

bool KeyPair::save(const std::filesystem::path& keyFile, std::string* error)
{
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    auto pem = privatePem(m_impl->key.get());
    if (keyFile.has_parent_path())
        core::files::ensureDirectory(keyFile.parent_path());
    if (!pem || !core::files::writeAtomically(keyFile, *pem, core::files::Mode::Secret))
        return fail("cannot write the key file " + keyFile.string());
    // The private key is written first. If the public file then fails, the key stays on disk, and
    // a later loadOrCreate() reads it and tries the public file again.
    return writePublic(keyFile, error);
}

std::filesystem::path KeyPair::publicKeyPathFor(const std::filesystem::path& keyFile)
{
    auto pubPath = keyFile;
    // Replaces the extension and keeps the folder: "keys/server.pem" becomes
    // "keys/server.pub.txt".
    pubPath.replace_filename(keyFile.stem().string() + ".pub.txt");
    return pubPath;
}

bool KeyPair::writePublic(const std::filesystem::path& keyFile, std::string* error)
{
    auto pubPath = publicKeyPathFor(keyFile);
    if (!core::files::writeAtomically(pubPath, m_publicText + "\n")) {
        if (error) {
            std::string why;
            // A file is written in its place; what cannot be replaced so is a folder.
            *error = "cannot write the public key file " + pubPath.string()
                + (core::files::entryAt(pubPath, &why) == core::files::Entry::Folder ? ": it is a folder" : "");
        }
        return false;
    }
    // Set only after the write succeeded, so a failed write leaves the earlier path as it was.
    m_publicPath = pubPath;
    return true;
}

namespace {
// The key at `keyFile`, read without writing anything. Nothing, with `missing` set, where nothing
// stands there; nothing, with why in `error`, where what stands there is no such key.
Pkey readKeyFile(const std::filesystem::path& keyFile, bool& missing, std::string& error)
{
    missing = false;
    std::string why;
    auto entry = core::files::entryAt(keyFile, &why);
    // An entry whose state cannot be determined is an error, not a missing file. Otherwise
    // loadOrCreate() might make a new key over one that is there but cannot be looked at.
    if (entry == core::files::Entry::Unknown) {
        error = "cannot read the key file " + keyFile.string() + ": " + why;
        return nullptr;
    }
    if (entry == core::files::Entry::Missing) {
        missing = true;
        return nullptr;
    }
    auto pem = core::files::read(keyFile, kLargestKeyFile, &why);
    if (!pem) {
        error = "cannot read the key file " + keyFile.string() + ": " + why;
        return nullptr;
    }
    Pkey key = readPem(*pem);
    if (!isRsa1024(key.get())) {
        error = "the key file " + keyFile.string() + " holds no 1024-bit RSA private key";
        return nullptr;
    }
    return key;
}
} // namespace

// Makes the checks of loadOrCreate() in advance without creating or changing a file. Success is no
// promise, since generating the key or writing the files can still fail later.
bool KeyPair::canLoad(const std::filesystem::path& keyFile, bool create, std::string* error)
{
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    bool missing = false;
    std::string why;
    // A null key has two meanings: with `missing` set it may be acceptable, depending on `create`,
    // and otherwise `why` holds the reason.
    if (!readKeyFile(keyFile, missing, why) && !missing)
        return fail(why);
    if (missing && !create)
        return fail("no key file at " + keyFile.string());
    // The public key is written beside the key, made or read; no file can replace a folder there.
    if (auto publicPath = publicKeyPathFor(keyFile); core::files::entryAt(publicPath) == core::files::Entry::Folder)
        return fail("cannot write the public key file " + publicPath.string() + ": it is a folder");
    return true;
}

std::unique_ptr<KeyPair> KeyPair::loadOrCreate(const std::filesystem::path& keyFile, bool create, std::string* error)
{
    auto fail = [&](const std::string& why) -> std::unique_ptr<KeyPair> {
        if (error)
            *error = why;
        return nullptr;
    };
    bool missing = false;
    std::string why;
    Pkey key = readKeyFile(keyFile, missing, why);
    // Only a missing file leads to a new key. A file that is unreadable or holds something else is
    // reported and left untouched.
    if (missing) {
        if (!create)
            return fail("no key file at " + keyFile.string());
        auto pair = generate();
        if (!pair)
            return fail("cannot generate an RSA key");
        if (!pair->save(keyFile, error))
            return nullptr;
        return pair;
    }
    if (!key)
        return fail(why);
    auto impl = std::make_unique<Impl>();
    impl->key = std::move(key);
    std::unique_ptr<KeyPair> pair(new KeyPair(std::move(impl)));
    // The public file is written again on each load, so it matches the private key even if it was
    // deleted or edited.
    if (!pair->writePublic(keyFile, error))
        return nullptr;
    return pair;
}

std::optional<std::string> KeyPair::decryptBlocks(std::string_view cipher) const
{
    // The cipher text must be one or more whole blocks of 128 bytes: 256 bytes make two rounds of
    // the loop, while 200 are refused before the key is used.
    if (cipher.empty() || cipher.size() % kBlockBytes)
        return std::nullopt;
    std::string plain;
    for (size_t off = 0; off < cipher.size(); off += kBlockBytes) {
        Ctx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, m_impl->key.get(), nullptr));
        if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) <= 0
            || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0)
            return std::nullopt;
        // Newer libraries answer a bad block with random bytes instead of an error; a password
        // check then fails anyway, but an explicit error is clearer where it can be asked for.
        unsigned int noImplicit = 0;
        OSSL_PARAM params[] = { OSSL_PARAM_construct_uint("implicit-rejection", &noImplicit), OSSL_PARAM_END };
        EVP_PKEY_CTX_set_params(ctx.get(), params);
        ERR_clear_error();
        unsigned char out[kBlockBytes];
        // Goes in as the room in the buffer and comes back as the length of the text without its
        // padding, so blocks may give pieces of different length.
        size_t outLen = sizeof out;
        if (EVP_PKEY_decrypt(ctx.get(), out, &outLen, reinterpret_cast<const unsigned char*>(cipher.data() + off),
                kBlockBytes)
            <= 0) {
            // OpenSSL keeps errors in a queue for each thread; emptying it stops this failure from
            // being taken for that of a later call. One bad block discards the text decrypted so
            // far.
            ERR_clear_error();
            return std::nullopt;
        }
        plain.append(reinterpret_cast<char*>(out), outLen);
    }
    return plain;
}

std::optional<std::string> decryptPasswordField(const KeyPair& key, std::string_view field)
{
    std::string layer(field);
    // Peels off the three base64 layers that encryptPasswordField() adds. A layer that does not
    // decode, or decodes to nothing, ends the attempt before RSA is involved.
    for (int i = 0; i < 3; ++i) {
        auto next = core::base64Decode(layer, true);
        if (!next || next->empty())
            return std::nullopt;
        layer = std::move(*next);
    }
    return key.decryptBlocks(layer);
}

// Returns an empty string on failure, and also for an empty `plain`, which produces no block. A
// text of 200 bytes is split into 117 and 83, giving 256 bytes of cipher text under a 1024-bit
// key.
std::string encryptPasswordField(std::string_view publicKeyText, std::string_view plain)
{
    auto der = core::base64Decode(publicKeyText, true);
    if (!der)
        return {};
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der->data());
    Pkey key(d2i_PUBKEY(nullptr, &p, static_cast<long>(der->size())));
    if (!key || !EVP_PKEY_is_a(key.get(), "RSA"))
        return {};
    std::string cipher;
    for (size_t off = 0; off < plain.size(); off += kChunkBytes) {
        size_t n = std::min(kChunkBytes, plain.size() - off);
        Ctx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
        if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) <= 0
            || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0)
            return {};
        std::vector<unsigned char> out(static_cast<size_t>(EVP_PKEY_get_size(key.get())));
        size_t outLen = out.size();
        if (EVP_PKEY_encrypt(ctx.get(), out.data(), &outLen, reinterpret_cast<const unsigned char*>(plain.data() + off), n) <= 0)
            return {};
        cipher.append(reinterpret_cast<char*>(out.data()), outLen);
    }
    if (cipher.empty())
        return {};
    return core::base64Encode(core::base64Encode(core::base64Encode(cipher)));
}

std::string hashPassword(std::string_view password)
{
    // A fresh salt for each call, so the same password gives a different text each time, and
    // stored hashes have to be checked with verifyPassword() rather than compared.
    std::string salt = core::randomBytes(16);
    return "pbkdf2-sha256$" + std::to_string(kHashIterations) + "$" + core::hexEncode(salt)
        + "$" + pbkdf2(password, salt, kHashIterations);
}

bool verifyPassword(std::string_view password, std::string_view stored)
{
    // pbkdf2-sha256$<iterations>$<salt>$<hash>
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        size_t end = stored.find('$', start);
        parts.push_back(stored.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    // Three "$" signs give exactly four parts; a further one at the end would add an empty fifth
    // part and be refused.
    if (parts.size() != 4 || parts[0] != "pbkdf2-sha256")
        return false;
    int iterations = 0;
    for (char c : parts[1]) {
        // The limit is tested before the next digit is added, so the count can reach at most
        // 10,000,000 * 10 + 9 = 100,000,009, which fits an int. An empty part leaves 0 and is
        // refused below.
        if (c < '0' || c > '9' || iterations > 10'000'000)
            return false;
        iterations = iterations * 10 + (c - '0');
    }
    auto salt = fromHex(parts[2]);
    if (!salt || iterations <= 0)
        return false;
    std::string computed = pbkdf2(password, *salt, iterations);
    // Comparing only up to the shorter length keeps the read inside both texts, and the size check
    // then refuses a mere prefix. An empty stored hash matches over zero bytes but fails because
    // 64 is not 0.
    return CRYPTO_memcmp(computed.data(), parts[3].data(), std::min(computed.size(), parts[3].size())) == 0
        && computed.size() == parts[3].size();
}

// The size counts bytes before encoding: 16 gives 32 characters.
std::string randomHex(size_t bytes)
{
    return core::hexEncode(core::randomBytes(bytes));
}

// Gives 64 hex digits, or an empty string if OpenSSL reports an error, so a caller should test for
// empty before using the result.
std::string hmacSha256Hex(std::string_view key, std::string_view data)
{
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
            mac, &length))
        return {};
    return core::hexEncode(std::string(reinterpret_cast<const char*>(mac), length));
}

bool sameSecretText(std::string_view given, std::string_view secret)
{
    // The lengths are compared first, as CRYPTO_memcmp reads the same number of bytes from both.
    // Its running time does not depend on where the texts differ, unlike that of ==. Two empty
    // texts count as equal.
    return given.size() == secret.size() && CRYPTO_memcmp(given.data(), secret.data(), given.size()) == 0;
}

} // namespace sandbox
