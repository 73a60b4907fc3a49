#include "TestSupport.h"

#include "Platform/Core/Files.h"
#include "Platform/Core/PrivateFiles.h"
#include "Platform/Core/KeyedArchive.h"
#include "Platform/Core/Keychain.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Core/UserDefaults.h"
#include "support/FileModeHeld.h"

#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace core;
using kestro::testing::KestroTest;

namespace {
unsigned permissions(const fs::path& p)
{
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}
}

class PersistenceTest : public KestroTest {};

TEST_F(PersistenceTest, UserDefaultsSurviveARelaunch)
{
    auto& d = UserDefaults::standard();
    d.setString("20150101", "login_username");
    d.setInteger(12, "unread");
    d.setString("1", "setOpenHelper");
    d.setObject(Value { { "pk", "3" } }, "company");
    relaunch();
    EXPECT_EQ(d.stringForKey("login_username"), "20150101");
    EXPECT_EQ(d.integerForKey("unread"), 12);
    EXPECT_TRUE(d.boolForKey("setOpenHelper"));
    EXPECT_EQ(textAt(*d.objectForKey("company"), "pk"), "3");
    d.removeObjectForKey("login_username");
    relaunch();
    EXPECT_FALSE(d.stringForKey("login_username").has_value());
    EXPECT_FALSE(d.boolForKey("missing"));
}

// The defaults' file cannot be written (a folder stands at its place): a change is seen in this
// process at once, while what the file holds, and the next start would read, stays what was written
// last, until a write goes through.
TEST_F(PersistenceTest, WhatTheFileHoldsStaysTheLastWrittenWhileAWriteFails)
{
    auto& d = UserDefaults::standard();
    auto file = AppHome::preferences() / "kestro.defaults.json";
    d.setInteger(2, "count");
    ASSERT_TRUE(d.synchronize());
    EXPECT_EQ(d.storedObjectForKey("count"), Value(2));

    fs::remove(file);
    ASSERT_TRUE(fs::create_directory(file));
    d.setInteger(1, "count");
    d.setString("x", "other");
    EXPECT_EQ(d.integerForKey("count"), 1);
    EXPECT_EQ(d.storedObjectForKey("count"), Value(2)) << "waiting for its write";
    EXPECT_FALSE(d.synchronize());
    EXPECT_EQ(d.storedObjectForKey("count"), Value(2));
    EXPECT_FALSE(d.storedObjectForKey("other"));

    fs::remove(file);
    d.removeObjectForKey("count");
    EXPECT_TRUE(d.synchronize());
    EXPECT_FALSE(d.storedObjectForKey("count"));
    EXPECT_EQ(d.storedObjectForKey("other"), Value("x"));
    relaunch();
    EXPECT_FALSE(d.hasKey("count"));
    EXPECT_EQ(d.storedObjectForKey("other"), Value("x"));
}

// A record of the app (the defaults' file, the keychain) shut to it one way while this lives: its
// folder shut, a folder at its place, or the file itself shut in a folder that can be written. Then
// the file is back as it was written.
enum class Shut { Folder, AFolderInItsPlace, File };
const std::pair<Shut, const char*> kShutWays[] = { { Shut::Folder, "folder shut" }, { Shut::AFolderInItsPlace, "a folder at its place" },
    { Shut::File, "file shut" } };
class RecordShut {
public:
    RecordShut(const fs::path& file, Shut way) : m_file(file), m_way(way), m_asWritten(files::read(file).value_or(""))
    {
        if (way == Shut::Folder) {
            m_held.emplace(file.parent_path(), 0000);
        } else if (way == Shut::AFolderInItsPlace) {
            fs::remove(file);
            fs::create_directories(file / "inside");
        } else {
            m_held.emplace(file, 0000);
        }
    }
    ~RecordShut()
    {
        m_held.reset();
        if (m_way == Shut::AFolderInItsPlace) {
            fs::remove_all(m_file);
            files::writeAtomically(m_file, m_asWritten, files::Mode::Secret);
        }
    }

private:
    fs::path m_file;
    Shut m_way;
    std::string m_asWritten;
    std::optional<kestro::testing::FileModeHeld> m_held;
};

