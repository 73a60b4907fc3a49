/*
 * Turns a JSON configuration into a checked AppConfig and holds the one the process uses. load
 * reads a file within a size limit and passes the parsed value to fromJson, which stores the
 * members by key and only then checks the addresses and the public key; a failure gives no
 * configuration and a message. One table pairs the text keys with their members for both reading
 * and writing. setCurrent replaces a shared, immutable object under a mutex, and current hands
 * that object out.
 */
#include "Class/Service/AppConfig.h"

#include "Class/Service/SecKeyWrapper.h"

#include "Platform/Core/Files.h"
#include "Platform/Core/Log.h"
#include "Platform/Net/HttpClient.h"

#include <algorithm>
#include <cctype>
#include <mutex>

namespace kestro {

namespace {

using Member = std::string AppConfig::*;

// A JSON key and the text member it fills. A new row is enough for fromJson to accept the key and
// toJson to write it; an address also needs its own checkURL call in fromJson.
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
    { "faceServiceURL", &AppConfig::faceServiceURL },
    { "webSiteURL", &AppConfig::webSiteURL },
    { "assistantAccount", &AppConfig::assistantAccount },
    { "supportGroupKey", &AppConfig::supportGroupKey },
    { "messagingURL", &AppConfig::messagingURL },
    { "developerFixture", &AppConfig::developerFixture },
};

std::mutex g_mutex;
// Starts as a default configuration, so current() has an object to return before the first
// setCurrent. Whoever holds an older pointer keeps that object unchanged after a swap.
std::shared_ptr<const AppConfig> g_current = std::make_shared<const AppConfig>();

// Returns false so that a check can report and leave in one statement; with a null error the
// message is dropped.
bool fail(std::string* error, const std::string& message)
{
    if (error)
        *error = message;
    return false;
}

constexpr const char* kAllowPlainHTTPKey = "allowPlainHTTP";
constexpr const char* kDeveloperModeKey = "developerMode";

std::string lowercase(std::string text)
{
    // tolower is undefined for negative values, which a plain char may hold for non-ASCII bytes,
    // hence the unsigned char.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The host of an http(s) address, lower-case, without user info, port or IPv6 brackets.
std::string hostOf(const std::string& url)
{
    auto start = url.find("://") + 3;
    auto end = url.find_first_of("/?#", start);
    std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (auto at = authority.rfind('@'); at != std::string::npos)
        authority.erase(0, at + 1);
    // An IPv6 address has colons of its own, so it is cut at the bracket before the port rule
    // below can apply: "[::1]:80" gives "::1".
    if (authority.starts_with("[")) {
        auto close = authority.find(']');
        return lowercase(authority.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    }
    return lowercase(authority.substr(0, authority.find(':')));
}

// This machine: what is sent there never crosses a network.
bool isLoopbackHost(const std::string& host)
{
    if (host == "localhost" || host.ends_with(".localhost") || host == "::1")
        return true;
    // 127.0.0.0/8 written as a dotted address.
    if (!host.starts_with("127."))
        return false;
    int parts = 1;
    for (char c : host) {
        if (c == '.')
            ++parts;
        else if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return parts == 4;
}

bool checkURL(std::string& url, const char* key, bool trailingSlash, bool allowPlainHTTP, std::string* error)
{
    if (url.empty())
        return true;
    if (!net::HttpClient::isHttpURL(url))
        return fail(error, std::string(key) + " must be an http or https address");
    if (lowercase(url.substr(0, 7)) == "http://" && !allowPlainHTTP && !isLoopbackHost(hostOf(url)))
        return fail(error, std::string(key) + " must be an https address (plain http is only for this machine, "
                                                  "unless the configuration sets allowPlainHTTP)");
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
    // Unknown keys are gathered rather than refused at once, so that one message can name them
    // all.
    std::string unknown;
    for (const auto& [key, value] : json.items()) {
        if (key == kAllowPlainHTTPKey || key == kDeveloperModeKey) {
            if (!value.is_boolean()) {
                fail(error, "configuration member " + key + " must be true or false");
                return std::nullopt;
            }
            (key == kAllowPlainHTTPKey ? config.allowPlainHTTP : config.developerMode) = value.get<bool>();
            continue;
        }
        if (key == "demoAccounts") {
            if (!value.is_array()) {
                fail(error, "configuration member demoAccounts must be a list of texts");
                return std::nullopt;
            }
            for (const auto& account : value) {
                if (!account.is_string() || account.get<std::string>().empty()) {
                    fail(error, "configuration member demoAccounts must be a list of texts");
                    return std::nullopt;
                }
                config.demoAccounts.push_back(account.get<std::string>());
            }
            continue;
        }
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
    // Has to follow the loop: allowPlainHTTP may stand after the addresses in the JSON. The first
    // address that fails ends the chain, so the message is about that one.
    if (!checkURL(config.campusBaseURL, "campusBaseURL", true, config.allowPlainHTTP, error)
        || !checkURL(config.rollCallBaseURL, "rollCallBaseURL", true, config.allowPlainHTTP, error)
        || !checkURL(config.webSiteURL, "webSiteURL", false, config.allowPlainHTTP, error)
        || !checkURL(config.messagingURL, "messagingURL", true, config.allowPlainHTTP, error)
        || !checkURL(config.faceServiceURL, "faceServiceURL", false, config.allowPlainHTTP, error))
        return std::nullopt;
    // An empty key is accepted here because publicKey() can still obtain one through
    // serverPublicKeyLater.
    if (!config.serverPublicKey.empty() && !SecKeyWrapper::addPublicKeyKeyString(config.serverPublicKey)) {
        fail(error, "serverPublicKey is not the base64 text of an RSA public key (SubjectPublicKeyInfo DER)");
        return std::nullopt;
    }
    return config;
}

namespace {
constexpr size_t kLargestConfigFile = 1 << 20;
}

std::optional<AppConfig> AppConfig::load(const std::string& path, std::string* error)
{
    // A configuration is a few hundred bytes; one in the home that grew huge is refused, not parsed.
    std::string why;
    auto text = core::files::read(path, kLargestConfigFile, &why);
    if (!text) {
        fail(error, "cannot read the configuration file " + path + ": " + why);
        return std::nullopt;
    }
    auto json = core::parseJson(*text);
    if (!json) {
        fail(error, "the configuration file " + path + " is not JSON");
        return std::nullopt;
    }
    auto config = fromJson(*json, error);
    if (config && config->allowPlainHTTP)
        core::log::warning("config", "allowPlainHTTP is on: server addresses may use plain http, so anyone on the "
                                     "network path can read the session and answer in the server's place");
    return config;
}

// Writes empty members as well, under the keys fromJson reads. serverPublicKeyLater is a callback
// and is left out.
core::Value AppConfig::toJson() const
{
    core::Value json = core::Value::object();
    for (const auto& f : kFields)
        json[f.key] = this->*(f.member);
    json["demoAccounts"] = demoAccounts;
    json[kAllowPlainHTTPKey] = allowPlainHTTP;
    json[kDeveloperModeKey] = developerMode;
    return json;
}

// A configured key wins over the callback, which is asked again on each call while the key is
// empty. With neither, the result is empty.
std::string AppConfig::publicKey() const
{
    return serverPublicKey.empty() && serverPublicKeyLater ? serverPublicKeyLater() : serverPublicKey;
}

bool AppConfig::isDemoAccount(const std::string& userCode) const
{
    // An empty user code is refused before the search, so it never matches, whatever the list
    // holds.
    return !userCode.empty() && std::find(demoAccounts.begin(), demoAccounts.end(), userCode) != demoAccounts.end();
}

std::shared_ptr<const AppConfig> AppConfig::current()
{
    std::lock_guard lock(g_mutex);
    return g_current;
}

void AppConfig::setCurrent(AppConfig config)
{
    // The new object is built before the lock is taken, so readers in current() do not wait for
    // its allocation.
    auto next = std::make_shared<const AppConfig>(std::move(config));
    std::lock_guard lock(g_mutex);
    g_current = std::move(next);
}

} // namespace kestro
