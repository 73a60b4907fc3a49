#pragma once
// A keep-alive proxy in front of the test's sandbox, and the app's configuration sending both of its
// hosts through it: every request of the phone from then on can be counted, cut, dropped, failed or
// held by its server function (or by what `namer` makes of it).

#include "support/FormFunction.h"
#include "support/KeepAliveCutter.h"

#include "Class/Service/AppConfig.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace kestro::testing {

// `campusBaseUrl` is the sandbox's (its origin is what the proxy hands requests on to); `config` the
// configuration the test runs the app with, changed and made current.
inline std::unique_ptr<KeepAliveCutter> keepAliveProxyInFront(
    const std::string& campusBaseUrl, AppConfig& config, KeepAliveCutter::Namer namer = functionOfForm)
{
    std::string origin = campusBaseUrl.substr(0, campusBaseUrl.find('/', campusBaseUrl.find("://") + 3));
    auto proxy = std::make_unique<KeepAliveCutter>(origin, std::move(namer));
    EXPECT_TRUE(proxy->listening());
    config.campusBaseURL = proxy->url("/campus/");
    config.rollCallBaseURL = proxy->url("/rollcall/");
    AppConfig::setCurrent(config);
    return proxy;
}

} // namespace kestro::testing