// The defaults' file is there at a start but cannot be read: its folder shut, a folder at its place,
// the file shut in a folder that can be written. The run starts without what it holds, says that it
// does not know what the file holds, and never writes over it: its own changes live for the run
// alone, and a start that can read the file again finds every value in it as it was.
TEST_F(PersistenceTest, AFileThatCannotBeReadIsLeftAsItWasForTheStartThatCan)
{
    auto& d = UserDefaults::standard();
    auto file = AppHome::preferences() / "kestro.defaults.json";
    for (auto [way, name] : kShutWays) {
        SCOPED_TRACE(name);
        d.setString("20150101", "login_username");
        d.setInteger(1, "count");
        d.removeObjectForKey("version");
        ASSERT_TRUE(d.synchronize());
        auto asWritten = files::read(file);
        ASSERT_TRUE(asWritten);
        {
            RecordShut shut(file, way);
            ASSERT_FALSE(files::read(file));
            relaunch();
            EXPECT_FALSE(d.storedKnown());
            EXPECT_FALSE(d.hasKey("login_username"));
            EXPECT_FALSE(d.storedObjectForKey("count"));
            d.setString("2.0", "version");
            EXPECT_EQ(d.stringForKey("version"), "2.0");
            core::RunLoop::main().runUntilIdle();
            EXPECT_FALSE(d.synchronize());
            // The process ends; a new one starts without what it could not write.
            relaunch();
            EXPECT_TRUE(d.synchronize());
        }
        EXPECT_EQ(files::read(file), asWritten);
        relaunch();
        EXPECT_TRUE(d.storedKnown());
        EXPECT_EQ(d.stringForKey("login_username"), "20150101");
        EXPECT_EQ(d.storedObjectForKey("count"), Value(1));
        EXPECT_FALSE(d.hasKey("version"));
    }
}

TEST_F(PersistenceTest, StringForKeyAnswersTextAndNumbersOnly)
{
    auto& d = UserDefaults::standard();
    d.setInteger(5, "n");
    d.setObject(Value::array({ 1 }), "list");
    EXPECT_EQ(d.stringForKey("n"), "5");
    EXPECT_FALSE(d.stringForKey("list").has_value());
    d.setString("0", "flag");
    EXPECT_FALSE(d.boolForKey("flag"));
}

TEST_F(PersistenceTest, ANewHomeStartsEmpty)
{
    UserDefaults::standard().setString("x", "k");
    kestro::testing::TempDir other;
    AppHome::set(other.path());
    EXPECT_FALSE(UserDefaults::standard().hasKey("k"));
    AppHome::set(m_home->path());
    EXPECT_TRUE(UserDefaults::standard().hasKey("k"));
}

TEST_F(PersistenceTest, ArchivesKeepTheKindOfEveryValueAndAreOwnerOnly)
{
    Value v = Value::parse(R"({"int":1,"double":1.0,"frac":2.5,"bool":false,"text":"1","null":null,"list":[1,"a"]})");
    auto path = AppHome::documents() / "login_userinfo";
    ASSERT_TRUE(KeyedArchiver::archiveRootObject(v, path));
    relaunch();
    auto back = KeyedUnarchiver::unarchiveObjectWithFile(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, v);
    EXPECT_TRUE((*back)["int"].is_number_integer());
    EXPECT_TRUE((*back)["double"].is_number_float());
    EXPECT_TRUE((*back)["bool"].is_boolean());
    EXPECT_TRUE((*back)["text"].is_string());
    EXPECT_EQ(permissions(path), 0600u);
}

TEST_F(PersistenceTest, UndecodableArchiveReadsAsNothing)
{
    auto path = AppHome::documents() / "broken";
    files::writeAtomically(path, "not an archive");
    EXPECT_FALSE(KeyedUnarchiver::unarchiveObjectWithFile(path).has_value());
    files::writeAtomically(path, R"({"root":1})");
    EXPECT_FALSE(KeyedUnarchiver::unarchiveObjectWithFile(path).has_value());
    EXPECT_FALSE(KeyedUnarchiver::unarchiveObjectWithFile(AppHome::documents() / "missing").has_value());
}

