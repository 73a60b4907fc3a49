#include "Class/Service/LoginCredentials.h"

#include "Class/Service/AppConfig.h"
#include "Class/Service/CacheUtil.h"
#include "Class/Service/LoginUserDetail.h"
#include "Class/Service/LoginUserInfo.h"
#include "Class/Service/UserDefaultsKeys.h"

#include "Platform/Core/Files.h"
#include "Platform/Core/Keychain.h"
#include "Platform/Core/Log.h"
#include "Platform/Core/UserDefaults.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>

namespace kestro {

namespace {
std::string credentialsService()
{
    return AppConfig::current()->keychainService;
}

// What this run holds in the keychain's stead, for the run it was set in (a launch starts afresh): a
// password of this run's sign-in that the keychain did not keep, or none after a logout whose password
// the keychain would not let go.
struct HeldPassword {
    uint64_t generation;
    std::optional<std::string> password;
};
std::mutex g_heldMutex;
std::optional<HeldPassword> g_held;
// The run whose person is still to hear that the phone did not keep the sign-in, and the one that heard.
std::optional<uint64_t> g_untold;
std::optional<uint64_t> g_told;

void holdForThisRun(std::optional<std::string> password)
{
    std::lock_guard lock(g_heldMutex);
    g_held = HeldPassword { core::AppHome::generation(), std::move(password) };
}

void dropHeld()
{
    std::lock_guard lock(g_heldMutex);
    g_held.reset();
}

// Set: the run holds a password (or none) in the keychain's stead.
std::optional<std::optional<std::string>> heldForThisRun()
{
    std::lock_guard lock(g_heldMutex);
    if (!g_held || g_held->generation != core::AppHome::generation())
        return std::nullopt;
    return g_held->password;
}

// A session record a logout emptied: there, readable, and an empty dictionary (nothing else writes one).
bool sessionRecordEmptied(const core::Value& record)
{
    return record.is_object() && record.empty();
}

// The mark that the keychain's password is stale: a sign-in (or a password change) since could not
// replace it there. It lives beside the session record, in the folder every sign-in writes that
// record into, so a record stored can always be marked: the keychain's own folder may be the one
// that takes no write.
core::fs::path staleMarkPath()
{
    return CacheUtil::documentPath() / kStalePasswordMarkKey;
}

// What stands at the mark's name, only looked at (never opened, so nothing there is waited on).
enum class Mark {
    // Nothing there (nor a Documents folder).
    None,
    // Something: the mark, or whatever stands in its place.
    There,
    // The name cannot be looked at (Documents shut): the password may be stale.
    Unknown,
};
Mark staleMark()
{
    struct stat st {};
    if (::lstat(staleMarkPath().c_str(), &st) == 0)
        return Mark::There;
    return errno == ENOENT || errno == ENOTDIR ? Mark::None : Mark::Unknown;
}

bool markedStale()
{
    return staleMark() != Mark::None;
}

bool markStale()
{
    return CacheUtil::CacheDic(core::Value::object(), kStalePasswordMarkKey);
}

// The keychain holds this session's password, or none: the mark goes.
void clearStaleMark()
{
    if (!markedStale() || core::files::remove(staleMarkPath()))
        return;
    core::log::warning("login", "the mark " + staleMarkPath().string()
            + " cannot be removed: the next start asks for the password although the keychain holds it");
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
    if (auto held = heldForThisRun())
        return *held;
    // Not this session's password: it would only be refused, and count as a wrong one.
    if (markedStale())
        return std::nullopt;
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
    auto& keychain = core::Keychain::standard();
    if (keychain.store(credentialsService(), kLoginUserpwdKey, password)) {
        dropHeld();
        clearStaleMark();
        return true;
    }
    // The run goes on signed in with it; a later start asks for it again, and never tries the one
    // the keychain still holds.
    holdForThisRun(password);
    if (!markedStale() && !markStale())
        core::log::error("login", "the mark " + staleMarkPath().string()
                + " cannot be written: the next start may sign in with the password the keychain still holds");
    {
        std::lock_guard lock(g_heldMutex);
        if (g_told != core::AppHome::generation())
            g_untold = core::AppHome::generation();
    }
    core::log::warning("login", "the keychain did not keep the password, so this sign-in holds until the app ends: "
            + keychain.lastProblem());
    return false;
}

bool LoginCredentials::removePassword()
{
    core::UserDefaults::standard().removeObjectForKey(kLoginUserpwdKey);
    auto& keychain = core::Keychain::standard();
    bool gone = keychain.remove(credentialsService(), kLoginUserpwdKey)
        || (keychain.storedKnown() && !keychain.read(credentialsService(), kLoginUserpwdKey));
    if (gone) {
        dropHeld();
        clearStaleMark();
    } else {
        holdForThisRun(std::nullopt);
    }
    return gone;
}

std::optional<std::string> LoginCredentials::messagingAccount()
{
    return core::UserDefaults::standard().stringForKey(kLoginEmidKey);
}

void LoginCredentials::setMessagingAccount(const std::string& account)
{
    core::UserDefaults::standard().setString(account, kLoginEmidKey);
}

bool LoginCredentials::clearAtLogout()
{
    bool forgotten = removePassword();
    std::string problem = forgotten ? "" : core::Keychain::standard().lastProblem();
    auto& defaults = core::UserDefaults::standard();
    // The messaging account name doubles as its password: it goes with the session.
    defaults.removeObjectForKey(kLoginEmidKey);
    defaults.removeObjectForKey(kTodayCourseKey);
    defaults.removeObjectForKey(kTodayRecordKey);
    bool emptied = LoginUserInfo::clear();
    LoginUserDetail::clear();
    if (forgotten)
        return true;
    if (emptied) {
        core::log::warning("login", "the password could not be removed from the keychain (" + problem
                + "): the emptied session record keeps the next start signed out");
        return true;
    }
    core::log::error("login", "the password could not be removed from the keychain (" + problem
            + ") and the session record could not be emptied: the next start signs in again");
    return false;
}

bool LoginCredentials::canForget()
{
    auto& keychain = core::Keychain::standard();
    if (keychain.writable())
        return true;
    // Nothing in the keychain to forget.
    if (keychain.storedKnown() && !keychain.read(credentialsService(), kLoginUserpwdKey))
        return true;
    // The session record is written anew (temporary file and rename) in its folder.
    return ::faccessat(AT_FDCWD, CacheUtil::documentPath().c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

void LoginCredentials::markPasswordStale()
{
    markStale();
}

bool LoginCredentials::holdPasswordWhileChanging()
{
    if (heldForThisRun() || markedStale())
        return false;
    auto stored = password();
    if (!stored || !markStale())
        return false;
    holdForThisRun(std::move(stored));
    return true;
}

void LoginCredentials::passwordStandsAgain()
{
    dropHeld();
    clearStaleMark();
}

void LoginCredentials::forgetPassword(const std::optional<std::string>& refused)
{
    if (refused && password() != refused)
        return;
    // The mark first: it holds where the keychain keeps the password all the same.
    bool marked = markStale();
    if (removePassword() || marked)
        return;
    core::log::error("login", "the password cannot be removed from the keychain (" + core::Keychain::standard().lastProblem()
            + ") nor marked stale at " + staleMarkPath().string() + ": the next start may send it again");
}

bool LoginCredentials::storedSignIn()
{
    if (auto mark = staleMark(); mark != Mark::None) {
        // A later sign-in's session with a password the keychain did not keep: asked for again, as
        // the person was told, and the stale one goes when the keychain lets it (not while the
        // mark cannot be looked at: a start that can may find the password was not stale).
        if (mark == Mark::There && removePassword())
            core::log::info("login", "the stale password is removed from the keychain");
        return false;
    }
    if (!userName() || !password())
        return false;
    // No session record at all (an install from before there were any) is resumed. Anything else at
    // its name that is not a record (damaged, a link round in a loop, shut) counts as signed out: a
    // logout's emptied record may be what cannot be read.
    struct stat st {};
    if (::lstat((CacheUtil::documentPath() / kLoginUserInfoKey).c_str(), &st) != 0 && errno == ENOENT)
        return true;
    auto record = LoginUserInfo::read();
    if (!record || !record->is_object())
        return false;
    // A session the phone was put out of when the account signed in on another phone (ended since on
    // the platform or not): the login screen, as the phone showed then, with the number and password
    // kept. Resumed, its check of the password would sign in again and put the other phone out.
    if (core::intAt(*record, kPutOutKey) == 1 || core::intAt(*record, kSessionEndedKey) == 1)
        return false;
    if (!sessionRecordEmptied(*record))
        return true;
    // A logout whose password the keychain would not let go: it goes now, when the keychain lets it.
    if (removePassword())
        core::log::info("login", "the password a logout left in the keychain is removed");
    return false;
}

bool LoginCredentials::tellNotKeptOnce()
{
    std::lock_guard lock(g_heldMutex);
    if (g_untold != core::AppHome::generation())
        return false;
    g_untold.reset();
    g_told = core::AppHome::generation();
    return true;
}

} // namespace kestro
