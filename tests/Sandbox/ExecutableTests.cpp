// The kestro-sandbox program: options, the addresses it prints, a clock that runs from --clock.

#include "SandboxFixture.h"
#include "ProgramRun.h"

#include "Platform/Core/Files.h"
#include "Sandbox/relay/AssistantAccount.h"
#include "Platform/Services/IM/Types.h"
#include "Platform/Services/IM/Wire.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <string_view>
#include <thread>
#include <set>
#include <mutex>
#include <atomic>

namespace kestro::testing {
namespace {

struct Child {
    pid_t pid = -1;
    FILE* out = nullptr;
    ~Child()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            int status = 0;
            waitpid(pid, &status, 0);
        }
        if (out)
            fclose(out);
    }
};

// Starts the program with `args`, its standard output readable line by line; with `withErrors` its
// standard error goes there too, and it runs without $KESTRO_LOG (as a developer starts it).
bool spawn(Child& child, std::vector<std::string> args, bool withErrors = false)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    // Made before the fork: after it only system calls are safe.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e)
        if (!withErrors || std::string_view(*e).rfind("KESTRO_LOG=", 0) != 0)
            envp.push_back(*e);
    envp.push_back(nullptr);
    child.pid = fork();
    if (child.pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        if (withErrors)
            dup2(fds[1], STDERR_FILENO);
        close(fds[0]);
        close(fds[1]);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(fds[1]);
    child.out = fdopen(fds[0], "r");
    return child.pid > 0;
}

// All the program writes until it ends, and how it ended (its wait status); nothing of its output may
// have been read before. A program that should end at once and is still running `seconds` after the
// call (a start that serves on instead of stopping) is ended outright, and what is returned says so:
// the test fails on its status, by its name, instead of holding its ctest entry until that gives up.
std::string outputToTheEnd(Child& child, int& status, int seconds = 60)
{
    auto run = finishWithin(child.pid, fileno(child.out), seconds);
    child.pid = -1;
    status = run.waitStatus;
    if (run.timedOut)
        run.output += "\n[still running " + std::to_string(seconds) + " s after it was started: killed]\n";
    return run.output;
}

std::string programPath()
{
    return (buildDir() / "Sandbox" / "kestro-sandbox").string();
}

std::string lineStartingWith(FILE* out, const std::string& prefix)
{
    char buf[512];
    while (fgets(buf, sizeof buf, out)) {
        std::string line = buf;
        if (line.rfind(prefix, 0) == 0) {
            auto value = line.substr(prefix.size());
            value.erase(0, value.find_first_not_of(' '));
            value.erase(value.find_last_not_of("\r\n ") + 1);
            return value;
        }
    }
    return {};
}

TEST(SandboxProgram, PrintsItsAddressesAndRunsItsClockFromTheOption)
{
    TempDir data;
    Child child;
    std::string program = programPath();
    ASSERT_TRUE(spawn(child, { program, "--port", "0", "--data", data.path().string(), "--clock", "2026-03-02 08:20:00" }));
    std::string campus = lineStartingWith(child.out, "campus web host:");
    std::string rollCall = lineStartingWith(child.out, "roll-call host:");
    ASSERT_EQ(campus.rfind("http://127.0.0.1:", 0), 0u) << campus;
    EXPECT_EQ(campus.substr(campus.size() - 8), "/campus/");
    EXPECT_EQ(rollCall.substr(rollCall.size() - 10), "/rollcall/");
    std::string keyPath = lineStartingWith(child.out, "public key:");
    EXPECT_EQ(keyPath, (data.path() / "sandbox_rsa.pub.txt").string());

    auto reply = postInterface(campus, interfaceField("System_DateTime", { { "Source_PlatForm", "1" } }));
    std::string now = core::textAt(reply.json, "info");
    EXPECT_GE(now, "2026-03-02 08:20:00");
    EXPECT_LT(now, "2026-03-02 08:21:00");
}