TEST_F(PersistenceTest, InterruptedWriteLeavesTheOldFileIntact)
{
    auto path = AppHome::documents() / "record";
    ASSERT_TRUE(files::writeAtomically(path, "old"));
    // A crash after writing the temporary file but before the rename leaves only a stray temp file.
    files::writeAtomically(path.string() + ".tmp.99999.0", "half-written new cont");
    EXPECT_EQ(files::read(path), "old");
    // A write into a folder that cannot take it fails and keeps the old file.
    auto dir = AppHome::documents() / "locked";
    fs::create_directories(dir);
    ASSERT_TRUE(files::writeAtomically(dir / "f", "old"));
    ::chmod(dir.c_str(), 0500);
    bool wrote = files::writeAtomically(dir / "f", "new");
    ::chmod(dir.c_str(), 0700);
    if (::geteuid() != 0) { // root ignores the folder's permissions
        EXPECT_FALSE(wrote);
    }
    EXPECT_EQ(files::read(dir / "f"), wrote ? "new" : "old");
}

TEST_F(PersistenceTest, KeychainItemsSurviveARelaunchInAnOwnerOnlyFile)
{
    auto& k = Keychain::standard();
    ASSERT_TRUE(k.store("kestro.device", "uuid", "0123456781"));
    ASSERT_TRUE(k.store("kestro.device", "uuid", "1111111111"));
    ASSERT_TRUE(k.store("kestro.login", "20150101", std::string("p\0w", 3)));
    relaunch();
    EXPECT_EQ(k.read("kestro.device", "uuid"), "1111111111");
    EXPECT_EQ(k.read("kestro.login", "20150101"), std::string("p\0w", 3));
    EXPECT_FALSE(k.read("kestro.device", "other").has_value());
    EXPECT_EQ(permissions(AppHome::library() / "Keychains" / "keychain.json"), 0600u);
    EXPECT_TRUE(k.remove("kestro.device", "uuid"));
    EXPECT_FALSE(k.remove("kestro.device", "uuid"));
    EXPECT_FALSE(k.read("kestro.device", "uuid").has_value());
}

TEST_F(PersistenceTest, KeychainWriteFailureKeepsTheStoredItem)
{
    auto& k = Keychain::standard();
    ASSERT_TRUE(k.store("s", "a", "kept"));
    k.setFailWritesForTesting(true);
    EXPECT_FALSE(k.store("s", "a", "new"));
    EXPECT_FALSE(k.remove("s", "a"));
    k.setFailWritesForTesting(false);
    EXPECT_EQ(k.read("s", "a"), "kept");
}

// A keychain that one start cannot read (its folder or file shut, a folder in its place) is not
// written over by that start: the next start that can read it finds the phone's identity as it was.
// The start says it does not know what the file holds, that it cannot change it, and why, naming it.
TEST_F(PersistenceTest, AKeychainThatCannotBeReadIsLeftAsItWasForTheStartThatCan)
{
    auto& k = Keychain::standard();
    auto file = AppHome::library() / "Keychains" / "keychain.json";
    ASSERT_EQ(Keychain::file(), file);
    const std::pair<Shut, const char*> reasons[] = { { Shut::Folder, "(Permission denied)" },
        { Shut::AFolderInItsPlace, "(Is a directory)" }, { Shut::File, "(Permission denied)" } };
    for (auto [way, reason] : reasons) {
        SCOPED_TRACE(reason);
        ASSERT_TRUE(k.store("kestro.device", "uuid", "0123456781"));
        auto asWritten = files::read(file);
        ASSERT_TRUE(asWritten);
        {
            RecordShut shut(file, way);
            ASSERT_FALSE(files::read(file));
            relaunch();
            EXPECT_FALSE(k.storedKnown());
            EXPECT_FALSE(k.writable());
            EXPECT_FALSE(k.read("kestro.device", "uuid"));
            EXPECT_FALSE(k.store("kestro.device", "uuid", "9999999999"));
            EXPECT_EQ(k.lastProblem(), "the keychain " + file.string() + " cannot be read " + reason);
            EXPECT_FALSE(k.store("kestro.login", "20150101", "pw"));
            EXPECT_FALSE(k.remove("kestro.device", "uuid"));
            relaunch();
        }
        EXPECT_EQ(files::read(file), asWritten);
        relaunch();
        EXPECT_TRUE(k.storedKnown());
        EXPECT_TRUE(k.writable());
        EXPECT_EQ(k.read("kestro.device", "uuid"), "0123456781");
        EXPECT_TRUE(k.store("kestro.login", "20150101", "pw"));
        EXPECT_EQ(k.lastProblem(), "");
        EXPECT_TRUE(k.remove("kestro.login", "20150101"));
    }
}

