#include "Class/Service/LoginCredentials.h"

#include "Class/Service/AppConfig.h"
#include "Class/Service/LoginUserDetail.h"
#include "Class/Service/LoginUserInfo.h"
#include "Class/Service/UserDefaultsKeys.h"

#include "Platform/Core/Keychain.h"
#include "Platform/Core/UserDefaults.h"

namespace kestro {

namespace {
std::string credentialsService()
{
    return AppConfig::current()->keychainService;
}
}

std::optional<std::string> LoginCredentials::userName()
{
    return core::UserDefaults::standard().stringForKey(kLoginUsernameKey);
}

void LoginCredentials::setUserName(const std::string& userName)
{
    core::UserDefaults::standard().setString(userName, kLoginUsernameKey);
}

std::optional<std::string> LoginCredentials::password()
{
    auto& defaults = core::UserDefaults::standard();
    if (auto legacy = defaults.stringForKey(kLoginUserpwdKey)) {
        if (core::Keychain::standard().store(credentialsService(), kLoginUserpwdKey, *legacy))
            defaults.removeObjectForKey(kLoginUserpwdKey);
        return legacy;
    }
    return core::Keychain::standard().read(credentialsService(), kLoginUserpwdKey);
}

bool LoginCredentials::setPassword(const std::string& password)
{
    core::UserDefaults::standard().removeObjectForKey(kLoginUserpwdKey);
    return core::Keychain::standard().store(credentialsService(), kLoginUserpwdKey, password);
}

void LoginCredentials::removePassword()
{
    core::UserDefaults::standard().removeObjectForKey(kLoginUserpwdKey);
    core::Keychain::standard().remove(credentialsService(), kLoginUserpwdKey);
}

std::optional<std::string> LoginCredentials::messagingAccount()
{
    return core::UserDefaults::standard().stringForKey(kLoginEmidKey);
}

void LoginCredentials::setMessagingAccount(const std::string& account)
{
    core::UserDefaults::standard().setString(account, kLoginEmidKey);
}

void LoginCredentials::clearAtLogout()
{
    removePassword();
    auto& defaults = core::UserDefaults::standard();
    // The messaging account name doubles as its password: it goes with the session.
    defaults.removeObjectForKey(kLoginEmidKey);
    defaults.removeObjectForKey(kTodayCourseKey);
    defaults.removeObjectForKey(kTodayRecordKey);
    LoginUserInfo::clear();
    LoginUserDetail::clear();
}

} // namespace kestro