// The program on a port it chose: every address of a picture or a page it answers carries that port,
// whoever asks and however (a message's sender, a detail, the guide; through the API, with a Host
// header that cannot be used or none, and through /dev/call).
TEST(SandboxProgram, AnswersAddressesOnThePortItListensOn)
{
    TempDir data;
    Child child;
    ASSERT_TRUE(spawn(child, { programPath(), "--port", "0", "--data", data.path().string() }));
    const std::string campus = lineStartingWith(child.out, "campus web host:");
    const std::string keyPath = lineStartingWith(child.out, "public key:");
    ASSERT_EQ(campus.rfind("http://127.0.0.1:", 0), 0u) << campus;
    const std::string root = campus.substr(0, campus.size() - std::string("/campus/").size());
    const int port = std::atoi(root.substr(root.rfind(':') + 1).c_str());
    ASSERT_GT(port, 0) << root;
    const std::string lisiPicture = root + "/pic/user-lisi.png";
    auto key = core::files::read(keyPath);
    ASSERT_TRUE(key);
    key->erase(key->find_last_not_of("\r\n ") + 1);
    auto call = [&](const std::string& function, core::Value param) {
        param["Source_PlatForm"] = "1";
        return postInterface(campus, interfaceField(function, param)).json;
    };
    auto login = [&](const std::string& user) {
        return core::textAt(call("Member_Login", { { "userid", user }, { "userpwd", encryptForServer(*key, "abc123") } }), "token");
    };
    const std::string zhang = login("20150101"), li = login("demo2015");
    ASSERT_FALSE(zhang.empty());
    ASSERT_FALSE(li.empty());

    // The picture 李四's message carries, as 张三 receives it.
    auto relay = [&](const std::string& op, const core::Value& body, const std::string& session = {}, const std::string& host = {}) {
        std::vector<std::string> headers;
        if (!session.empty())
            headers.push_back("Authorization: Bearer " + session);
        if (!host.empty())
            headers.push_back("Host: " + host);
        return httpPost(root + "/im/" + op, body.dump(), "application/json", headers).json;
    };
    const std::string zhangSession = core::textAt(relay("login", { { "username", "im20150101" }, { "platformToken", zhang }, { "device", "a" } }), "session");
    const std::string liSession = core::textAt(relay("login", { { "username", "imdemo2015" }, { "platformToken", li }, { "device", "b" } }), "session");
    ASSERT_FALSE(zhangSession.empty());
    ASSERT_FALSE(liSession.empty());
    im::Message sent;
    sent.to = "im20150101";
    sent.chatType = im::ChatType::Chat;
    sent.bodies.push_back(im::MessageBody::makeText("看得到我的头像吗"));
    sent.ext = core::Value { { "user_name", "李四" }, { "user_header", "" }, { "user_sex", "女" } };
    auto accepted = relay("send", { { "message", im::wire::fromMessage(sent) } }, liSession);
    ASSERT_FALSE(accepted.contains("error")) << accepted.dump();
    // The picture of 李四's newest message waiting for 张三.
    auto lastHeaderFromLi = [&] {
        std::string header;
        auto events = relay("events", { { "since", 0 }, { "wait", 0 }, { "limit", 1000 } }, zhangSession);
        for (const auto& e : events["events"])
            if (core::textAt(e, "type") == "message") {
                auto m = im::wire::toMessage(e["message"]);
                if (m.from == "imdemo2015")
                    header = core::textAt(m.ext, "user_header");
            }
        return header;
    };
    EXPECT_EQ(lastHeaderFromLi(), lisiPicture);
    // A sender who reached the server by another name (a sandbox listening beyond loopback) sends
    // the address by that name: the receiver is on the sender's side of the network.
    const std::string otherName = "localhost:" + std::to_string(port);
    accepted = relay("send", { { "message", im::wire::fromMessage(sent) } }, liSession, otherName);
    ASSERT_FALSE(accepted.contains("error")) << accepted.dump();
    EXPECT_EQ(lastHeaderFromLi(), "http://" + otherName + "/pic/user-lisi.png");
    auto picture = httpGet(lisiPicture);
    EXPECT_EQ(picture.status, 200);
    EXPECT_EQ(picture.body.substr(1, 3), "PNG");

    // 李四's details and the admission guide, through the API as the app asks.
    auto detail = call("Member_DetailInfo", { { "userKey", zhang }, { "userpk", "" }, { "easid", "imdemo2015" } });
    EXPECT_EQ(core::textAt(detail["detail"], "user_pic"), lisiPicture);
    EXPECT_EQ(core::textAt(call("Member_Rookie_Guide", { { "userKey", zhang } }), "url"), root + "/campus/");
    // Through the development route, which has no Host header to go by.
    auto devDetail = httpPost(root + "/dev/call", "as=20150101&function=Member_DetailInfo&easid=imdemo2015&userpk=");
    EXPECT_EQ(core::textAt(devDetail.json["detail"], "user_pic"), lisiPicture) << devDetail.body;
    auto devGuide = httpPost(root + "/dev/call", "as=20150101&function=Member_Rookie_Guide");
    EXPECT_EQ(core::textAt(devGuide.json, "url"), root + "/campus/") << devGuide.body;
    // And with a Host header that cannot be used (a host the HTTP framing takes, as a port left
    // empty, but no plain name or address and port), or without one or with an empty one (which only
    // HTTP/1.0 may do).
    const std::string body = "interface="
        + formEscape(interfaceField("Member_DetailInfo", { { "userKey", zhang }, { "userpk", "" }, { "easid", "imdemo2015" }, { "Source_PlatForm", "1" } }));
    for (const auto& [version, host] : std::vector<std::pair<const char*, const char*>> {
             { "HTTP/1.0", "" }, { "HTTP/1.0", "Host: \r\n" }, { "HTTP/1.1", "Host: evil!host\r\n" }, { "HTTP/1.1", "Host: 127.0.0.1:\r\n" } }) {
        auto reply = rawExchange(port, std::string("POST /campus/SerApi/v01 ") + version + "\r\n" + host
                + "Content-Type: application/x-www-form-urlencoded\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size())
                + "\r\n\r\n" + body);
        auto json = core::parseJson(reply.text.substr(std::min(reply.text.size(), reply.text.find("\r\n\r\n") + 4)));
        ASSERT_TRUE(json) << host << reply.text;
        EXPECT_EQ(core::textAt((*json)["detail"], "user_pic"), lisiPicture) << host;
    }
}