// A keychain read at the start whose folder takes no new file (read-only): what it holds is known,
// a change is refused and says why, and the file keeps every item.
TEST_F(PersistenceTest, AKeychainThatCanBeReadButNotWrittenSaysSoAndKeepsItsItems)
{
    auto& k = Keychain::standard();
    auto file = Keychain::file();
    ASSERT_TRUE(k.store("kestro.login", "login_userpwd", "abc123"));
    auto asWritten = files::read(file);
    {
        kestro::testing::FileModeHeld readOnly(file.parent_path(), 0500);
        relaunch();
        EXPECT_TRUE(k.storedKnown());
        EXPECT_FALSE(k.writable());
        EXPECT_EQ(k.read("kestro.login", "login_userpwd"), "abc123");
        EXPECT_FALSE(k.remove("kestro.login", "login_userpwd"));
        EXPECT_EQ(k.lastProblem(), "the keychain " + file.string() + " cannot be written (its folder takes no new file)");
        EXPECT_FALSE(k.store("kestro.login", "login_userpwd", "xyz789"));
        EXPECT_EQ(k.read("kestro.login", "login_userpwd"), "abc123");
    }
    EXPECT_EQ(files::read(file), asWritten);
    relaunch();
    EXPECT_TRUE(k.writable());
}

TEST_F(PersistenceTest, FilesNestedTooDeeplyReadAsDamaged)
{
    // A crafted file would take every start down if anything walked it level by level.
    std::string deep = std::string(100000, '[') + std::string(100000, ']');
    auto archive = AppHome::documents() / "login_userinfo";
    files::writeAtomically(archive, R"({"$archiver":"kestro.keyed-archive","$version":1,"root":)" + deep + "}");
    EXPECT_FALSE(KeyedUnarchiver::unarchiveObjectWithFile(archive).has_value());

    files::writeAtomically(AppHome::preferences() / "kestro.defaults.json", R"({"k":)" + deep + "}");
    files::writeAtomically(AppHome::library() / "Keychains" / "keychain.json", R"({"k":)" + deep + "}");
    relaunch();
    EXPECT_FALSE(UserDefaults::standard().hasKey("k"));
    EXPECT_EQ(UserDefaults::standard().dictionaryRepresentation(), Value::object());
    EXPECT_FALSE(Keychain::standard().read("s", "a").has_value());
    // The next change replaces the damaged file with a readable one.
    UserDefaults::standard().setString("v", "k2");
    ASSERT_TRUE(UserDefaults::standard().synchronize());
    relaunch();
    EXPECT_EQ(UserDefaults::standard().stringForKey("k2"), "v");
}

