#pragma once
// Requests made on another phone: straight to the platform, past this phone's client, its memory of
// changes and any proxy in front of it, by an account signed in there (its own session).

#include "Class/Service/CPHttpManager.h"
#include "Class/Service/RequestEnvelope.h"

#include "Platform/Net/HttpClient.h"
#include "Platform/Protocol/ServerFunctions.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kestro::testing {

class AnotherPhone {
public:
    // The platform's two base URLs (the sandbox's, not a proxy's).
    AnotherPhone(std::string campusBaseUrl, std::string rollCallBaseUrl)
        : m_campus(std::move(campusBaseUrl)), m_rollCall(std::move(rollCallBaseUrl))
    {
    }

    // The reply of `comm` sent as `user` (signed in on this other phone with `password` first).
    core::Value send(const std::string& user, std::string_view comm, const std::vector<std::string>& args, const std::string& password = "abc123")
    {
        auto& token = m_tokens[user];
        if (token.empty())
            token = core::textAt(sendUnder("", "Member_Login", { user, password, "another-phone-" + user }), "token");
        EXPECT_FALSE(token.empty()) << user << " could not sign in on another phone";
        return sendUnder(token, comm, args);
    }
    // The same under a session the test has (the phone's own: the same account elsewhere).
    core::Value sendUnder(const std::string& token, std::string_view comm, const std::vector<std::string>& args)
    {
        const auto* row = protocol::findServerFunction(comm);
        EXPECT_TRUE(row) << comm;
        auto param = row ? buildParam(*row, args, token) : std::nullopt;
        EXPECT_TRUE(param) << comm;
        if (!param)
            return nullptr;
        std::string base = row->host() == protocol::ServerHost::RollCall ? m_rollCall : m_campus;
        auto reply = net::HttpClient::shared().postFormSync(base + CPHttpManager::kServicePath,
            { { "interface", encodeEnvelope(buildEnvelope(comm, std::move(*param))) } }, nullptr, net::Effect::OnlyReads);
        EXPECT_TRUE(reply && core::intAt(*reply, "state") == 1) << comm << ": " << (reply ? reply->dump() : "no answer");
        return reply.value_or(nullptr);
    }

private:
    std::string m_campus, m_rollCall;
    std::map<std::string, std::string> m_tokens;
};

} // namespace kestro::testing