// The program prints its messaging address and the assistant's account, and the assistant answers
// there as in the app's embedded sandbox: what a configuration naming the program needs for the
// assistant button.
TEST(SandboxProgram, PrintsItsMessagingAddressAndTheAssistantWhoAnswers)
{
    TempDir data;
    Child child;
    ASSERT_TRUE(spawn(child, { programPath(), "--port", "0", "--data", data.path().string() }));
    // What it prints, up to its last line.
    std::map<std::string, std::string> printed;
    char buf[512];
    while (fgets(buf, sizeof buf, child.out)) {
        std::string line = buf;
        auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        value.erase(value.find_last_not_of("\r\n ") + 1);
        printed[line.substr(0, colon)] = value;
        if (line.rfind("SMS codes:", 0) == 0)
            break;
    }
    const std::string campus = printed["campus web host"];
    const std::string messaging = printed["messaging"];
    const std::string assistant = printed["assistant"];
    const std::string keyPath = printed["public key"];
    ASSERT_EQ(campus.rfind("http://127.0.0.1:", 0), 0u) << campus;
    EXPECT_EQ(messaging, campus.substr(0, campus.size() - std::string("campus/").size()) + "im/");
    EXPECT_EQ(assistant, sandbox::assistantAccount());
    ASSERT_EQ(assistant.size(), 32u);

    auto key = core::files::read(keyPath);
    ASSERT_TRUE(key);
    key->erase(key->find_last_not_of("\r\n ") + 1);
    auto login = postInterface(campus,
        interfaceField("Member_Login", { { "userid", "20150101" }, { "userpwd", encryptForServer(*key, "abc123") }, { "Source_PlatForm", "1" } }));
    const std::string token = core::textAt(login.json, "token");
    ASSERT_FALSE(token.empty()) << login.body;
    auto relay = [&](const std::string& op, const core::Value& body, const std::string& session = {}) {
        std::vector<std::string> headers;
        if (!session.empty())
            headers.push_back("Authorization: Bearer " + session);
        return httpPost(messaging + op, body.dump(), "application/json", headers).json;
    };
    const std::string session = core::textAt(relay("login", { { "username", "im20150101" }, { "platformToken", token }, { "device", "a" } }), "session");
    ASSERT_FALSE(session.empty());
    im::Message hello;
    hello.to = assistant;
    hello.chatType = im::ChatType::Chat;
    hello.bodies.push_back(im::MessageBody::makeText("你好"));
    auto accepted = relay("send", { { "message", im::wire::fromMessage(hello) } }, session);
    ASSERT_FALSE(accepted.contains("error")) << accepted.dump();
    // The desk's answer comes from the assistant's account.
    bool answered = false;
    long long since = 0;
    for (int round = 0; round < 20 && !answered; ++round) {
        auto events = relay("events", { { "since", since }, { "wait", 1 }, { "limit", 100 } }, session);
        for (const auto& e : events["events"]) {
            since = std::max(since, core::intAt(e, "seq"));
            if (core::textAt(e, "type") == "message" && im::wire::toMessage(e["message"]).from == assistant)
                answered = true;
        }
    }
    EXPECT_TRUE(answered);
}

