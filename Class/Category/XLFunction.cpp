/*
 * Builds an itms-apps address from an app id and hands it to the shared application, with the
 * running system's version choosing between two address forms.
 */
#include "Class/Category/XLFunction.h"

#include "Platform/Device/Environment.h"
#include "Platform/UI/Application.h"

#include <cstdlib>

namespace kestro {

std::string XLFunction::reviewHost = "store.invalid";
std::string XLFunction::appHost = "store.invalid";

std::string XLFunction::appStoreAddress(const std::string& appid, const std::string& systemVersion)
{
    // strtod reads the leading number and gives 0 when there is none, so "9.3" counts as 9.3 and
    // text without a number takes the review address.
    if (std::strtod(systemVersion.c_str(), nullptr) >= 7)
        return "itms-apps://" + appHost + "/app/id" + appid;
    return "itms-apps://" + reviewHost + "/WebObjects/MZStore.woa/wa/viewContentsUserReviews?type=Purple+Software&id=" + appid;
}

void XLFunction::openAppStoreForStarWithAppid(const std::string& appid)
{
    ui::Application::shared().openURL(appStoreAddress(appid, device::Environment::current().systemVersion()));
}

} // namespace kestro
