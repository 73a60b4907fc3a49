/*
 * Holds the backend client's settings in memory and computes the access list for new objects. The
 * service's methods lock one mutex and first call checkHomeLocked(), which returns everything to
 * its defaults when the application home has a new generation; then they record the request or
 * read the state. A default list set earlier is combined with the current user only when
 * aclForNewObject() is called.
 */
#include "Platform/Services/Backend.h"

#include "Platform/Core/Files.h"

namespace backend {

// The public flag is tested first, so a user's own entry can add access but cannot take public
// access away. An unknown user has none of their own.
bool ACL::readAccess(const std::string& userId) const
{
    if (m_publicRead)
        return true;
    auto it = m_users.find(userId);
    return it != m_users.end() && it->second.first;
}

bool ACL::writeAccess(const std::string& userId) const
{
    if (m_publicWrite)
        return true;
    auto it = m_users.find(userId);
    return it != m_users.end() && it->second.second;
}

void ACL::setReadAccess(const std::string& userId, bool allowed)
{
    // Creates the entry when there is none, with both rights false, so granting read does not
    // grant write.
    m_users[userId].first = allowed;
}

void ACL::setWriteAccess(const std::string& userId, bool allowed)
{
    m_users[userId].second = allowed;
}

// Writes granted rights only. With public read, "u1" allowed both and "u2" allowed nothing, the
// result is {"*": {"read": true}, "u1": {"read": true, "write": true}}.
core::Value ACL::toValue() const
{
    core::Value v = core::Value::object();
    if (m_publicRead || m_publicWrite) {
        core::Value p = core::Value::object();
        if (m_publicRead)
            p["read"] = true;
        if (m_publicWrite)
            p["write"] = true;
        v["*"] = p;
    }
    for (const auto& [user, rw] : m_users) {
        if (!rw.first && !rw.second)
            continue;
        core::Value u = core::Value::object();
        if (rw.first)
            u["read"] = true;
        if (rw.second)
            u["write"] = true;
        v[user] = u;
    }
    return v;
}

Service& Service::shared()
{
    static Service service;
    return service;
}

// The caller must hold m_mutex. It is const, over mutable fields, so that getters can also discard
// state of an earlier generation before they answer.
void Service::checkHomeLocked() const
{
    uint64_t gen = core::AppHome::generation();
    if (m_generation == gen)
        return;
    m_generation = gen;
    m_datastore = false;
    m_configured = false;
    m_defaultACL = ACL {};
    m_accessForCurrentUser = false;
    m_currentUser.clear();
    m_log.clear();
}

void Service::reset()
{
    std::lock_guard lock(m_mutex);
    // Forces a mismatch, so the check clears the state even within the same generation.
    m_generation = UINT64_MAX;
    checkHomeLocked();
}

void Service::enableLocalDatastore()
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    m_log.record("enableLocalDatastore");
    m_datastore = true;
}

bool Service::localDatastoreEnabled() const
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    return m_datastore;
}

bool Service::setApplicationId(const std::string& applicationId, const std::string& clientKey)
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    bool complete = !applicationId.empty() && !clientKey.empty();
    // Both values must be present in the same call. An incomplete call does not use up the one
    // chance: a complete one after it is still accepted.
    bool accepted = complete && !m_configured;
    m_log.record("setApplicationId", { { "hasApplicationId", !applicationId.empty() },
                                         { "hasClientKey", !clientKey.empty() }, { "ignored", !accepted } });
    if (accepted)
        m_configured = true;
    return accepted;
}

bool Service::isConfigured() const
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    return m_configured;
}

void Service::trackAppOpened(const core::Value& launchOptions)
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    m_log.record("trackAppOpened", { { "launchOptions", launchOptions } });
}

void Service::setDefaultACL(const ACL& acl, bool withAccessForCurrentUser)
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    m_log.record("setDefaultACL", { { "acl", acl.toValue() }, { "withAccessForCurrentUser", withAccessForCurrentUser } });
    m_defaultACL = acl;
    m_accessForCurrentUser = withAccessForCurrentUser;
}

void Service::setCurrentUser(const std::string& userId)
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    m_log.record("setCurrentUser", { { "user", userId } });
    m_currentUser = userId;
}

std::string Service::currentUser() const
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    return m_currentUser;
}

ACL Service::aclForNewObject() const
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    // Works on a copy, so the current user's rights do not leak into the default list and do not
    // linger after the user changes.
    ACL acl = m_defaultACL;
    if (m_accessForCurrentUser && !m_currentUser.empty()) {
        acl.setReadAccess(m_currentUser, true);
        acl.setWriteAccess(m_currentUser, true);
    }
    return acl;
}

} // namespace backend