// A developer's sandbox shows each verification code it sends where it writes its log, without being
// asked: the code a phone would receive by SMS, as /dev/sms answers it.
TEST(SandboxProgram, ShowsTheVerificationCodesItSendsInItsLog)
{
    TempDir data;
    Child child;
    ASSERT_TRUE(spawn(child, { programPath(), "--port", "0", "--data", data.path().string() }, true));
    const std::string campus = lineStartingWith(child.out, "campus web host:");
    ASSERT_EQ(campus.rfind("http://127.0.0.1:", 0), 0u) << campus;
    const std::string root = campus.substr(0, campus.size() - std::string("/campus/").size());
    auto sent = postInterface(campus,
        interfaceField("System_SendSmsVCode", { { "sms_type", "0001" }, { "phone", "13700000029" }, { "Source_PlatForm", "1" } }));
    ASSERT_EQ(core::textAt(sent.json, "state"), "1") << sent.body;
    const std::string code = core::textAt(httpGet(root + "/dev/sms?phone=13700000029").json, "code");
    ASSERT_EQ(code.size(), 6u);
    // The line was written before the answer left; all the program wrote is read once it has ended.
    kill(child.pid, SIGTERM);
    std::string written;
    char buf[512];
    while (fgets(buf, sizeof buf, child.out))
        written += buf;
    EXPECT_THAT(written, ::testing::HasSubstr("SMS to 13700000029 (type 0001): verification code " + code)) << written;
}

TEST(SandboxProgram, RefusesBadOptions)
{
    std::string program = programPath();
    for (std::vector<std::string> args : { std::vector<std::string> { program }, { program, "--data", "/tmp/x", "--clock", "tomorrow" },
             { program, "--data", "/tmp/x", "--port", "99999" }, { program, "--data", "/tmp/x", "--frobnicate" },
             { program, "--data", "/tmp/x", "--fault", "System_DateTime" }, { program, "--data", "/tmp/x", "--fault", "System_DateTime=boom" },
             { program, "--data", "/tmp/x", "--session-lifetime", "soon" } }) {
        Child child;
        ASSERT_TRUE(spawn(child, args, true));
        int status = 0;
        std::string said = outputToTheEnd(child, status);
        EXPECT_TRUE(WIFEXITED(status)) << said;
        EXPECT_EQ(WEXITSTATUS(status), 2) << args.back();
    }
}

// What stands at the name of a file the sandbox reads at its start, in place of the file.
enum class InPlaceOfTheFile { LinkLoop, Pipe, Folder, LinkToADatabaseOutside, HugeFile };

struct SandboxStartFileCase {
    const char* name;
    const char* file;
    InPlaceOfTheFile what;
    // What the program says of it, after the file's path.
    const char* says;
};

const SandboxStartFileCase kSandboxStartFiles[] = {
    { "DatabaseLinkLoop", "sandbox.sqlite", InPlaceOfTheFile::LinkLoop, ": Too many levels of symbolic links" },
    { "DatabasePipe", "sandbox.sqlite", InPlaceOfTheFile::Pipe, ": it is a pipe, not a file" },
    { "DatabaseFolder", "sandbox.sqlite", InPlaceOfTheFile::Folder, ": it is a folder, not a file" },
    { "DatabaseLinkOutside", "sandbox.sqlite", InPlaceOfTheFile::LinkToADatabaseOutside, ": it is a link, not a file" },
    { "LogPipe", "sandbox.sqlite-wal", InPlaceOfTheFile::Pipe, ": it is a pipe, not a file" },
    { "JournalLinkLoop", "sandbox.sqlite-journal", InPlaceOfTheFile::LinkLoop, ": it is a link, not a file" },
    { "KeyLinkLoop", "sandbox_rsa.pem", InPlaceOfTheFile::LinkLoop, ": Too many levels of symbolic links" },
    { "KeyPipe", "sandbox_rsa.pem", InPlaceOfTheFile::Pipe, ": it is a pipe, not a file" },
    { "KeyFolder", "sandbox_rsa.pem", InPlaceOfTheFile::Folder, ": it is a folder, not a file" },
    { "KeyHuge", "sandbox_rsa.pem", InPlaceOfTheFile::HugeFile, ": it holds over 64 KB" },
    { "PublicKeyFolder", "sandbox_rsa.pub.txt", InPlaceOfTheFile::Folder, ": it is a folder" },
};

void PrintTo(const SandboxStartFileCase& c, std::ostream* os)
{
    *os << c.name;
}

// Every entry of a folder (links not followed): its kind, size and the time of its last change.
std::map<std::string, std::string> dataFolderEntries(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> entries;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) == 0)
            entries[it->path().filename().string()] = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " "
                + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    }
    return entries;
}

