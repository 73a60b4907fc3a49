#pragma once
// Opens the app store's page of an app.

#include <string>

namespace kestro {

class XLFunction {
public:
    // The store's two web hosts belong to an outside party: set them where the app is configured.
    static std::string reviewHost; // the review pages
    static std::string appHost;    // the app pages

    // Opens the review page on systems before 7, the app page from 7 on.
    static void openAppStoreForStarWithAppid(const std::string& appid);
    // The address it opens for a system version ("9.3").
    static std::string appStoreAddress(const std::string& appid, const std::string& systemVersion);
};

} // namespace kestro