TEST_F(PersistenceTest, RecordsOverTheLimitReadAsDamagedAndAreReplacedByTheNextWrite)
{
    // Well-formed files, one just under the limit and one just over: a home file of hundreds of
    // megabytes would make every start wait for it.
    auto withText = [](size_t bytes) {
        std::string head = R"({"k":")", tail = "\"}";
        return head + std::string(bytes - head.size() - tail.size(), 'x') + tail;
    };
    auto archived = [](size_t bytes) {
        std::string head = R"({"$archiver":"kestro.keyed-archive","$version":1,"root":")", tail = "\"}";
        return head + std::string(bytes - head.size() - tail.size(), 'x') + tail;
    };
    auto keychainItem = [](size_t bytes) {
        std::string head = R"({"1:s/a":{"service":"s","account":"a","data":")", tail = "\"}}";
        size_t data = (bytes - head.size() - tail.size()) / 4 * 4;
        return head + std::string(data, 'A') + tail + std::string(bytes - head.size() - tail.size() - data, ' ');
    };
    auto archive = AppHome::documents() / "login_userinfo";
    for (size_t bytes : { files::kLargestRecord, files::kLargestRecord + 1 }) {
        bool kept = bytes <= files::kLargestRecord;
        ASSERT_TRUE(files::writeAtomically(archive, archived(bytes)));
        ASSERT_TRUE(files::writeAtomically(AppHome::preferences() / "kestro.defaults.json", withText(bytes)));
        ASSERT_TRUE(files::writeAtomically(AppHome::library() / "Keychains" / "keychain.json", keychainItem(bytes)));
        relaunch();
        EXPECT_EQ(KeyedUnarchiver::unarchiveObjectWithFile(archive).has_value(), kept) << bytes;
        EXPECT_EQ(UserDefaults::standard().hasKey("k"), kept) << bytes;
        EXPECT_EQ(Keychain::standard().read("s", "a").has_value(), kept) << bytes;
        EXPECT_EQ(files::read(archive, files::kLargestRecord).has_value(), kept) << bytes;
    }
    // The next change replaces the oversized file with a readable one.
    UserDefaults::standard().setString("v", "k2");
    ASSERT_TRUE(UserDefaults::standard().synchronize());
    relaunch();
    EXPECT_EQ(UserDefaults::standard().stringForKey("k2"), "v");
    ASSERT_TRUE(Keychain::standard().store("s2", "a", "pw"));
    relaunch();
    EXPECT_EQ(Keychain::standard().read("s2", "a"), "pw");
}

