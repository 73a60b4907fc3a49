// Reading and looking at a file someone else may have put in place: whatever stands at its name (a
// pipe nobody writes into, a device, a folder, a link round in a loop, a file too large or shut), the
// read gives nothing at once with the reason in words, and never throws nor waits.

#include "TestSupport.h"

#include "Platform/Core/Files.h"
#include "Platform/Core/PrivateFiles.h"
#include "support/FileModeHeld.h"

#include <gmock/gmock.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <optional>
#include <string>

namespace kestro::testing {
namespace {

namespace fs = core::fs;
namespace files = core::files;

enum class AtTheName { Nothing, File, LinkToAFile, Pipe, Device, Socket, Folder, LinkLoop, LinkToNothing, TooLarge, Shut };

struct ReadCase {
    const char* name;
    AtTheName what;
    files::Entry entry;
    // What the read gives, or why it gives nothing.
    std::optional<std::string> bytes;
    const char* why;
};

const ReadCase kReadCases[] = {
    { "Nothing", AtTheName::Nothing, files::Entry::Missing, std::nullopt, "No such file or directory" },
    { "AFile", AtTheName::File, files::Entry::File, "{}", "" },
    { "ALinkToAFile", AtTheName::LinkToAFile, files::Entry::File, "{}", "" },
    { "APipe", AtTheName::Pipe, files::Entry::Other, std::nullopt, "it is a pipe, not a file" },
    { "ADevice", AtTheName::Device, files::Entry::Other, std::nullopt, "it is a device, not a file" },
    { "ASocket", AtTheName::Socket, files::Entry::Other, std::nullopt, "it is a socket, not a file" },
    { "AFolder", AtTheName::Folder, files::Entry::Folder, std::nullopt, "it is a folder, not a file" },
    { "ALinkLoop", AtTheName::LinkLoop, files::Entry::Unknown, std::nullopt, "Too many levels of symbolic links" },
    { "ALinkToNothing", AtTheName::LinkToNothing, files::Entry::Missing, std::nullopt, "No such file or directory" },
    { "AFileTooLarge", AtTheName::TooLarge, files::Entry::File, std::nullopt, "it holds over 1 KB" },
    { "AShutFile", AtTheName::Shut, files::Entry::File, std::nullopt, "Permission denied" },
};

void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.name;
}

class OddFileReadTest : public ::testing::TestWithParam<ReadCase> { };

TEST_P(OddFileReadTest, TheReadGivesTheFileOrNothingAtOnceWithTheReason)
{
    const auto& c = GetParam();
    TempDir dir;
    auto path = dir.path() / "record.json";
    std::optional<FileModeHeld> shut;
    switch (c.what) {
    case AtTheName::Nothing:
        break;
    case AtTheName::File:
        std::ofstream(path) << "{}";
        break;
    case AtTheName::LinkToAFile:
        std::ofstream(dir.path() / "elsewhere.json") << "{}";
        fs::create_symlink(dir.path() / "elsewhere.json", path);
        break;
    case AtTheName::Pipe:
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        break;
    case AtTheName::Device:
        // A device that never ends: read, it would fill the memory.
        fs::create_symlink("/dev/zero", path);
        break;
    case AtTheName::Socket: {
        int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        ASSERT_LT(path.string().size(), sizeof address.sun_path);
        std::strcpy(address.sun_path, path.c_str());
        ASSERT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(socket);
        break;
    }
    case AtTheName::Folder:
        fs::create_directory(path);
        break;
    case AtTheName::LinkLoop:
        fs::create_symlink(path.filename(), path);
        break;
    case AtTheName::LinkToNothing:
        fs::create_symlink(dir.path() / "gone.json", path);
        break;
    case AtTheName::TooLarge:
        std::ofstream(path) << std::string(1025, ' ');
        break;
    case AtTheName::Shut:
        std::ofstream(path) << "{}";
        shut.emplace(path, 0000);
        if (!shut->refuses(O_RDONLY))
            GTEST_SKIP() << "this user reads past a file's mode";
        break;
    }

    std::string why;
    auto read = std::async(std::launch::async, [&] { return files::read(path, 1024, &why); });
    if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Lets the waiting read go (it sees a writer come and go) before the test fails.
        ::close(::open(path.c_str(), O_RDWR | O_NONBLOCK));
        read.wait();
        FAIL() << "the read waited on what stands at the name";
    }
    EXPECT_EQ(read.get(), c.bytes);
    if (!c.bytes) {
        EXPECT_EQ(why, c.why);
    }
    std::string entryWhy;
    EXPECT_EQ(files::entryAt(path, &entryWhy), c.entry);
    if (c.entry == files::Entry::Other || c.entry == files::Entry::Unknown || c.entry == files::Entry::Folder) {
        EXPECT_EQ(entryWhy, c.why);
    }
}

