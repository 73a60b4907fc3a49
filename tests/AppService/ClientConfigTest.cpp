// The configuration file: its members, its faults, and the process-wide current configuration.

#include "Class/Service/AppConfig.h"

#include "Platform/Core/Encoding.h"
#include "Platform/Core/Files.h"

#include "HttpTestServer.h"
#include "support/TestSupport.h"

#include <sstream>

namespace kestro {
namespace {

// Feeds configurations to AppConfig as file text or as parsed values, and puts an empty current
// configuration back after each test.
class ClientConfigTest : public testing::KestroTest {
protected:
    void TearDown() override
    {
        // The current configuration belongs to the process, so one set by a test would otherwise
        // be seen by the tests after it.
        AppConfig::setCurrent(AppConfig {});
        KestroTest::TearDown();
    }

    // Each call replaces the same file, so a returned path is good for one load before the next
    // write.
    std::string write(const std::string& text)
    {
        auto path = core::AppHome::root() / "kestro.json";
        core::files::writeAtomically(path, text);
        return path.string();
    }
};

TEST_F(ClientConfigTest, LoadsEveryMember)
{
    // The values are chosen to load and to show normalising: rollCallBaseURL lacks its closing
    // slash and webSiteURL has one too many. The public key must be a real one, since a malformed
    // key is a fault, and the plain http addresses need allowPlainHTTP.
    core::Value json = {
        { "campusBaseURL", "http://campus.example/app/" },
        { "rollCallBaseURL", "https://roll.example" },
        { "serverPublicKey", testing::TestKeyPair::shared().publicKeyBase64() },
        { "keychainService", "edu.example" },
        { "messagingAppKey", "org#app#key" },
        { "mapKey", "m" },
        { "pushAppKey", "p" },
        { "analyticsAppKey", "a" },
        { "backendAppId", "bi" },
        { "backendClientKey", "bk" },
        { "faceAppId", "fi" },
        { "faceAppKey", "fk" },
        { "webSiteURL", "http://www.example/" },
        { "assistantAccount", "0123456789abcdef0123456789abcdef" },
        { "supportGroupKey", "g" },
        { "allowPlainHTTP", true },
    };
    std::string error;
    auto config = AppConfig::load(write(json.dump()), &error);
    ASSERT_TRUE(config) << error;
    EXPECT_EQ(config->campusBaseURL, "http://campus.example/app/");
    EXPECT_EQ(config->rollCallBaseURL, "https://roll.example/") << "a base URL ends with /";
    EXPECT_EQ(config->webSiteURL, "http://www.example") << "the web site address has no trailing /";
    EXPECT_EQ(config->keychainService, "edu.example");
    EXPECT_EQ(config->assistantAccount, "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(config->faceAppKey, "fk");
    EXPECT_TRUE(config->allowPlainHTTP);

    // The normalised values must load again unchanged. Comparing the whole JSON also covers the
    // members not checked one by one above.
    auto again = AppConfig::fromJson(config->toJson());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->toJson(), config->toJson());
}

TEST_F(ClientConfigTest, EmptyFileObjectGivesEmptyValues)
{
    // A missing member is no fault. Most stay empty, while keychainService falls back to a name of
    // its own.
    auto config = AppConfig::fromJson(core::Value::object());
    ASSERT_TRUE(config);
    EXPECT_EQ(config->campusBaseURL, "");
    EXPECT_EQ(config->serverPublicKey, "");
    EXPECT_EQ(config->keychainService, "kestro");
}

TEST_F(ClientConfigTest, DemoAccountsAreAnExactListEmptyByDefault)
{
    EXPECT_TRUE(AppConfig::fromJson(core::Value::object())->demoAccounts.empty());
    EXPECT_FALSE(AppConfig {}.isDemoAccount("demo2015"));

    auto config = AppConfig::fromJson(core::Value { { "demoAccounts", { "demo2015", "show01" } } });
    ASSERT_TRUE(config);
    for (const char* user : { "demo2015", "show01" })
        EXPECT_TRUE(config->isDemoAccount(user)) << user;
    // Near misses: a shorter name, a longer one, one with a letter in front, one in other case and
    // the empty name. A prefix or case-blind comparison would let one of them through.
    for (const char* user : { "demo", "demo20150", "xdemo2015", "DEMO2015", "" })
        EXPECT_FALSE(config->isDemoAccount(user)) << user;
    EXPECT_EQ(AppConfig::fromJson(config->toJson())->demoAccounts, config->demoAccounts);

    // A bare string, a list with a number in it and a list with an empty name are refused whole,
    // so no part of a faulty list takes effect.
    for (const char* text : { R"({"demoAccounts": "demo2015"})", R"({"demoAccounts": ["demo2015", 7]})", R"({"demoAccounts": [""]})" }) {
        std::string error;
        EXPECT_FALSE(AppConfig::fromJson(*core::parseJson(text), &error)) << text;
        EXPECT_NE(error.find("demoAccounts"), std::string::npos) << text;
    }
}

TEST_F(ClientConfigTest, FaultsAreNamed)
{
    // The file's text, and a piece that the error message must contain so that the reader can find
    // the fault.
    struct Row {
        std::string text;
        std::string mentions;
    };
    // In order: text that does not parse, JSON that is no object, an unknown member differing only
    // in case, a wrong type, an unsupported scheme, an address without a scheme and a malformed
    // key.
    const std::vector<Row> rows {
        { "not json", "not JSON" },
        { "[1,2]", "JSON object" },
        { R"({"campusBaseUrl":"http://x/"})", "campusBaseUrl" },
        { R"({"mapKey":7})", "mapKey" },
        { R"({"campusBaseURL":"ftp://x/"})", "campusBaseURL" },
        { R"({"webSiteURL":"www.example"})", "webSiteURL" },
        { R"({"serverPublicKey":"AAAA"})", "serverPublicKey" },
    };
    for (const auto& row : rows) {
        // A new string per row, so that the message of an earlier fault cannot satisfy this check.
        std::string error;
        EXPECT_FALSE(AppConfig::load(write(row.text), &error)) << row.text;
        EXPECT_NE(error.find(row.mentions), std::string::npos) << row.text << " -> " << error;
    }
    std::string error;
    EXPECT_FALSE(AppConfig::load((core::AppHome::root() / "none.json").string(), &error));
    EXPECT_NE(error.find("none.json"), std::string::npos);
}

TEST_F(ClientConfigTest, PlainHttpGoesOnlyToThisMachineUnlessAllowed)
{
    // The last member tells whether the address is accepted without allowPlainHTTP.
    struct Row {
        std::string key;
        std::string url;
        bool loads;
    };
    const std::vector<Row> rows {
        { "campusBaseURL", "https://campus.example/app/", true },
        { "campusBaseURL", "http://campus.example/app/", false },
        { "rollCallBaseURL", "HTTP://roll.example", false },
        { "webSiteURL", "http://www.example", false },
        { "campusBaseURL", "http://127.0.0.1:8080/", true },
        { "campusBaseURL", "http://127.1.2.3/", true },
        { "campusBaseURL", "http://localhost:9/", true },
        { "campusBaseURL", "http://[::1]:9/", true },
        // Names that only look like this machine.
        { "campusBaseURL", "http://127.0.0.1.evil.example/", false },
        { "campusBaseURL", "http://localhost.evil.example/", false },
        { "campusBaseURL", "http://127.0.0.1@evil.example/", false },
    };
    for (const auto& row : rows) {
        std::string error;
        auto strict = AppConfig::fromJson({ { row.key, row.url } }, &error);
        EXPECT_EQ(strict.has_value(), row.loads) << row.url;
        if (!row.loads) {
            // The message names both the member at fault and the switch that would permit it.
            EXPECT_NE(error.find(row.key), std::string::npos) << error;
            EXPECT_NE(error.find("allowPlainHTTP"), std::string::npos) << error;
        }
        // With the opt-in every http address loads.
        EXPECT_TRUE(AppConfig::fromJson({ { row.key, row.url }, { "allowPlainHTTP", true } })) << row.url;
    }
    // The values are spliced in as raw JSON, giving for example a member with the number 1. Only a
    // real boolean is taken; text, numbers and null are faults, not a quiet yes or no.
    for (const char* value : { R"("yes")", "1", "null" }) {
        std::string error;
        EXPECT_FALSE(AppConfig::load(write(std::string(R"({"allowPlainHTTP":)") + value + "}"), &error)) << value;
        EXPECT_NE(error.find("allowPlainHTTP"), std::string::npos) << error;
    }
    EXPECT_FALSE(AppConfig::fromJson(core::Value::object())->allowPlainHTTP);
}

TEST_F(ClientConfigTest, DeveloperModeIsASwitchOffUnlessTheFileTurnsItOn)
{
    EXPECT_FALSE(AppConfig::fromJson(core::Value::object())->developerMode) << "a real server's configuration";
    auto on = AppConfig::fromJson({ { "developerMode", true } });
    ASSERT_TRUE(on);
    EXPECT_TRUE(on->developerMode);
    // The switch must survive being written out and read back.
    EXPECT_TRUE(AppConfig::fromJson(on->toJson())->developerMode);
    std::string error;
    EXPECT_FALSE(AppConfig::fromJson({ { "developerMode", "yes" } }, &error));
    EXPECT_NE(error.find("developerMode"), std::string::npos) << error;
}

TEST_F(ClientConfigTest, CurrentConfigurationIsSharedAndReplaceable)
{
    EXPECT_EQ(AppConfig::current()->campusBaseURL, "");
    // Held across the change below: setting a new configuration puts another object in place and
    // does not alter the one already handed out.
    auto held = AppConfig::current();
    AppConfig next;
    next.campusBaseURL = "http://127.0.0.1:9/";
    AppConfig::setCurrent(next);
    EXPECT_EQ(AppConfig::current()->campusBaseURL, "http://127.0.0.1:9/");
    EXPECT_EQ(held->campusBaseURL, "") << "a holder keeps the configuration it read";
}

} // namespace
} // namespace kestro

namespace kestro {
namespace {

// The README's table of configuration keys names every member a configuration file may hold.
TEST(ConfigurationKeysTable, TheReadmeListsEveryKey)
{
    auto readme = core::files::read(kestro::testing::sourceDir() / "README.md");
    ASSERT_TRUE(readme);
    auto start = readme->find("### Configuration keys");
    ASSERT_NE(start, std::string::npos);
    // The section ends at the next line that starts with a hash sign, or at the end of the file
    // when none follows. Such a line inside the section would cut the table short.
    auto end = readme->find("\n#", start + 1);
    std::string table = readme->substr(start, end == std::string::npos ? std::string::npos : end - start);
    // The keys come from a default configuration, so a new member is covered as soon as toJson
    // writes it, even when it is empty.
    const core::Value keys = AppConfig {}.toJson();
    for (const auto& [key, value] : keys.items()) {
        bool listed = false;
        std::istringstream rows(table);
        // Only the first cell of a table row counts: the text from the opening bar to the next
        // one, searched from position 2 to step over the opening bar. The key must stand there in
        // backquotes, so neither a mention in a description nor a longer key containing it is
        // enough.
        for (std::string row; std::getline(rows, row);)
            listed = listed || (row.rfind("| ", 0) == 0 && row.substr(0, row.find(" |", 2)).find("`" + key + "`") != std::string::npos);
        EXPECT_TRUE(listed) << key;
    }
}

} // namespace
} // namespace kestro