TEST_F(PersistenceTest, TheHomeAndEverythingInItAreTheOwnersOnly)
{
    // A home made by an older version, open to everyone, is closed at the next start.
    ::chmod(m_home->path().c_str(), 0755);
    relaunch();
    EXPECT_EQ(permissions(m_home->path()), 0700u);
    UserDefaults::standard().setString("20150101", "login_username");
    ASSERT_TRUE(UserDefaults::standard().synchronize());
    ASSERT_TRUE(Keychain::standard().store("kestro.login", "20150101", "pw"));
    ASSERT_TRUE(files::writeAtomically(AppHome::caches() / "Pictures" / "a.png", "png"));
    struct Case { fs::path path; unsigned mode; };
    const Case cases[] = {
        { AppHome::preferences() / "kestro.defaults.json", 0600 },
        { AppHome::library() / "Keychains" / "keychain.json", 0600 },
        { AppHome::library() / "Keychains", 0700 },
        { AppHome::caches() / "Pictures", 0700 },
        { AppHome::caches() / "Pictures" / "a.png", 0600 },
        { AppHome::documents(), 0700 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(permissions(c.path), c.mode) << c.path;

    // A database file made by a library is created owner-only, and an old one is closed.
    auto db = AppHome::documents() / "old.sqlite";
    files::writeAtomically(db, "");
    ::chmod(db.c_str(), 0644);
    ASSERT_TRUE(files::preparePrivateDatabase(db));
    EXPECT_EQ(permissions(db), 0600u);
    ASSERT_TRUE(files::preparePrivateDatabase(AppHome::documents() / "new.sqlite"));
    EXPECT_EQ(permissions(AppHome::documents() / "new.sqlite"), 0600u);
    EXPECT_FALSE(files::preparePrivateDatabase(AppHome::documents())) << "a folder is no database file";

    // Folders and files a library makes by itself (a video writer, a recorder) are owner-only too.
    std::error_code ec;
    fs::create_directories(AppHome::documents() / "videos" / "clips", ec);
    ::close(::open((AppHome::documents() / "videos" / "a.mp4").c_str(), O_WRONLY | O_CREAT, 0666));
    EXPECT_EQ(permissions(AppHome::documents() / "videos"), 0700u);
    EXPECT_EQ(permissions(AppHome::documents() / "videos" / "clips"), 0700u);
    EXPECT_EQ(permissions(AppHome::documents() / "videos" / "a.mp4"), 0600u);
}

TEST_F(PersistenceTest, ABurstOfDefaultsChangesIsWrittenOnce)
{
    auto file = AppHome::preferences() / "kestro.defaults.json";
    auto& d = UserDefaults::standard();
    d.setString("1.0", "version");
    d.setString("0", "first");
    d.setInteger(3, "unread");
    // Readers see the changes at once; the file follows at the loop's next turn, in one write.
    EXPECT_EQ(d.stringForKey("first"), "0");
    EXPECT_FALSE(files::exists(file));
    core::RunLoop::main().runUntilIdle();
    auto stored = parseJson(files::read(file).value_or(""));
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, (Value { { "version", "1.0" }, { "first", "0" }, { "unread", 3 } }));

    // synchronize() writes at once, and a change made just before a relaunch is not lost.
    d.setString("2.0", "version");
    ASSERT_TRUE(d.synchronize());
    EXPECT_EQ(textAt(*parseJson(*files::read(file)), "version"), "2.0");
    d.setString("3.0", "version");
    relaunch();
    EXPECT_EQ(d.stringForKey("version"), "3.0");
}

TEST_F(PersistenceTest, LeftoversOfKilledWritesAreRemovedAtStart)
{
    // A process id that is surely gone: a child that has exited and been reaped.
    pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    std::string dead = std::to_string(child);
    std::string alive = std::to_string(::getpid());
    struct Case { fs::path path; bool kept; };
    const Case cases[] = {
        { AppHome::documents() / ("login_userinfo.tmp." + dead + ".0"), false },
        { AppHome::preferences() / ("kestro.defaults.json.tmp." + dead + ".12"), false },
        { AppHome::documents() / ("record.tmp." + alive + ".3"), true }, // still being written
        { AppHome::documents() / "notes.tmp.txt", true },
        { AppHome::documents() / ("x.tmp." + dead), true },
        { AppHome::documents() / "login_userinfo", true },
    };
    for (const auto& c : cases)
        ASSERT_TRUE(files::writeAtomically(c.path, "bytes"));
    relaunch();
    for (const auto& c : cases)
        EXPECT_EQ(files::exists(c.path), c.kept) << c.path;
}

// Where the app home is when the command line does not say: one answer for every caller, always an
// absolute folder, whatever of the environment is set.
TEST(AppHomeResolve, FollowsTheFlagThenKestroHomeThenXdgThenTheUsersHome)
{
    const char* names[] = { "KESTRO_HOME", "XDG_DATA_HOME", "HOME" };
    std::map<std::string, std::optional<std::string>> saved;
    for (const char* name : names)
        saved[name] = std::getenv(name) ? std::optional<std::string>(std::getenv(name)) : std::nullopt;
    const passwd* entry = ::getpwuid(::getuid());
    ASSERT_TRUE(entry && entry->pw_dir && *entry->pw_dir);
    const fs::path userHome = fs::absolute(entry->pw_dir);
    const fs::path cwd = fs::current_path();
    struct Case {
        const char* what;
        std::optional<std::string> flag, kestroHome, xdg, home;
        fs::path expected;
    };
    const Case cases[] = {
        { "the flag, relative", "here", "/k", "/x", "/h", cwd / "here" },
        { "KESTRO_HOME, relative", std::nullopt, "k", "/x", "/h", cwd / "k" },
        { "XDG_DATA_HOME", std::nullopt, std::nullopt, "/x", "/h", "/x/kestro" },
        { "a relative XDG_DATA_HOME is none", std::nullopt, std::nullopt, "x", "/h", "/h/.local/share/kestro" },
        { "HOME", std::nullopt, "", "", "/h", "/h/.local/share/kestro" },
        { "HOME unset: the user's home", std::nullopt, std::nullopt, std::nullopt, std::nullopt, userHome / ".local/share/kestro" },
        { "HOME empty: the user's home", std::nullopt, std::nullopt, std::nullopt, "", userHome / ".local/share/kestro" },
    };
    for (const auto& c : cases) {
        const std::optional<std::string> values[] = { c.kestroHome, c.xdg, c.home };
        for (size_t i = 0; i < std::size(names); ++i) {
            if (values[i])
                ::setenv(names[i], values[i]->c_str(), 1);
            else
                ::unsetenv(names[i]);
        }
        EXPECT_EQ(AppHome::resolve(c.flag), c.expected) << c.what;
    }
    for (const char* name : names) {
        if (saved[name])
            ::setenv(name, saved[name]->c_str(), 1);
        else
            ::unsetenv(name);
    }
}
