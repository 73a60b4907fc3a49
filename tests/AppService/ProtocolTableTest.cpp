// The client builds each function's "Param" from the protocol's rows; the sandbox reads a request
// through the same rows and lists, per function, the keys its handler reads and the keys it leaves
// unread. For every function the client sends, the keys it builds must be exactly the keys the sandbox
// takes: a key renamed, added or dropped on one side only is a difference, and the sandbox refuses to
// start with one.

#include "Class/Service/AppConfig.h"
#include "Class/Service/RequestEnvelope.h"
#include "Class/Service/ServerFunctions.h"
#include "Sandbox/base/Catalogue.h"

#include "HttpTestServer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kestro {
namespace {

using sandbox::KeyTable;

class ProtocolTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_saved = AppConfig::current();
        AppConfig config;
        config.serverPublicKey = testing::TestKeyPair::shared().publicKeyBase64();
        AppConfig::setCurrent(config);
    }

    void TearDown() override
    {
        AppConfig::setCurrent(m_saved ? *m_saved : AppConfig {});
    }

    // The "Param" keys the client's envelope builder puts in each row's request, without the two every
    // request carries ("userKey" follows the row's token rule; "Source_PlatForm" is always "1").
    static KeyTable builtKeys(const std::vector<ServerFunction>& rows, bool alternate)
    {
        KeyTable out;
        for (const auto& row : rows) {
            if (row.alternate != alternate)
                continue;
            auto param = buildParam(row, std::vector<std::string>(row.keys.size(), "1"), "token");
            EXPECT_TRUE(param) << row.comm;
            auto& keys = out[std::string(row.comm)];
            for (const auto& [key, value] : param ? param->items() : core::Value::object().items())
                if (key != "userKey" && key != "Source_PlatForm")
                    keys.insert(key);
        }
        return out;
    }

    std::shared_ptr<const AppConfig> m_saved;
};

TEST_F(ProtocolTable, TheSandboxTakesEveryKeyTheClientSends)
{
    auto client = builtKeys(serverFunctions(), false);
    EXPECT_EQ(client.size(), 91u);
    auto diff = sandbox::keyDifferences(client, sandbox::takenKeys());
    EXPECT_TRUE(diff.empty()) << ::testing::PrintToString(diff);

    // A second form sends its function's keys.
    KeyTable alternate = builtKeys(serverFunctions(), true), twins;
    for (const auto& [name, keys] : alternate)
        twins[name] = client[name];
    EXPECT_EQ(alternate.size(), 2u);
    diff = sandbox::keyDifferences(alternate, twins);
    EXPECT_TRUE(diff.empty()) << ::testing::PrintToString(diff);
}

TEST_F(ProtocolTable, AKeyChangedOnOneSideOnlyIsReported)
{
    // Each case edits a copy of the client's rows or of the sandbox's keys, the way a change to
    // one side's source would.
    auto renameInRow = [](std::vector<ServerFunction>& rows, std::string_view comm, std::string_view from,
                           std::string_view to) {
        for (auto& row : rows)
            for (auto& key : row.keys)
                if (row.comm == comm && key.name == from)
                    key.name = to;
    };
    struct Case {
        const char* what;
        std::function<void(std::vector<ServerFunction>& rows, KeyTable& sandbox)> change;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases {
        { "the client renames a key",
            [&](auto& rows, auto&) { renameInRow(rows, "RollCall_SourceListDay", "date", "day"); },
            { "RollCall_SourceListDay: the client sends \"day\", which the sandbox does not take",
                "RollCall_SourceListDay: the sandbox takes \"date\", which the client does not send" } },
        { "the client renames a password key",
            [&](auto& rows, auto&) { renameInRow(rows, "Member_Login", "userpwd", "password"); },
            { "Member_Login: the client sends \"password\", which the sandbox does not take",
                "Member_Login: the sandbox takes \"userpwd\", which the client does not send" } },
        { "the sandbox renames a key",
            [](auto&, auto& s) {
                s["RollCall_Practice_Sign"].erase("signstatus");
                s["RollCall_Practice_Sign"].insert("sign_status");
            },
            { "RollCall_Practice_Sign: the client sends \"signstatus\", which the sandbox does not take",
                "RollCall_Practice_Sign: the sandbox takes \"sign_status\", which the client does not send" } },
        { "the sandbox drops a key it left unread", [](auto&, auto& s) { s["Member_Login"].erase("client_local_id"); },
            { "Member_Login: the client sends \"client_local_id\", which the sandbox does not take" } },
        { "the client adds a key",
            [](auto& rows, auto&) {
                for (auto& row : rows)
                    if (row.comm == "Member_Get_Class")
                        row.keys.push_back({ "class_type" });
            },
            { "Member_Get_Class: the client sends \"class_type\", which the sandbox does not take" } },
        { "a function only the client sends",
            [](auto& rows, auto&) { rows.push_back({ "Member_New", true, { { "user_code" } } }); },
            { "Member_New: only the client sends it" } },
        { "a function only the sandbox takes", [](auto&, auto& s) { s["Member_New"] = { "user_code" }; },
            { "Member_New: only the sandbox takes it" } },
    };
    for (const auto& c : cases) {
        std::vector<ServerFunction> rows = serverFunctions();
        KeyTable taken = sandbox::takenKeys();
        c.change(rows, taken);
        EXPECT_EQ(sandbox::keyDifferences(builtKeys(rows, false), taken), c.expected) << c.what;
    }
}

} // namespace
} // namespace kestro
