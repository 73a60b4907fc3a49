#pragma once
// Stand-in for the backend-as-a-service client: its local datastore switch, application id and client
// key (configuration, never in the source), the app-opened report and the default access list that
// new objects get. Everything it is asked is recorded (the keys only as present or absent).

#include "Platform/Core/Value.h"
#include "Platform/Services/CallLog.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace backend {

// Who may read and write an object. A new list grants nothing to anybody.
class ACL {
public:
    bool publicReadAccess() const { return m_publicRead; }
    bool publicWriteAccess() const { return m_publicWrite; }
    void setPublicReadAccess(bool allowed) { m_publicRead = allowed; }
    void setPublicWriteAccess(bool allowed) { m_publicWrite = allowed; }
    bool readAccess(const std::string& userId) const;
    bool writeAccess(const std::string& userId) const;
    void setReadAccess(const std::string& userId, bool allowed);
    void setWriteAccess(const std::string& userId, bool allowed);
    core::Value toValue() const;

private:
    bool m_publicRead { false };
    bool m_publicWrite { false };
    std::map<std::string, std::pair<bool, bool>> m_users; // id -> (read, write)
};

class Service {
public:
    static Service& shared();

    void enableLocalDatastore();
    bool localDatastoreEnabled() const;
    // Sets the application id and client key (once per launch; later calls are recorded and ignored
    // and return false). Empty values leave the service unconfigured.
    bool setApplicationId(const std::string& applicationId, const std::string& clientKey);
    bool isConfigured() const;
    void trackAppOpened(const core::Value& launchOptions);
    // The access list new objects get; with withAccessForCurrentUser the signed-in user (when there
    // is one) also gets read and write access to each new object.
    void setDefaultACL(const ACL& acl, bool withAccessForCurrentUser);
    // The user the backend knows as signed in ("" for none).
    void setCurrentUser(const std::string& userId);
    std::string currentUser() const;
    // The access list a new object gets now.
    ACL aclForNewObject() const;

    const services::CallLog& log() const { return m_log; }
    void reset();

private:
    Service() = default;
    void checkHomeLocked() const;

    mutable std::mutex m_mutex;
    mutable services::CallLog m_log;
    mutable bool m_datastore { false };
    mutable bool m_configured { false };
    mutable ACL m_defaultACL;
    mutable bool m_accessForCurrentUser { false };
    mutable std::string m_currentUser;
    mutable uint64_t m_generation { UINT64_MAX };
};

} // namespace backend