class SandboxStartFileTest : public ::testing::TestWithParam<SandboxStartFileCase> { };

// Whatever stands there, the sandbox ends its start within its time limit with status 1, naming the
// file and why, and writes nothing in its data folder but its lock's note (a link is not followed
// out of the folder: the database it points to is left as it was).
TEST_P(SandboxStartFileTest, TheStartEndsWithStatus1NamingTheFileAndWhyAndWritesNothing)
{
    const auto& c = GetParam();
    TempDir dir;
    auto data = dir.path() / "data";
    std::filesystem::create_directories(data);
    auto file = data / c.file;
    auto outside = dir.path() / "elsewhere.sqlite";
    switch (c.what) {
    case InPlaceOfTheFile::LinkLoop:
        std::filesystem::create_symlink(file.filename(), file);
        break;
    case InPlaceOfTheFile::Pipe:
        ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        break;
    case InPlaceOfTheFile::Folder:
        std::filesystem::create_directory(file);
        break;
    case InPlaceOfTheFile::LinkToADatabaseOutside:
        std::ofstream(outside) << "SQLite format 3";
        std::filesystem::create_symlink(outside, file);
        break;
    case InPlaceOfTheFile::HugeFile:
        std::ofstream(file) << std::string(128 << 10, '-');
        break;
    }
    auto before = dataFolderEntries(data);
    auto outsideBefore = core::files::read(outside);

    auto run = runWithin(60, { programPath(), "--port", "0", "--data", data.string() }, { "KESTRO_LOG=" });
    ASSERT_FALSE(run.timedOut) << "the start waited on " << c.file << "\n" << run.output;
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_THAT(run.output, ::testing::HasSubstr("kestro-sandbox: ")) << run.output;
    EXPECT_THAT(run.output, ::testing::HasSubstr(file.string() + c.says)) << run.output;
    EXPECT_THAT(run.output, ::testing::Not(::testing::HasSubstr("campus web host:"))) << run.output;
    // Nothing is made in the folder, not even the lock note.
    EXPECT_EQ(dataFolderEntries(data), before);
    EXPECT_EQ(core::files::read(outside), outsideBefore);
}

INSTANTIATE_TEST_SUITE_P(InPlaceOfAFile, SandboxStartFileTest, ::testing::ValuesIn(kSandboxStartFiles),
    [](const auto& info) { return std::string(info.param.name); });

// A key named on the command line that is a pipe is refused at once, not waited on.
TEST(SandboxProgram, AKeyFileOptionNamingAPipeIsRefusedAtOnce)
{
    TempDir dir;
    auto key = dir.path() / "key.pem";
    ASSERT_EQ(::mkfifo(key.c_str(), 0600), 0);
    auto run = runWithin(60, { programPath(), "--port", "0", "--data", (dir.path() / "data").string(), "--key", key.string() },
        { "KESTRO_LOG=" });
    ASSERT_FALSE(run.timedOut) << run.output;
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_THAT(run.output, ::testing::HasSubstr("kestro-sandbox: cannot read the key file " + key.string() + ": it is a pipe, not a file"))
        << run.output;
}

// Help asked for is not a wrong command line: the usage goes to standard output and the program
// ends with status 0, as kestro --help does.
TEST(SandboxProgram, PrintsItsUsageOnStandardOutputWhenAskedForHelp)
{
    for (const char* option : { "--help", "-h" }) {
        Child child;
        ASSERT_TRUE(spawn(child, { programPath(), option }));
        int status = 0;
        std::string printed = outputToTheEnd(child, status);
        ASSERT_TRUE(WIFEXITED(status)) << option;
        EXPECT_EQ(WEXITSTATUS(status), 0) << option;
        EXPECT_THAT(printed, ::testing::StartsWith("usage: kestro-sandbox --port P --data DIR")) << option;
        EXPECT_THAT(printed, ::testing::HasSubstr("[--school N]")) << option;
    }
}