INSTANTIATE_TEST_SUITE_P(AtTheName, OddFileReadTest, ::testing::ValuesIn(kReadCases), [](const auto& info) { return std::string(info.param.name); });

// Beside an SQLite database only files of its own may stand at the names of its journal, log and
// shared memory; the database itself is made or tightened only when it is a file of its own.
TEST(OddDatabaseFiles, OnlyFilesOfTheirOwnStandBesideADatabase)
{
    TempDir dir;
    auto db = dir.path() / "store.sqlite";
    EXPECT_TRUE(files::databaseSideFilesAreFiles(db));
    EXPECT_TRUE(files::preparePrivateDatabase(db));
    std::ofstream(dir.path() / "store.sqlite-journal") << "left by a crash";
    EXPECT_TRUE(files::databaseSideFilesAreFiles(db)) << "a journal left by a crash is SQLite's to roll back";

    auto wal = dir.path() / "store.sqlite-wal";
    for (int odd = 0; odd < 3; ++odd) {
        SCOPED_TRACE(odd);
        fs::remove_all(wal);
        if (odd == 0)
            ASSERT_EQ(::mkfifo(wal.c_str(), 0600), 0);
        else if (odd == 1)
            fs::create_symlink(dir.path() / "store.sqlite-journal", wal);
        else
            fs::create_directory(wal);
        std::string why;
        EXPECT_FALSE(files::databaseSideFilesAreFiles(db, &why));
        EXPECT_THAT(why, ::testing::StartsWith(wal.string() + ": it is a "));
        EXPECT_FALSE(files::preparePrivateDatabase(db));
    }
    fs::remove_all(wal);

    auto linked = dir.path() / "linked.sqlite";
    fs::create_symlink(db, linked);
    std::string why;
    EXPECT_FALSE(files::preparePrivateDatabase(linked, &why));
    EXPECT_EQ(why, "it is a link, not a file");
}

// A note written in place goes only into a file of its own: a pipe at its name is not waited on, a
// link is not followed, and both are left as they were.
TEST(OddDatabaseFiles, ANoteIsWrittenInPlaceOnlyIntoAFileOfItsOwn)
{
    TempDir dir;
    auto note = dir.path() / "note";
    EXPECT_TRUE(files::writePrivateFileInPlace(note, "one two"));
    EXPECT_TRUE(files::writePrivateFileInPlace(note, "three"));
    EXPECT_EQ(files::read(note), "three");
    struct stat st {};
    ASSERT_EQ(::stat(note.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    auto pipe = dir.path() / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    auto write = std::async(std::launch::async, [&] { return files::writePrivateFileInPlace(pipe, "x"); });
    if (write.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ::close(::open(pipe.c_str(), O_RDONLY | O_NONBLOCK));
        write.wait();
        FAIL() << "the write waited on a pipe";
    }
    EXPECT_FALSE(write.get());

    auto link = dir.path() / "link";
    fs::create_symlink(note, link);
    EXPECT_FALSE(files::writePrivateFileInPlace(link, "through"));
    EXPECT_EQ(files::read(note), "three");
}

} // namespace
} // namespace kestro::testing
