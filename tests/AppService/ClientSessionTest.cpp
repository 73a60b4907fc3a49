// Session records, stored credentials and the device identifier.

#include "Class/Service/AppConfig.h"
#include "Class/Service/CacheUtil.h"
#include "Class/Service/DeviceIDManager.h"
#include "Class/Service/HeadlineDayStamp.h"
#include "Class/Service/LoginCredentials.h"
#include "Class/Service/LoginUserDetail.h"
#include "Class/Service/LoginUserInfo.h"
#include "Class/Service/UserDefaultsKeys.h"

#include "Platform/Core/Files.h"
#include "Platform/Core/Keychain.h"
#include "Platform/Core/UserDefaults.h"

#include "support/FileModeHeld.h"
#include "support/TestSupport.h"

#include <sys/stat.h>

#include <set>

namespace kestro {
namespace {

namespace fs = core::fs;

// Tests the group and other bits and leaves the owner's own alone: mode 0600 passes, while 0640
// fails on the group's read bit.
bool ownerOnly(const fs::path& path)
{
    auto perms = fs::status(path).permissions();
    return (perms & (fs::perms::group_all | fs::perms::others_all)) == fs::perms::none;
}

// A file that cannot be read gives empty text, in which nothing is found. A check that some text
// is absent therefore means something only when the file is known to have been written.
std::string fileText(const fs::path& path)
{
    return core::files::read(path).value_or("");
}

// Runs the session code against the app's files, defaults and keychain, with relaunch standing for
// a new start that has only what was stored.
class ClientSessionTest : public testing::KestroTest {
protected:
    void TearDown() override
    {
        // The keychain object is shared by the process, so a refusal left on by a test that
        // stopped early would reach the following tests.
        core::Keychain::standard().setFailWritesForTesting(false);
        AppConfig::setCurrent(AppConfig {});
        KestroTest::TearDown();
    }

    // A session as a sign-in whose password the keychain kept leaves it.
    static void storeSession(const std::string& password)
    {
        LoginCredentials::setUserName("2016001");
        // A failed ASSERT leaves only this helper, not the test, which is why callers wrap the
        // call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(LoginCredentials::setPassword(password));
        ASSERT_TRUE(LoginUserInfo::store(loginReply()));
    }

