// Password field encryption: the server's key from configuration, PKCS#1 v1.5 in 117-byte chunks, and
// the base64 layers, checked by decrypting with the test key pair's private half.

#include "HttpTestServer.h"

#include "Class/Category/EWUtils.h"
#include "Class/Service/AppConfig.h"
#include "Class/Service/CPHttpManager.h"
#include "Class/Service/SecKeyWrapper.h"

#include "Platform/Core/Encoding.h"

#include "support/TestSupport.h"

namespace kestro {
namespace {

using testing::TestKeyPair;

// Proves the password encryption by reversing it: padding makes the cipher text different from run
// to run, so results are decrypted with the test pair's private half instead of being compared
// with fixed text. The fixture installs the pair's public half as the current configuration, which
// is where the manager gets its key; tests about other keys replace that configuration before they
// encrypt. The plain cases below need no configuration, since they hand text, DER bytes or base64
// straight to the function under test.
class HttpEncryptionTest : public testing::KestroTest {
protected:
    void SetUp() override
    {
        KestroTest::SetUp();
        AppConfig config;
        config.serverPublicKey = TestKeyPair::shared().publicKeyBase64();
        AppConfig::setCurrent(config);
    }

    // EXPECT does not stop the test, so a failed step goes on with a substitute; the marker text
    // then makes a comparison with the expected plain text fail as well.
    static std::string decryptResult(const std::string& base64)
    {
        auto cipher = core::base64Decode(base64);
        EXPECT_TRUE(cipher);
        auto plain = TestKeyPair::shared().decrypt(cipher.value_or(""));
        EXPECT_TRUE(plain);
        return plain.value_or("<undecryptable>");
    }
};

TEST_F(HttpEncryptionTest, LengthsOfTheLayers)
{
    struct Row {
        std::string plain;
        size_t blocks;
        size_t encrypted;   // base64 of the blocks
    };
    // PKCS#1 v1.5 padding takes 11 of a block's 128 bytes, leaving 117 for text, so 118 bytes need
    // a second block. Base64 turns 128 bytes into 43 groups of four, 172 characters, and 256 bytes
    // into 344. The Chinese row counts as 12 UTF-8 bytes, not four characters.
    const std::vector<Row> rows {
        { "abc123", 1, 172 },
        { std::string(117, 'x'), 1, 172 },
        { std::string(118, 'x'), 2, 344 },
        { std::string(234, 'y'), 2, 344 },
        { std::string(235, 'y'), 3, 512 },
        { "密码密码", 1, 172 },
        { "", 0, 0 },
    };
    for (const auto& row : rows) {
        auto encrypted = CPHttpManager::encryptWithString(row.plain);
        // Empty text must give a present but empty result; an absent one means that encryption
        // failed.
        ASSERT_TRUE(encrypted) << row.plain.size();
        EXPECT_EQ(encrypted->size(), row.encrypted) << row.plain.size();
        EXPECT_EQ(core::base64Decode(*encrypted).value_or("?").size(), row.blocks * 128) << row.plain.size();
        if (!row.plain.empty()) {
            EXPECT_EQ(decryptResult(*encrypted), row.plain);
        }
    }
    auto six = *CPHttpManager::encryptWithString("abc123");
    // 172 characters make 58 groups, so 232, and those make 78 groups, so 312. The exact sizes
    // leave no room for line breaks in either layer.
    EXPECT_EQ(ew_base64Encode(six).size(), 232u);
    EXPECT_EQ(ew_base64Encode(ew_base64Encode(six)).size(), 312u);
}

TEST_F(HttpEncryptionTest, SamePasswordEncryptsDifferentlyEachTime)
{
    auto a = CPHttpManager::encryptWithString("abc123");
    auto b = CPHttpManager::encryptWithString("abc123");
    ASSERT_TRUE(a && b);
    // The padding bytes are random, so equal cipher texts would mean that the padding had become
    // fixed.
    EXPECT_NE(*a, *b);
    EXPECT_EQ(decryptResult(*a), decryptResult(*b));
}

TEST_F(HttpEncryptionTest, ConfiguredKeyMayCarryLineBreaksAndBlanks)
{
    // Same key as the fixture's, wrapped at 64 characters and ending in a line break and a blank,
    // so the shared pair can still decrypt the result.
    std::string wrapped = core::base64Encode(TestKeyPair::shared().publicKeyDer(), 64) + "\n ";
    AppConfig config;
    config.serverPublicKey = wrapped;
    AppConfig::setCurrent(config);
    auto encrypted = CPHttpManager::encryptWithString("abc123");
    ASSERT_TRUE(encrypted);
    EXPECT_EQ(decryptResult(*encrypted), "abc123");
}

TEST_F(HttpEncryptionTest, WithoutAUsableKeyThereIsNoResult)
{
    // In turn: no key, characters outside the base64 alphabet, and readable base64 of a bare
    // PKCS#1 key that lacks the SubjectPublicKeyInfo header.
    for (std::string key : { std::string(), std::string("@@@"), core::base64Encode(TestKeyPair::shared().rsaPublicKeyDer()) }) {
        AppConfig config;
        config.serverPublicKey = key;
        AppConfig::setCurrent(config);
        EXPECT_FALSE(CPHttpManager::encryptWithString("abc123")) << key;
    }
}

TEST_F(HttpEncryptionTest, ConcurrentEncryptionsEachSucceed)
{
    std::vector<std::thread> threads;
    std::atomic<int> good { 0 };
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            for (int k = 0; k < 10; ++k) {
                // Texts differ across threads and rounds (thread 3, round 7 encrypts "pw307"), so
                // a result mixed up between threads would not match.
                std::string plain = "pw" + std::to_string(i * 100 + k);
                auto e = CPHttpManager::encryptWithString(plain);
                if (e && TestKeyPair::shared().decrypt(*core::base64Decode(*e)) == plain)
                    ++good;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(good.load(), 80);
}

TEST(HttpEscaping, ReplacingOccurrences)
{
    struct Row {
        std::string in, out;
    };
    // Order matters inside the function: the backslash that a line break turns into must stay
    // single, so doubling backslashes cannot come after that step.
    const std::vector<Row> rows {
        { "abc+/=", "abc+/=" },
        { "a>b<c", "a&gt;b&lt;c" },
        { "a b", "a&nbsp;b" },
        { "\"q\" 'x'", "&quot;q&quot;&nbsp;&#39;x&#39;" },
        { "a\\b", "a\\\\b" },
        { "l1\nl2\r", "l1\\nl2\\r" },
        { "", "" },
    };
    for (const auto& row : rows)
        EXPECT_EQ(CPHttpManager::replacingOccurrencesOfString(row.in), row.out) << row.in;
}

TEST(SecKeyWrapper, StripsTheSubjectPublicKeyInfoHeader)
{
    EXPECT_EQ(SecKeyWrapper::stripPublicKeyHeader(TestKeyPair::shared().publicKeyDer()),
        TestKeyPair::shared().rsaPublicKeyDer());
    // A 2048-bit key has two length bytes in both the sequence and the bit string.
    TestKeyPair large(2048);
    EXPECT_EQ(SecKeyWrapper::stripPublicKeyHeader(large.publicKeyDer()), large.rsaPublicKeyDer());
}

TEST(SecKeyWrapper, RefusesOtherHeaders)
{
    std::string good = TestKeyPair::shared().publicKeyDer();
    // Works on a fresh copy of the good key, so a row differs from it in a single byte.
    auto mutated = [&](size_t index, unsigned char value) {
        std::string d = good;
        d[index] = static_cast<char>(value);
        return d;
    };
    // Byte offsets in a 1024-bit key: 0 SEQUENCE, 3.. the AlgorithmIdentifier, 18 BIT STRING,
    // 21 the unused-bits count.
    struct Row {
        const char* what;
        std::string der;
    };
    // Bytes 14 and 16 both lie in the AlgorithmIdentifier: one inside the object identifier, the
    // other the tag of its NULL parameter. Cutting at 21 keeps bytes 0 to 20, so the header ends
    // just before the unused-bits count.
    const std::vector<Row> rows {
        { "empty", "" },
        { "not a sequence", mutated(0, 0x31) },
        { "another algorithm", mutated(14, 0x02) },
        { "no NULL parameter", mutated(16, 0x04) },
        { "not a bit string", mutated(18, 0x04) },
        { "unused bits", mutated(21, 0x01) },
        { "cut in the header", good.substr(0, 10) },
        { "cut before the key", good.substr(0, 21) },
        { "a PKCS#1 key", TestKeyPair::shared().rsaPublicKeyDer() },
    };
    for (const auto& row : rows)
        EXPECT_FALSE(SecKeyWrapper::stripPublicKeyHeader(row.der)) << row.what;
}

TEST(SecKeyWrapper, EncryptsInBlocksOfTheKeySize)
{
    TestKeyPair large(2048);
    std::string plain(300, 'z');
    auto cipher = SecKeyWrapper::encrypt(plain, large.publicKeyDer());
    ASSERT_TRUE(cipher);
    // The text is still cut at 117 bytes although this key could take 245: 300 is 117 + 117 + 66,
    // hence three blocks. Just the output block grows with the key, to 256 bytes.
    EXPECT_EQ(cipher->size(), 3u * 256);
    EXPECT_EQ(large.decrypt(*cipher), plain);
    EXPECT_EQ(SecKeyWrapper::encrypt("", large.publicKeyDer()), std::string());
    EXPECT_FALSE(SecKeyWrapper::encrypt("x", "garbage"));
}

TEST(SecKeyWrapper, ImportsKeysAndVerifiesSignatures)
{
    const auto& pair = TestKeyPair::shared();
    auto key = SecKeyWrapper::addPublicKeyKeyString(pair.publicKeyBase64());
    ASSERT_TRUE(key);
    EXPECT_EQ(key->blockSize(), 128u);
    // Importing takes a bare PKCS#1 key, which stripPublicKeyHeader refuses.
    EXPECT_TRUE(SecKeyWrapper::addPublicKey(pair.rsaPublicKeyDer()));
    EXPECT_FALSE(SecKeyWrapper::addPublicKey("not a key"));
    // Valid base64, but it decodes to three zero bytes, which are no key.
    EXPECT_FALSE(SecKeyWrapper::addPublicKeyKeyString("AAAA"));

    std::string signature = pair.sign("message");
    EXPECT_TRUE(SecKeyWrapper::verifySignature("message", *key, signature));
    EXPECT_FALSE(SecKeyWrapper::verifySignature("massage", *key, signature));
    // One flipped bit is enough to make the signature invalid.
    signature[5] ^= 1;
    EXPECT_FALSE(SecKeyWrapper::verifySignature("message", *key, signature));
}

TEST(SecKeyWrapper, HashBytesAreSha1)
{
    auto digest = SecKeyWrapper::getHashBytes("abc");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    // The bytes must be unsigned: a negative char would give a negative index into the digit
    // table.
    for (unsigned char c : digest) {
        hex.push_back(kHex[c >> 4]);
        hex.push_back(kHex[c & 15]);
    }
    EXPECT_EQ(hex, "a9993e364706816aba3e25717850c26c9cd0d89d");
}

} // namespace
} // namespace kestro
