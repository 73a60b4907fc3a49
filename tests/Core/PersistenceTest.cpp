#include "TestSupport.h"

#include "Platform/Core/Files.h"
#include "Platform/Core/KeyedArchive.h"
#include "Platform/Core/Keychain.h"
#include "Platform/Core/UserDefaults.h"

#include <sys/stat.h>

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
