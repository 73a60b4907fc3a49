#include "Class/Service/AppConfig.h"

#include "Class/Service/SecKeyWrapper.h"

#include "Platform/Core/Files.h"
#include "Platform/Net/HttpClient.h"

#include <mutex>

namespace kestro {

namespace {

using Member = std::string AppConfig::*;

struct Field {
    const char* key;
    Member member;
};

constexpr Field kFields[] = {
    { "campusBaseURL", &AppConfig::campusBaseURL },
    { "rollCallBaseURL", &AppConfig::rollCallBaseURL },
    { "serverPublicKey", &AppConfig::serverPublicKey },
    { "keychainService", &AppConfig::keychainService },
    { "messagingAppKey", &AppConfig::messagingAppKey },
    { "mapKey", &AppConfig::mapKey },
    { "pushAppKey", &AppConfig::pushAppKey },
    { "analyticsAppKey", &AppConfig::analyticsAppKey },
    { "backendAppId", &AppConfig::backendAppId },
    { "backendClientKey", &AppConfig::backendClientKey },
    { "faceAppId", &AppConfig::faceAppId },
    { "faceAppKey", &AppConfig::faceAppKey },
    { "webSiteURL", &AppConfig::webSiteURL },
    { "assistantAccount", &AppConfig::assistantAccount },
    { "supportGroupKey", &AppConfig::supportGroupKey },
    { "messagingURL", &AppConfig::messagingURL },
};

std::mutex g_mutex;
std::shared_ptr<const AppConfig> g_current = std::make_shared<const AppConfig>();

bool fail(std::string* error, const std::string& message)
{
    if (error)
        *error = message;
    return false;
}

bool checkURL(std::string& url, const char* key, bool trailingSlash, std::string* error)
{
    if (url.empty())
        return true;
    if (!net::HttpClient::isHttpURL(url))
        return fail(error, std::string(key) + " must be an http or https address");
    if (trailingSlash && url.back() != '/')
        url.push_back('/');
    if (!trailingSlash)
        while (url.size() > 1 && url.back() == '/')
            url.pop_back();
    return true;
}

} // namespace

std::optional<AppConfig> AppConfig::fromJson(const core::Value& json, std::string* error)
{
    if (!json.is_object()) {
        fail(error, "the configuration must be a JSON object");
        return std::nullopt;
    }
    AppConfig config;
    std::string unknown;
    for (const auto& [key, value] : json.items()) {
        const Field* field = nullptr;
        for (const auto& f : kFields) {
            if (key == f.key)
                field = &f;
        }
        if (!field) {
            unknown += (unknown.empty() ? "" : ", ") + key;
            continue;
        }
        if (!value.is_string()) {
            fail(error, "configuration member " + key + " must be text");
            return std::nullopt;
        }
        config.*(field->member) = value.get<std::string>();
    }
    if (!unknown.empty()) {
        fail(error, "unknown configuration members: " + unknown);
        return std::nullopt;
    }
    if (!checkURL(config.campusBaseURL, "campusBaseURL", true, error)
        || !checkURL(config.rollCallBaseURL, "rollCallBaseURL", true, error)
        || !checkURL(config.webSiteURL, "webSiteURL", false, error)
        || !checkURL(config.messagingURL, "messagingURL", true, error))
        return std::nullopt;
    if (!config.serverPublicKey.empty() && !SecKeyWrapper::addPublicKeyKeyString(config.serverPublicKey)) {
        fail(error, "serverPublicKey is not the base64 text of an RSA public key (SubjectPublicKeyInfo DER)");
        return std::nullopt;
    }
    return config;
}

std::optional<AppConfig> AppConfig::load(const std::string& path, std::string* error)
{
    auto text = core::files::read(path);
    if (!text) {
        fail(error, "cannot read the configuration file " + path);
        return std::nullopt;
    }
    auto json = core::parseJson(*text);
    if (!json) {
        fail(error, "the configuration file " + path + " is not JSON");
        return std::nullopt;
    }
    return fromJson(*json, error);
}

core::Value AppConfig::toJson() const
{
    core::Value json = core::Value::object();
    for (const auto& f : kFields)
        json[f.key] = this->*(f.member);
    return json;
}

std::shared_ptr<const AppConfig> AppConfig::current()
{
    std::lock_guard lock(g_mutex);
    return g_current;
}

void AppConfig::setCurrent(AppConfig config)
{
    auto next = std::make_shared<const AppConfig>(std::move(config));
    std::lock_guard lock(g_mutex);
    g_current = std::move(next);
}

} // namespace kestro