    // The whole login reply as the server sends it.
    static core::Value loginReply()
    {
        // Holds whole and fractional numbers, text, a boolean, null, a list and a nested object,
        // so a format that loses one of these kinds fails the comparison.
        return { { "state", 1 }, { "info", "登录成功" }, { "token", "tok-9f3" }, { "pk_user", "u1" },
            { "user_code", "2016001" }, { "user_role", 2 }, { "initUser", 0 }, { "new_join", 1 }, { "score", 4.5 },
            { "enable", true }, { "group_easid", nullptr }, { "classes", { "c1", "c2" } },
            { "nested", { { "a", { 1, 2 } } } } };
    }
};

TEST_F(ClientSessionTest, RecordsKeepEveryKindOfValueInAnOwnerOnlyFile)
{
    ASSERT_TRUE(LoginUserInfo::store(loginReply()));
    // Without the new start the comparison could be met by a copy kept in memory instead of the
    // file.
    relaunch();
    EXPECT_EQ(LoginUserInfo::read(), loginReply());
    EXPECT_EQ(LoginUserInfo::token(), "tok-9f3");
    auto file = core::AppHome::documents() / "login_userinfo";
    EXPECT_TRUE(core::files::exists(file));
    EXPECT_TRUE(ownerOnly(file));
}

TEST_F(ClientSessionTest, ChangingOneKeyLeavesTheOthers)
{
    LoginUserInfo::store(loginReply());
    // One key is removed, one overwritten and one added; the expected value gets the same three
    // changes, so any other difference shows up.
    ASSERT_TRUE(LoginUserInfo::removeKey("new_join"));
    ASSERT_TRUE(LoginUserInfo::setValue("initUser", 1));
    ASSERT_TRUE(LoginUserInfo::setValue("client_id", "1234567801"));
    core::Value expected = loginReply();
    expected.erase("new_join");
    expected["initUser"] = 1;
    expected["client_id"] = "1234567801";
    EXPECT_EQ(LoginUserInfo::read(), expected);

    // Without a record, a change starts from an empty one.
    ASSERT_TRUE(LoginUserDetail::setValue("user_phone", "13800138000"));
    // A change to a record that does not exist yet creates it with that single key instead of
    // failing.
    EXPECT_EQ(LoginUserDetail::read(), (core::Value { { "user_phone", "13800138000" } }));
    EXPECT_EQ(LoginUserDetail::text("user_phone"), "13800138000");
}

TEST_F(ClientSessionTest, CacheUtilWritesOnlyDictionariesUnderPlainNames)
{
    // Refused are an empty name, null, a list where a dictionary is wanted, and names that would
    // lead out of Documents.
    EXPECT_FALSE(CacheUtil::CacheDic({ { "a", 1 } }, ""));
    EXPECT_FALSE(CacheUtil::CacheDic(nullptr, "k"));
    EXPECT_FALSE(CacheUtil::CacheDic(core::Value::array({ 1 }), "k"));
    EXPECT_FALSE(CacheUtil::CacheDic({ { "a", 1 } }, "../escape"));
    EXPECT_FALSE(CacheUtil::CacheDic({ { "a", 1 } }, ".."));
    // A refusal must also leave nothing on disk: neither the plain name in Documents nor the file
    // one level up that "../escape" would reach.
    EXPECT_FALSE(core::files::exists(core::AppHome::documents() / "k"));
    EXPECT_FALSE(core::files::exists(core::AppHome::root() / "escape"));

    EXPECT_FALSE(CacheUtil::ReadDicWithKey("missing"));
    ASSERT_TRUE(CacheUtil::CacheArray(core::Value::array({ "x", 2 }), "list"));
    EXPECT_EQ(CacheUtil::ReadArrayWithKey("list"), core::Value::array({ "x", 2 }));
    CacheUtil::clearCacheOfType("list");
    EXPECT_FALSE(CacheUtil::ReadArrayWithKey("list"));

    // Written past CacheUtil to get a file it cannot decode. Reading it gives no value, just as
    // for a missing one.
    core::files::writeAtomically(core::AppHome::documents() / "broken", "not an archive");
    EXPECT_FALSE(CacheUtil::ReadDicWithKey("broken"));
}

TEST_F(ClientSessionTest, PropertyListsRoundTripInDocumentsUnderPlainNames)
{
    core::Value dict { { "name", "张三" }, { "count", 3 } };
    // The caller gives the bare name and the .plist ending is added. The name is checked as for
    // the cached records, and a list is refused here too.
    ASSERT_TRUE(CacheUtil::writePlistToDoc(dict, "settings"));
    EXPECT_TRUE(core::files::exists(core::AppHome::documents() / "settings.plist"));
    EXPECT_EQ(CacheUtil::readPlistFromDocWithName("settings"), dict);
    EXPECT_FALSE(CacheUtil::writePlistToDoc(core::Value::array({ 1 }), "list"));
    EXPECT_FALSE(CacheUtil::writePlistToDoc(dict, "../escape"));
    EXPECT_FALSE(CacheUtil::readPlistFromDocWithName("missing"));
    EXPECT_FALSE(CacheUtil::readPlistWithName("no-such-resource"));
}

TEST_F(ClientSessionTest, LogoutEmptiesTheRecordsAndForgetsThePassword)
{
    LoginCredentials::setUserName("2016001");
    ASSERT_TRUE(LoginCredentials::setPassword("abc123"));
    LoginCredentials::setMessagingAccount("em-2016001");
    auto& defaults = core::UserDefaults::standard();
    // The two day markers, the messaging account and the headline stamp are set so that the checks
    // below can tell what a logout clears from what it keeps.
    defaults.setString("2026-03-02", kTodayCourseKey);
    defaults.setString("2026-03-02", kTodayRecordKey);
    LoginUserInfo::store(loginReply());
    LoginUserDetail::store({ { "user_name", "张三" } });
    HeadlineDayStamp::setTime("2026-03-02");

    LoginCredentials::clearAtLogout();
    // The checks after a new start show that the clearing reached the stored state and not just
    // the running process.
    relaunch();

    EXPECT_EQ(LoginUserInfo::read(), core::Value::object()) << "an empty dictionary, not nothing";
    EXPECT_EQ(LoginUserDetail::read(), core::Value::object());
    EXPECT_EQ(LoginUserInfo::token(), "");
    EXPECT_FALSE(LoginCredentials::password());
    EXPECT_FALSE(defaults.hasKey(kTodayCourseKey));
    EXPECT_FALSE(defaults.hasKey(kTodayRecordKey));
    // The user name is meant to stay after a logout, as is the headline stamp, which is not part
    // of the session.
    EXPECT_EQ(LoginCredentials::userName(), "2016001");
    EXPECT_FALSE(LoginCredentials::messagingAccount()) << "the messaging account name is its password too";
    EXPECT_EQ(HeadlineDayStamp::time(), "2026-03-02");
}

TEST_F(ClientSessionTest, PasswordLivesInTheKeychainNotInTheDefaultsFile)
{
    LoginCredentials::setUserName("2016001");
    ASSERT_TRUE(LoginCredentials::setPassword("Secr3tPass"));
    relaunch();
    EXPECT_EQ(LoginCredentials::password(), "Secr3tPass");
    EXPECT_FALSE(core::UserDefaults::standard().hasKey(kLoginUserpwdKey));

    auto defaultsFile = core::AppHome::preferences() / "kestro.defaults.json";
    // Finding the user name proves that the file was written and read, which gives the search for
    // the password on the next line its meaning.
    EXPECT_NE(fileText(defaultsFile).find("2016001"), std::string::npos);
    EXPECT_EQ(fileText(defaultsFile).find("Secr3tPass"), std::string::npos);
    auto keychainFile = core::AppHome::library() / "Keychains" / "keychain.json";
    ASSERT_TRUE(core::files::exists(keychainFile));
    EXPECT_TRUE(ownerOnly(keychainFile));
}

TEST_F(ClientSessionTest, PasswordLeftInTheDefaultsMovesToTheKeychain)
{
    core::UserDefaults::standard().setString("old-pass1", kLoginUserpwdKey);
    // The read itself does the move: it returns the old password, stores it in the keychain and
    // deletes it from the defaults.
    EXPECT_EQ(LoginCredentials::password(), "old-pass1");
    EXPECT_FALSE(core::UserDefaults::standard().hasKey(kLoginUserpwdKey));
    relaunch();
    EXPECT_EQ(LoginCredentials::password(), "old-pass1");
}

TEST_F(ClientSessionTest, PasswordTheKeychainRefusesIsNotWrittenElsewhere)
{
    core::Keychain::standard().setFailWritesForTesting(true);
    // The result tells whether the password was stored, not whether it is usable: it is false
    // here, yet the password can be read until the process ends.
    EXPECT_FALSE(LoginCredentials::setPassword("abc123"));
    // Held for this run in memory (the silent logins need it), and nowhere else.
    EXPECT_EQ(LoginCredentials::password(), "abc123");
    EXPECT_FALSE(core::UserDefaults::standard().hasKey(kLoginUserpwdKey));
    // Brings the defaults file up to date first, so that a password waiting to be written there
    // would be caught.
    ASSERT_TRUE(core::UserDefaults::standard().synchronize());
    EXPECT_EQ(fileText(core::AppHome::preferences() / "kestro.defaults.json").find("abc123"), std::string::npos);
    relaunch();
    EXPECT_FALSE(LoginCredentials::password());
    core::Keychain::standard().setFailWritesForTesting(false);
}

// The steps of a sign-in as a start finds them after each: the session record stored first, then the
// password. Until the keychain holds this sign-in's password, the one it holds is an earlier
// session's: no start resumes the new record with it nor returns it, also after a kill between the
// two steps; the first start that can change the keychain removes it, and a password the keychain
// keeps again is resumed.
TEST_F(ClientSessionTest, ASessionRecordIsNeverPairedWithAPasswordTheKeychainDidNotReplace)
{
    auto& keychain = core::Keychain::standard();
    // A copy of the name, which stays valid whatever happens to the configuration object it was
    // read from.
    const auto service = AppConfig::current()->keychainService;
    ASSERT_NO_FATAL_FAILURE(storeSession("old-pass1"));
    relaunch();
    // The starting point: record and password belong together, so this session can be resumed. The
    // refusals below are then due to the stale mark.
    ASSERT_TRUE(LoginCredentials::storedSignIn());

    // Killed after the record of the next sign-in was stored, before its password.
    LoginCredentials::markPasswordStale();
    // The mark was set before the record is replaced. In the other order, a kill between the two
    // would leave the new record beside the old password with nothing to show it.
    ASSERT_TRUE(LoginUserInfo::store(loginReply()));
    relaunch();
    EXPECT_FALSE(LoginCredentials::storedSignIn());
    EXPECT_FALSE(LoginCredentials::password());
    EXPECT_FALSE(keychain.read(service, kLoginUserpwdKey)) << "the first start that can change the keychain removes it";

    // The keychain takes no password: held for the run, never at a later start.
    keychain.store(service, kLoginUserpwdKey, "old-pass1");
    // The old password was put back straight through the keychain, and is now marked as belonging
    // to an earlier session.
    LoginCredentials::markPasswordStale();
    ASSERT_TRUE(LoginUserInfo::store(loginReply()));
    // The refusal covers removal as well as storing, so the old password stays in the keychain and
    // the mark alone keeps it from being used.
    keychain.setFailWritesForTesting(true);
    EXPECT_FALSE(LoginCredentials::setPassword("new-pass2"));
    EXPECT_EQ(LoginCredentials::password(), "new-pass2");
    relaunch();
    EXPECT_FALSE(LoginCredentials::storedSignIn());
    EXPECT_FALSE(LoginCredentials::password());
    // A second start under the same conditions: the mark must not be used up by the first one that
    // read it while the old password is still there.
    relaunch();
    EXPECT_FALSE(LoginCredentials::storedSignIn()) << "asked at every start while the keychain cannot change";
    EXPECT_EQ(keychain.read(service, kLoginUserpwdKey), "old-pass1");
    keychain.setFailWritesForTesting(false);
    // The first start with a working keychain finishes the job by removing the old password, and
    // still resumes nothing, because no valid password is left.
    relaunch();
    EXPECT_FALSE(LoginCredentials::storedSignIn());
    EXPECT_FALSE(keychain.read(service, kLoginUserpwdKey));

    // A sign-in whose password the keychain keeps is resumed, with that password.
    LoginCredentials::markPasswordStale();
    ASSERT_TRUE(LoginUserInfo::store(loginReply()));
    // Storing the password successfully ends the stale state, so the next start may pair it with
    // the record.
    ASSERT_TRUE(LoginCredentials::setPassword("new-pass2"));
    relaunch();
    EXPECT_TRUE(LoginCredentials::storedSignIn());
    EXPECT_EQ(LoginCredentials::password(), "new-pass2");
}

// Whatever stands at the stale mark's name is only looked at, and counts as the mark; a name that
// cannot be looked at (Documents shut) keeps the start signed out and the keychain as it is, for a
// start that can look.
TEST_F(ClientSessionTest, AnOddStaleMarkIsNeverWaitedOnAndKeepsTheStartSignedOut)
{
    auto& keychain = core::Keychain::standard();
    const auto service = AppConfig::current()->keychainService;
    ASSERT_NO_FATAL_FAILURE(storeSession("old-pass1"));
    auto mark = core::AppHome::documents() / kStalePasswordMarkKey;
    // Opening a named pipe for reading blocks until a writer comes, and none does here. The test
    // gets past the next start only if the mark is examined by its name and not opened.
    ASSERT_EQ(::mkfifo(mark.c_str(), 0600), 0);
    relaunch();
    EXPECT_FALSE(LoginCredentials::storedSignIn());
    EXPECT_FALSE(keychain.read(service, kLoginUserpwdKey));
    // Looks at the name itself without following a link, so a leftover of any kind would be
    // noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(mark))) << "the mark goes with the password";

    // The session record is still in place from the setup, so storing the password again makes a
    // complete session before it is marked stale.
    ASSERT_TRUE(LoginCredentials::setPassword("old-pass1"));
    LoginCredentials::markPasswordStale();
    relaunch();
    {
        // With mode 0000 nothing inside the folder can be looked up, so whether the mark exists is
        // unknown, which is not the same as absent.
        testing::FileModeHeld shut(core::AppHome::documents(), 0000);
        // Root is not held back by file modes, so under such a user the condition cannot be
        // produced and the test stops here.
        ASSERT_TRUE(shut.refuses(O_RDONLY)) << "this user looks past a folder's mode";
        EXPECT_FALSE(LoginCredentials::storedSignIn());
    }
    // The password might still be the right one, so not being able to look blocks the sign-in but
    // deletes nothing.
    EXPECT_EQ(keychain.read(service, kLoginUserpwdKey), "old-pass1") << "left for a start that can look at the mark";
}

TEST_F(ClientSessionTest, DeviceIdentifierIsTenDigitsWithoutNineAndStable)
{
    std::string id = DeviceIDManager::getSSID();
    ASSERT_EQ(id.size(), 10u);
    // The allowed set stops at 8, so a 9 anywhere in the identifier fails the check.
    EXPECT_EQ(id.find_first_not_of("012345678"), std::string::npos) << id;
    EXPECT_EQ(DeviceIDManager::getSSID(), id);
    EXPECT_TRUE(DeviceIDManager::isSSID());
    relaunch();
    EXPECT_EQ(DeviceIDManager::getSSID(), id);
}

TEST_F(ClientSessionTest, DeviceIdentifierDigitsCoverZeroToEight)
{
    std::set<char> seen;
    std::set<std::string> ids;
    for (int i = 0; i < 60; ++i) {
        // The deletion runs in every round and makes the next call draw a new identifier. In round
        // 0 nothing is stored yet, so its false result is accepted.
        ASSERT_TRUE(DeviceIDManager::deleteSSID() || i == 0);
        std::string id = DeviceIDManager::getSSID();
        ids.insert(id);
        seen.insert(id.begin(), id.end());
    }
    // 60 identifiers of ten digits give 600 draws, so a digit missing by chance is practically
    // impossible.
    EXPECT_EQ(seen, (std::set<char> { '0', '1', '2', '3', '4', '5', '6', '7', '8' }));
    // With nine possible digits in ten places there are about 3.5 billion identifiers. Repeats
    // among 60 are very unlikely, and the bound still tolerates a few.
    EXPECT_GT(ids.size(), 55u);
}

TEST_F(ClientSessionTest, IdentifierTheKeychainRefusedStaysForTheProcess)
{
    core::Keychain::standard().setFailWritesForTesting(true);
    std::string id = DeviceIDManager::getSSID();
    EXPECT_EQ(DeviceIDManager::getSSID(), id);
    // isSSID reports what the keychain holds, so it is false although an identifier is in use.
    EXPECT_FALSE(DeviceIDManager::isSSID());
    // Once the keychain works again the same identifier is kept.
    core::Keychain::standard().setFailWritesForTesting(false);
    // This read also stores the identifier held so far, as the next check and the new start show.
    // Drawing a new one would change the device's identity in mid-run.
    EXPECT_EQ(DeviceIDManager::getSSID(), id);
    EXPECT_TRUE(DeviceIDManager::isSSID());
    relaunch();
    EXPECT_EQ(DeviceIDManager::getSSID(), id);
}

TEST_F(ClientSessionTest, SavedIdentifierReplacesTheStoredOne)
{
    // Draws and stores an identifier first, so that the save below has something to replace.
    DeviceIDManager::getSSID();
    ASSERT_TRUE(DeviceIDManager::saveSSID("0123456780"));
    EXPECT_EQ(DeviceIDManager::getSSID(), "0123456780");
    EXPECT_TRUE(DeviceIDManager::deleteSSID());
    EXPECT_FALSE(DeviceIDManager::isSSID());
    // Deleting reports whether there was something to delete, so the second call gives false.
    EXPECT_FALSE(DeviceIDManager::deleteSSID());
    // The next request draws a new identifier instead of bringing back the deleted one.
    EXPECT_NE(DeviceIDManager::getSSID(), "0123456780");
}

TEST_F(ClientSessionTest, EachHomeHasItsOwnIdentifier)
{
    std::string first = DeviceIDManager::getSSID();
    testing::TempDir other;
    core::AppHome::set(other.path());
    // With the keychain refusing, the second home's identifier can live only in memory, the place
    // where one home's value could be mistaken for another's.
    core::Keychain::standard().setFailWritesForTesting(true);
    std::string second = DeviceIDManager::getSSID();
    core::Keychain::standard().setFailWritesForTesting(false);
    relaunch();
    // After the new start the first home's stored identifier is back, untouched by the one made
    // for the other home.
    EXPECT_EQ(DeviceIDManager::getSSID(), first);
    EXPECT_NE(second, first);
}

TEST_F(ClientSessionTest, HeadlineDayStamp)
{
    EXPECT_FALSE(HeadlineDayStamp::time());
    ASSERT_TRUE(HeadlineDayStamp::setTime("2026-03-02"));
    // Reads the stamp through CacheUtil to fix its stored form, a dictionary with the single key
    // time, which stamps already on disk depend on.
    EXPECT_EQ(CacheUtil::ReadDicWithKey("kestro_today_top"), (core::Value { { "time", "2026-03-02" } }));
    EXPECT_EQ(HeadlineDayStamp::time(), "2026-03-02");
}

} // namespace
} // namespace kestro
