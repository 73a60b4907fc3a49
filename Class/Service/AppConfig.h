#pragma once
// The app's configuration: server addresses, the server's RSA public key and the keys of the outside
// services. It is read from a JSON file (`--config FILE`, else <home>/kestro.json); nothing secret is
// built into the program, so every value defaults to empty.
//
// The file is one JSON object; every member is optional text (but "allowPlainHTTP" and
// "developerMode", true or false, and "demoAccounts", a list),
// unknown members are an error:
//   "campusBaseURL"     base URL of the campus web host, "http://.../" (System_, Member_,
//                       Organization_ and Activity_ functions; the game and medal pages)
//   "rollCallBaseURL"   base URL of the roll-call API host, "http://.../" (RollCall_ functions)
//   "serverPublicKey"   the server's RSA public key: base64 of its SubjectPublicKeyInfo DER, one line
//   "keychainService"   keychain service of the device identifier and the stored password
//                       (default "kestro")
//   "messagingAppKey"   application key of the instant-messaging service
//   "mapKey"            key of the map and location services
//   "pushAppKey"        application key of the push-notification service
//   "analyticsAppKey"   application key of the usage-analytics service
//   "backendAppId"      application id of the backend service
//   "backendClientKey"  client key of the backend service
//   "faceAppId"         application id of the face service
//   "faceAppKey"        key of the face service
//   "faceServiceURL"    address of the face service, "http://.../face"
//   "webSiteURL"        the fixed web site (agreement and product pages), "http://..." without a
//                       trailing slash
//   "assistantAccount"  messaging account of the customer-service assistant
//   "supportGroupKey"   key of the support group opened from the about page
//   "messagingURL"      the messaging relay, "http://.../im/"; without it the messaging client
//                       talks to the in-process stand-in
//   "allowPlainHTTP"    true lets the addresses above use plain http to a host other than this
//                       machine (default false: anyone on the path could read the session token and
//                       answer in the server's place, so they must be https)
//   "developerMode"     true opens the developer tools: the API console and the script command
//                       that opens any screen by its class name (default false; the embedded
//                       sandbox configuration turns it on)
//   "developerFixture"  path of the developer console's test values (a JSON object of texts);
//                       without it the console's tests that need them send nothing
//   "demoAccounts"      list of user numbers of demonstration accounts, which skip the check that
//                       this device is the one bound to the account (default: none)
// A base URL without its trailing "/" gets one; the web site address loses a trailing "/".

#include "Platform/Core/Value.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestro {

struct AppConfig {
    std::string campusBaseURL;
    std::string rollCallBaseURL;
    std::string serverPublicKey;
    std::string keychainService { "kestro" };
    std::string messagingAppKey;
    std::string mapKey;
    std::string pushAppKey;
    std::string analyticsAppKey;
    std::string backendAppId;
    std::string backendClientKey;
    std::string faceAppId;
    std::string faceAppKey;
    std::string faceServiceURL;
    std::string webSiteURL;
    std::string assistantAccount;
    std::string supportGroupKey;
    std::string messagingURL;
    std::string developerFixture;
    bool allowPlainHTTP { false };
    bool developerMode { false };
    std::vector<std::string> demoAccounts;
    // Where the server's key comes from when it is known only after the app has started (the
    // embedded sandbox of a fresh home makes its key pair meanwhile); not part of the file.
    std::function<std::string()> serverPublicKeyLater;

    // serverPublicKey, or else the key serverPublicKeyLater gives, waited for.
    std::string publicKey() const;
    // Whether the user number is one of the demonstration accounts (exactly, case and all).
    bool isDemoAccount(const std::string& userCode) const;

    // Reads a configuration file; nothing (and a message naming the fault) when it cannot be read,
    // is not a JSON object, has an unknown member, a member that is not text, a base URL that is not
    // http(s) (or is plain http to another machine without allowPlainHTTP), or a public key that is
    // not an RSA SubjectPublicKeyInfo. Loading a file with allowPlainHTTP on says so in the log.
    static std::optional<AppConfig> load(const std::string& path, std::string* error = nullptr);
    static std::optional<AppConfig> fromJson(const core::Value& json, std::string* error = nullptr);
    core::Value toJson() const;

    // The configuration in force for the process (an empty one until set). Safe from any thread.
    static std::shared_ptr<const AppConfig> current();
    static void setCurrent(AppConfig config);
};

} // namespace kestro
