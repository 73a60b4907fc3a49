// A handler reads a request's parameters through its function's row: only the keys the catalogue
// lists as read answer, so a name the protocol does not have (or one its row spells differently)
// fails loudly instead of reading nothing.

#include "SandboxFixture.h"

#include "Sandbox/base/Catalogue.h"
#include "Sandbox/base/Params.h"

namespace kestro::testing {
namespace {

using sandbox::Params;
using sandbox::UndeclaredParam;

TEST(SandboxParams, AnswersOnlyTheKeysItsFunctionReads)
{
    const auto* login = sandbox::findFunction("Member_Login");
    ASSERT_TRUE(login);
    core::Value value { { "userid", "20150101" }, { "client_local_id", "abc" }, { "user_id", "x" } };
    Params p(*login, value);
    EXPECT_EQ(p.text("userid"), "20150101");
    EXPECT_TRUE(p.has("userid"));
    EXPECT_FALSE(p.has("userpwd"));
    EXPECT_EQ(p.text("userpwd", "none"), "none");

    struct Case {
        const char* what;
        std::string key;
        std::string message;
    };
    const Case cases[] = {
        { "a key its row does not have", "user_id",
            "Member_Login reads \"user_id\", which its row in the protocol's table does not have" },
        { "a key of its row the catalogue lists as unread", "client_local_id",
            "Member_Login reads \"client_local_id\", which the sandbox's catalogue does not list as read" },
        { "the token, which the server reads before the handler", "userKey",
            "Member_Login reads \"userKey\", which its row in the protocol's table does not have" },
    };
    for (const auto& c : cases) {
        try {
            (void)p.text(c.key);
            ADD_FAILURE() << c.what << ": no exception";
        } catch (const UndeclaredParam& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.what;
        }
        EXPECT_THROW((void)p.integer(c.key), UndeclaredParam) << c.what;
        EXPECT_THROW((void)p.has(c.key), UndeclaredParam) << c.what;
        EXPECT_THROW((void)p.member(c.key), UndeclaredParam) << c.what;
    }
}

TEST(SandboxParams, AHandlerReadingAKeyTheRowRenamedFails)
{
    // The day's lessons as the client would send them had it renamed "date" to "day" in its row: the
    // handler's read of "date" throws rather than answering an empty day.
    protocol::ServerFunction renamed = *protocol::findServerFunction("RollCall_SourceListDay");
    renamed.keys[0].name = "day";
    sandbox::FunctionInfo info = *sandbox::findFunction("RollCall_SourceListDay");
    info.row = &renamed;
    core::Value value { { "day", "2026-03-02" } };
    Params p(info, value);
    EXPECT_THROW((void)p.text("date"), UndeclaredParam);
    EXPECT_THROW((void)p.text("day"), UndeclaredParam); // nor does the sandbox list the new name
}

using SandboxCatalogue = SandboxTest;

TEST_F(SandboxCatalogue, EveryFunctionTakesARequestWithAllItsKeys)
{
    // Each function once, as a signed-in student, with every key of its row: no handler reads a key
    // its function does not list (that would answer HTTP 500).
    std::string token = login("20150101", "abc123");
    ASSERT_FALSE(token.empty());
    for (const auto& f : sandbox::allFunctions()) {
        core::Value param = core::Value::object();
        for (const auto& key : f.row->keys)
            param[std::string(key.name)] = key.kind == protocol::ParamKind::Password ? pw("abc123") : "1";
        if (f.carriesUserKey)
            param["userKey"] = token;
        auto reply = send(std::string(f.name), param);
        EXPECT_EQ(reply.status, 200) << f.name << " " << reply.body;
        EXPECT_NE(core::textAt(reply.json, "info"), "登录已失效，请重新登录") << f.name;
        if (f.name == "Member_LoginOut")
            token = login("20150101", "abc123");
    }
}

} // namespace
} // namespace kestro::testing