TEST(SandboxProgram, MakesTheFunctionsNamedByFaultOptionsFail)
{
    TempDir data;
    Child child;
    ASSERT_TRUE(spawn(child, { programPath(), "--port", "0", "--data", data.path().string(), "--fault", "System_DateTime=fail:502",
                                 "--fault", R"(System_GetVersion=reply:{"state":-1,"info":"停机"})" }));
    std::string campus = lineStartingWith(child.out, "campus web host:");
    ASSERT_FALSE(campus.empty());
    EXPECT_EQ(postInterface(campus, interfaceField("System_DateTime", { { "Source_PlatForm", "1" } })).status, 502);
    auto version = postInterface(campus, interfaceField("System_GetVersion", { { "Source_PlatForm", "1" } }));
    EXPECT_EQ(core::textAt(version.json, "info"), "停机");
    EXPECT_EQ(core::intAt(postInterface(campus, interfaceField("Member_Check_User", { { "user_code", "20150101" } })).json, "state"), 1);

    // A function outside the catalogue stops the start.
    TempDir otherData;
    Child wrong;
    ASSERT_TRUE(spawn(wrong, { programPath(), "--port", "0", "--data", otherData.path().string(), "--fault", "System_Nothing=fail" }, true));
    int status = 0;
    std::string said = outputToTheEnd(wrong, status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << said;
}

// One sandbox at a time on a data folder: a second one started on it says which process holds the
// folder and how to give it another, exits with a status of its own having made nothing there, and
// the first goes on answering. (A killed one holds nobody back: see the kill tests below, which
// start again on the killed one's folder.)
TEST(SandboxProgram, ASecondSandboxOnADataFolderInUseStopsAndTouchesNothing)
{
    TempDir data;
    Child first;
    ASSERT_TRUE(spawn(first, { programPath(), "--port", "0", "--data", data.path().string() }));
    std::string campus = lineStartingWith(first.out, "campus web host:");
    ASSERT_EQ(campus.rfind("http://127.0.0.1:", 0), 0u) << campus;
    auto entries = [&] {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(data.path()))
            names.insert(entry.path().filename().string());
        return names;
    };
    auto before = entries();
    ASSERT_TRUE(before.contains("sandbox.sqlite"));

    Child second;
    ASSERT_TRUE(spawn(second, { programPath(), "--port", "0", "--data", data.path().string() }, true));
    int status = 0;
    std::string said = outputToTheEnd(second, status);
    ASSERT_TRUE(WIFEXITED(status)) << said;
    EXPECT_EQ(WEXITSTATUS(status), 3) << said;
    EXPECT_THAT(said, ::testing::HasSubstr("a sandbox already runs on the data folder " + data.path().string() + " (process "
                                             + std::to_string(first.pid) + ")")) << said;
    EXPECT_THAT(said, ::testing::HasSubstr("--data DIR")) << said;
    EXPECT_THAT(said, ::testing::Not(::testing::HasSubstr("campus web host:"))) << said;
    EXPECT_EQ(entries(), before);
    EXPECT_EQ(core::files::read(data.path() / "sandbox.lock"), std::to_string(first.pid) + "\n");
    auto reply = postInterface(campus, interfaceField("System_DateTime", { { "Source_PlatForm", "1" } }));
    EXPECT_FALSE(core::textAt(reply.json, "info").empty()) << reply.json.dump();
}

// One sandbox at a time on a port: a second one started on a port another listens on (a data folder
// of its own, so a clock and a key of its own) says it cannot listen there and exits with status 1,
// and every request to the port still reaches the first. Two listening side by side would split the
// requests between two clocks and two keys (a password sealed with one key reaching the other).
TEST(SandboxProgram, ASecondSandboxOnAPortInUseExitsWithStatus1)
{
    TempDir first, second;
    Child running;
    ASSERT_TRUE(spawn(running, { programPath(), "--port", "0", "--data", first.path().string(), "--clock", "2026-03-02 08:20:00" }));
    std::string campus = lineStartingWith(running.out, "campus web host:");
    ASSERT_EQ(campus.rfind("http://127.0.0.1:", 0), 0u) << campus;
    std::string port = campus.substr(std::string("http://127.0.0.1:").size());
    port = port.substr(0, port.find('/'));

    auto run = runWithin(60, { programPath(), "--port", port, "--data", (second.path() / "data").string(), "--clock", "2030-01-01 08:00:00" },
        { "KESTRO_LOG=" });
    EXPECT_FALSE(run.timedOut) << "the second sandbox listens on the port too:\n" << run.output;
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_THAT(run.output, ::testing::HasSubstr("kestro-sandbox: cannot listen on 127.0.0.1:" + port + ": ")) << run.output;
    EXPECT_THAT(run.output, ::testing::Not(::testing::HasSubstr("campus web host:"))) << run.output;
    // Each request on a connection of its own, as the kernel hands each new one to a listener.
    for (int i = 0; i < 20; ++i) {
        auto reply = postInterface(campus, interfaceField("System_DateTime", { { "Source_PlatForm", "1" } }));
        EXPECT_EQ(core::textAt(reply.json, "info").substr(0, 10), "2026-03-02") << reply.json.dump();
    }
}

