// The client's table of server functions and the sandbox's catalogue describe one protocol: the same
// functions, each on the same host, carrying the session token or not alike, with the same password
// fields. A function or a password key added on one side only is a difference.

#include "Class/Service/ServerFunctions.h"
#include "Sandbox/Catalogue.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kestro {
namespace {

// One function as both tables can say it.
struct FunctionRow {
    std::string host;
    bool userKey = false;
    std::set<std::string> passwordKeys;
};

using FunctionTable = std::map<std::string, FunctionRow>;

// Reduces the client's list to rows keyed by function name, skipping blocking entries. If two
// remaining entries share a name, the later row replaces the earlier one.
FunctionTable clientTable(const std::vector<ServerFunction>& functions)
{
    FunctionTable out;
    for (const auto& f : functions) {
        if (f.blocking)
            continue; // a second way of sending a function already listed
        // A host other than RollCall becomes "campus". The two spellings must match what
        // sandbox::hostName returns, because differences compares hosts as plain text.
        FunctionRow row { f.host() == ServerHost::RollCall ? "rollcall" : "campus", f.userKey, {} };
        // Other kinds of parameter are left out. Collecting the names in a set makes their order
        // and repeats irrelevant to the comparison.
        for (const auto& key : f.keys)
            if (key.kind == ParamKind::Password)
                row.passwordKeys.insert(std::string(key.name));
        out[std::string(f.comm)] = row;
    }
    return out;
}

// Builds the same shape from the catalogue with no filter, so a catalogue entry without a
// non-blocking client counterpart shows up as a difference.
FunctionTable sandboxTable(std::span<const sandbox::FunctionInfo> functions)
{
    FunctionTable out;
    for (const auto& f : functions) {
        FunctionRow row { std::string(sandbox::hostName(f.host)), f.carriesUserKey, {} };
        for (auto key : f.passwordFields)
            row.passwordKeys.insert(std::string(key));
        out[std::string(f.name)] = row;
    }
    return out;
}

// Every difference between the two tables, as readable lines.
std::vector<std::string> differences(const FunctionTable& client, const FunctionTable& server)
{
    std::vector<std::string> out;
    // A shared name can yield several lines, in the order host, token, password keys. Names come
    // in the map's sorted order, so the result is the same on every run.
    for (const auto& [name, row] : client) {
        auto it = server.find(name);
        if (it == server.end()) {
            out.push_back(name + ": only the client has it");
            continue;
        }
        if (row.host != it->second.host)
            out.push_back(name + ": host " + row.host + " (client) vs " + it->second.host + " (sandbox)");
        if (row.userKey != it->second.userKey)
            out.push_back(name + ": userKey differs");
        // Two passes, one per direction, so a renamed key gives two lines: the old name on one
        // side and the new one on the other.
        for (const auto& key : row.passwordKeys)
            if (!it->second.passwordKeys.contains(key))
                out.push_back(name + ": password key " + key + " only in the client");
        for (const auto& key : it->second.passwordKeys)
            if (!row.passwordKeys.contains(key))
                out.push_back(name + ": password key " + key + " only in the sandbox");
    }
    // The loop above walks the client's names, so functions known to the sandbox alone need this
    // second pass.
    for (const auto& [name, row] : server)
        if (!client.contains(name))
            out.push_back(name + ": only the sandbox has it");
    return out;
}

TEST(ProtocolTable, ClientAndSandboxDescribeTheSameFunctions)
{
    auto client = clientTable(serverFunctions());
    auto server = sandboxTable(sandbox::allFunctions());
    EXPECT_EQ(client.size(), server.size());
    auto diff = differences(client, server);
    EXPECT_TRUE(diff.empty()) << ::testing::PrintToString(diff);
}

// Tests the comparison itself: an edit to one table must produce exactly one line, or the test
// above could pass without noticing anything.
TEST(ProtocolTable, AChangeOnOneSideOnlyIsFound)
{
    const auto client = clientTable(serverFunctions());
    const auto server = sandboxTable(sandbox::allFunctions());
    struct Case {
        const char* what;
        std::function<void(FunctionTable& client, FunctionTable& server)> change;
        std::string expected;
    };
    // The edits rely on the real tables. Member_New must be in neither, while the other names must
    // be in both, since operator[] would otherwise create a row and give an "only the client has
    // it" or "only the sandbox has it" line. Member_Contacts must carry the token, or clearing
    // userKey would change nothing.
    const std::vector<Case> cases {
        { "a function only the client calls", [](FunctionTable& c, FunctionTable&) { c["Member_New"] = { "campus", true, {} }; },
            "Member_New: only the client has it" },
        { "a function only the sandbox answers", [](FunctionTable&, FunctionTable& s) { s["Member_New"] = { "campus", true, {} }; },
            "Member_New: only the sandbox has it" },
        { "a password key added by the client", [](FunctionTable& c, FunctionTable&) { c["Member_Login"].passwordKeys.insert("pin"); },
            "Member_Login: password key pin only in the client" },
        { "a password key added by the sandbox",
            [](FunctionTable&, FunctionTable& s) { s["Member_ChangeInfo"].passwordKeys.insert("user_phone"); },
            "Member_ChangeInfo: password key user_phone only in the sandbox" },
        { "the token dropped on one side", [](FunctionTable& c, FunctionTable&) { c["Member_Contacts"].userKey = false; },
            "Member_Contacts: userKey differs" },
        { "another host", [](FunctionTable&, FunctionTable& s) { s["Member_Contacts"].host = "rollcall"; },
            "Member_Contacts: host campus (client) vs rollcall (sandbox)" },
    };
    for (const auto& c : cases) {
        // Fresh copies for each case, so that one edit does not leak into the next.
        FunctionTable left = client, right = server;
        c.change(left, right);
        // Comparing the whole vector also fails on an extra line, so the unedited tables have to
        // agree first.
        EXPECT_EQ(differences(left, right), std::vector<std::string> { c.expected }) << c.what;
    }
}

} // namespace
} // namespace kestro
