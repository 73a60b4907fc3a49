/*
 * Drives the push, analytics and backend services through their shared objects and checks both the
 * return values and the call log each one keeps. A service accepts one start per launch, and
 * relaunch() opens the next launch on the same objects. Push registration answers through
 * callbacks that run on the main loop, so a test has to run the loop before it looks at the
 * results.
 */
#include "support/TestSupport.h"

#include "Platform/Core/RunLoop.h"
#include "Platform/Services/Analytics.h"
#include "Platform/Services/Backend.h"
#include "Platform/Services/Push.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace kestro::testing;
using ::testing::ElementsAre;

namespace {

class StartupServicesTest : public KestroTest { };

TEST_F(StartupServicesTest, EachServiceStartsOncePerLaunch)
{
    auto& push = push::Service::shared();
    EXPECT_TRUE(push.setup({ { "launch", true } }, "", "Publish channel", false));
    // The refused second call is logged too, marked "ignored", which is why two setups are
    // expected below.
    EXPECT_FALSE(push.setup({}, "", "Publish channel", false));
    auto setups = push.log().callsNamed("setup");
    ASSERT_EQ(setups.size(), 2u);
    EXPECT_EQ(setups[0].args["channel"], "Publish channel");
    EXPECT_EQ(setups[0].args["isProduction"], false);
    EXPECT_EQ(setups[1].args["ignored"], true);

    auto& analytics = analytics::Service::shared();
    // An empty key is refused without using up the launch's one start, so the call with a real key
    // still succeeds.
    EXPECT_FALSE(analytics.startWithAppkey("", analytics::kReportPolicyLaunch, ""));
    EXPECT_FALSE(analytics.isStarted());
    EXPECT_TRUE(analytics.startWithAppkey("0123456789abcdef01234567", analytics::kReportPolicyLaunch, ""));
    EXPECT_FALSE(analytics.startWithAppkey("0123456789abcdef01234567", analytics::kReportPolicyLaunch, ""));
    EXPECT_TRUE(analytics.isStarted());

    auto& backend = backend::Service::shared();
    EXPECT_TRUE(backend.setApplicationId("app-id-from-config", "client-key-from-config"));
    EXPECT_FALSE(backend.setApplicationId("app-id-from-config", "client-key-from-config"));

    // Keys come from configuration and never reach a record.
    for (const auto& call : backend.log().calls())
        EXPECT_EQ(call.args.dump().find("from-config"), std::string::npos) << call.name;
    // Searches for the first 16 of the key's 24 characters, so a record holding a shortened key
    // fails as well.
    for (const auto& call : analytics.log().calls())
        EXPECT_EQ(call.args.dump().find("0123456789abcdef"), std::string::npos) << call.name;

    // A relaunch is a new process: each may start again.
    relaunch();
    // The reference taken before the relaunch stays in use: the object is the same and only its
    // started state is gone.
    EXPECT_FALSE(push.isStarted());
    EXPECT_TRUE(push.setup({}, "", "Publish channel", false));
    EXPECT_TRUE(analytics.startWithAppkey("0123456789abcdef01234567", analytics::kReportPolicyLaunch, ""));
    EXPECT_TRUE(backend.setApplicationId("a", "b"));
}

TEST_F(StartupServicesTest, RemoteNotificationRegistrationGivesOneTokenPerInstallation)
{
    auto& push = push::Service::shared();
    std::vector<std::string> tokens;
    std::vector<std::string> failures;
    // Both callbacks capture local vectors by reference, so each registration is followed by a
    // loop run while those vectors still exist.
    auto onToken = [&](const std::string& t) { tokens.push_back(t); };
    auto onError = [&](const push::RegistrationError& e) { failures.push_back(e.description); };
    push.setApplicationIconBadgeNumber(0);
    push.registerForRemoteNotifications(push::kTypeBadge | push::kTypeSound | push::kTypeAlert, onToken, onError);
    EXPECT_TRUE(tokens.empty()); // the answer comes on the main loop
    core::RunLoop::main().runUntilIdle();
    push.registerForRemoteNotifications(7, onToken, onError);
    core::RunLoop::main().runUntilIdle();
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(tokens[0].size(), 32u);
    EXPECT_EQ(tokens[0], tokens[1]);
    // The three flags of the first call combine to 7, the mask the later calls pass directly.
    EXPECT_EQ(push.log().callsNamed("registerForRemoteNotifications").at(0).args["types"], 7);

    // From here a registration goes to onError alone, so the token count stays at 2.
    push.setRegistrationFailure(push::RegistrationError { 3010, "remote notifications are not supported" });
    push.registerForRemoteNotifications(7, onToken, onError);
    core::RunLoop::main().runUntilIdle();
    EXPECT_THAT(failures, ElementsAre("remote notifications are not supported"));
    EXPECT_EQ(tokens.size(), 2u);
}

TEST_F(StartupServicesTest, NewBackendObjectsArePrivateToTheCurrentUser)
{
    auto& backend = backend::Service::shared();
    backend.enableLocalDatastore();
    backend.setApplicationId("a", "b");
    // The user is set only after this call, yet u1 gets access below: the owner is taken from the
    // current user, not fixed here.
    backend.setDefaultACL(backend::ACL {}, true);
    backend.setCurrentUser("u1");

    auto acl = backend.aclForNewObject();
    EXPECT_FALSE(acl.publicReadAccess());
    EXPECT_FALSE(acl.publicWriteAccess());
    EXPECT_TRUE(acl.readAccess("u1"));
    EXPECT_TRUE(acl.writeAccess("u1"));
    EXPECT_FALSE(acl.readAccess("u2"));
    EXPECT_FALSE(acl.writeAccess("u2"));
    EXPECT_EQ(acl.toValue(), (core::Value { { "u1", { { "read", true }, { "write", true } } } }));

    // Without a signed-in user nobody but the service may touch a new object.
    backend.setCurrentUser("");
    EXPECT_EQ(backend.aclForNewObject().toValue(), core::Value::object());
    // Reading an ACL leaves no record, while clearing the user is logged like setting one.
    EXPECT_THAT(backend.log().names(),
        ElementsAre("enableLocalDatastore", "setApplicationId", "setDefaultACL", "setCurrentUser", "setCurrentUser"));
}

} // namespace