// A sandbox killed while clients held connections to it starts again on its port at once: what the
// killed one left of them on the port (connections closing, for a minute or more) holds no start back.
TEST(SandboxProgram, AKilledSandboxStartsAgainOnItsPortWhileItsConnectionsClose)
{
    TempDir data;
    Child first;
    ASSERT_TRUE(spawn(first, { programPath(), "--port", "0", "--data", data.path().string() }));
    std::string campus = lineStartingWith(first.out, "campus web host:");
    ASSERT_EQ(campus.rfind("http://127.0.0.1:", 0), 0u) << campus;
    std::string port = campus.substr(std::string("http://127.0.0.1:").size());
    port = port.substr(0, port.find('/'));
    // Connections left open by their clients, and ones the sandbox closed after its answer.
    KeptConnection kept;
    ASSERT_FALSE(core::textAt(kept.postInterface(campus, interfaceField("System_DateTime", { { "Source_PlatForm", "1" } })).json, "info").empty());
    RawConnection held(std::stoi(port));
    ASSERT_TRUE(held.connected());
    for (int i = 0; i < 3; ++i)
        postInterface(campus, interfaceField("System_DateTime", { { "Source_PlatForm", "1" } }));
    ASSERT_EQ(kill(first.pid, SIGKILL), 0);
    int status = 0;
    waitpid(first.pid, &status, 0);
    first.pid = -1;

    Child again;
    ASSERT_TRUE(spawn(again, { programPath(), "--port", port, "--data", data.path().string() }, true));
    EXPECT_EQ(lineStartingWith(again.out, "campus web host:"), campus);
    auto reply = postInterface(campus, interfaceField("System_DateTime", { { "Source_PlatForm", "1" } }));
    EXPECT_FALSE(core::textAt(reply.json, "info").empty()) << reply.json.dump();
}

// What the relay accepted is on disk before the sender hears so: a receiver whose session is open but
// not polling (the app quit without logging out) gets a classmate's message and an absence reminder
// after the sandbox was killed outright and started again on its data folder.
TEST(SandboxProgram, AKilledSandboxLosesNoAcceptedMessage)
{
    TempDir data;
    auto start = [&](Child& child, const char* clock) {
        EXPECT_TRUE(spawn(child, { programPath(), "--port", "0", "--data", data.path().string(), "--clock", clock }));
        std::string campus = lineStartingWith(child.out, "campus web host:");
        EXPECT_EQ(campus.rfind("http://127.0.0.1:", 0), 0u) << campus;
        return campus.substr(0, campus.size() - std::string("/campus/").size());
    };
    auto relay = [](const std::string& root, const std::string& op, const core::Value& body, const std::string& session = "") {
        std::vector<std::string> headers;
        if (!session.empty())
            headers.push_back("Authorization: Bearer " + session);
        return httpPost(root + "/im/" + op, body.dump(), "application/json", headers).json;
    };
    Child first;
    std::string root = start(first, "2026-03-02 09:00:00");
    std::string key = core::files::read(data.path() / "sandbox_rsa.pub.txt").value_or("");
    auto signIn = [&](const std::string& user) {
        auto reply = postInterface(root + "/campus/", interfaceField("Member_Login", { { "userid", user },
            { "userpwd", encryptForServer(key, "abc123") }, { "client_local_id", "" }, { "Source_PlatForm", "1" } }));
        std::string token = core::textAt(reply.json, "token");
        return core::textAt(relay(root, "login", { { "username", "im" + user }, { "platformToken", token }, { "device", "d" } }), "session");
    };
    std::string zhang = signIn("20150101");
    std::string li = signIn("demo2015");
    ASSERT_FALSE(zhang.empty());
    ASSERT_FALSE(li.empty());

    im::Message m;
    m.to = "imdemo2015";
    m.chatType = im::ChatType::Chat;
    m.bodies.push_back(im::MessageBody::makeText("杀掉之前发的"));
    auto sent = relay(root, "send", { { "message", im::wire::fromMessage(m) } }, zhang);
    ASSERT_TRUE(sent.contains("message")) << sent.dump();
    // The first lesson's sign-out has closed without Li Si's sign-in: the next request reminds him.
    ASSERT_EQ(httpPost(root + "/dev/clock", "now=" + formEscape("2026-03-02 09:56:00") + "&running=1").status, 200);
    postInterface(root + "/campus/", interfaceField("System_DateTime", { { "Source_PlatForm", "1" } }));

    kill(first.pid, SIGKILL);
    int status = 0;
    waitpid(first.pid, &status, 0);
    first.pid = -1;

    Child second;
    root = start(second, "2026-03-02 10:00:00");
    auto events = relay(root, "events", { { "since", 0 }, { "wait", 0 } }, li);
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& e : events["events"])
        if (core::textAt(e, "type") == "message") {
            auto message = im::wire::toMessage(e["message"]);
            got.emplace_back(message.from, message.bodies.at(0).text);
        }
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>> { { "im20150101", "杀掉之前发的" },
                       { "03004", "你3月2日 08:00 的高等数学没有签到，已记为旷课。如有异议，可在考勤记录中申诉。" } }))
        << events.dump();
}

// Sends from several connections at once are written together; a kill in the middle of them loses
// none that was answered, and keeps none twice.
TEST(SandboxProgram, AKillAmidSendsAtOnceLosesNoAnsweredMessage)
{
    TempDir data;
    auto start = [&](Child& child) {
        EXPECT_TRUE(spawn(child, { programPath(), "--port", "0", "--data", data.path().string(), "--clock", "2026-03-02 09:00:00" }));
        std::string campus = lineStartingWith(child.out, "campus web host:");
        return campus.substr(0, campus.size() - std::string("/campus/").size());
    };
    auto relay = [](const std::string& root, const std::string& op, const core::Value& body, const std::string& session) {
        return httpPost(root + "/im/" + op, body.dump(), "application/json", { "Authorization: Bearer " + session }).json;
    };
    Child first;
    std::string root = start(first);
    std::string key = core::files::read(data.path() / "sandbox_rsa.pub.txt").value_or("");
    auto signIn = [&](const std::string& user) {
        auto reply = postInterface(root + "/campus/", interfaceField("Member_Login", { { "userid", user },
            { "userpwd", encryptForServer(key, "abc123") }, { "client_local_id", "" }, { "Source_PlatForm", "1" } }));
        return core::textAt(relay(root, "login", { { "username", "im" + user }, { "platformToken", core::textAt(reply.json, "token") }, { "device", "d" } }, ""), "session");
    };
    std::string zhang = signIn("20150101");
    std::string li = signIn("demo2015");
    ASSERT_FALSE(zhang.empty());
    ASSERT_FALSE(li.empty());

    constexpr int kSenders = 4;
    std::mutex answeredMutex;
    std::set<std::string> answered;
    std::atomic<bool> stop { false };
    std::vector<std::thread> senders;
    for (int t = 0; t < kSenders; ++t)
        senders.emplace_back([&, t] {
            for (int n = 0; !stop; ++n) {
                im::Message m;
                m.to = "imdemo2015";
                m.chatType = im::ChatType::Chat;
                std::string text = std::to_string(t) + "-" + std::to_string(n);
                m.bodies.push_back(im::MessageBody::makeText(text));
                auto reply = relay(root, "send", { { "message", im::wire::fromMessage(m) } }, zhang);
                if (!reply.contains("message"))
                    break; // the sandbox is gone
                std::lock_guard lock(answeredMutex);
                answered.insert(text);
            }
        });
    // Killed while the four still send (what waits for one account from one sender is bounded at
    // 200), once more than a hundred have been answered.
    for (int i = 0; i < 3000; ++i) {
        {
            std::lock_guard lock(answeredMutex);
            if (answered.size() >= 120)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(first.pid, SIGKILL);
    int status = 0;
    waitpid(first.pid, &status, 0);
    first.pid = -1;
    stop = true;
    for (auto& t : senders)
        t.join();
    ASSERT_GE(answered.size(), 120u);

    Child second;
    root = start(second);
    std::map<std::string, int> got;
    long long since = 0;
    for (int polls = 0; polls < 1000; ++polls) {
        auto events = relay(root, "events", { { "since", since }, { "wait", 0 } }, li);
        if (!events.contains("events") || events["events"].empty())
            break;
        for (const auto& e : events["events"]) {
            since = core::intAt(e, "seq");
            if (core::textAt(e, "type") == "message")
                ++got[im::wire::toMessage(e["message"]).bodies.at(0).text];
        }
    }
    size_t lost = 0, twice = 0;
    for (const auto& text : answered)
        lost += !got.contains(text);
    for (const auto& [text, times] : got)
        twice += times > 1;
    EXPECT_EQ(lost, 0u) << "of " << answered.size() << " answered";
    EXPECT_EQ(twice, 0u);
}

} // namespace
} // namespace kestro::testing
