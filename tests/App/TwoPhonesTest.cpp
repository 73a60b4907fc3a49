// Two kestro programs, each signed in as another student, on one sandbox: a message typed on one
// arrives on the other through the sandbox's messaging relay.

#include "ProgramRun.h"
#include "SharedSandbox.h"
#include "TestSupport.h"

#include "Root/AppLauncher.h"
#include "Platform/Core/Encoding.h"
#include "Platform/Core/Files.h"
#include "Sandbox/Server.h"
#include "Sandbox/base/Database.h"
#include "Sandbox/relay/Relay.h"

#include <gmock/gmock.h>

#include <array>
#include <atomic>
#include <map>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>

using namespace kestro::testing;

namespace two_phones_test {

class TwoPhonesTest : public ::testing::Test {
protected:
    virtual sandbox::Options options() { return m_sandbox.defaultOptions(); }
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(m_sandbox.start(&error, options())) << error;
    }
    void TearDown() override { m_sandbox.stop(); }

    std::string phone(const std::string& name, const std::string& user, const std::string& then)
    {
        return m_sandbox.phone(name, user, then);
    }

    SharedSandbox m_sandbox;
    sandbox::Server& m_server = m_sandbox.server();
};

TEST_F(TwoPhonesTest, AMessageSentOnOnePhoneArrivesOnTheOther)
{
    // Li Si waits for a message while Zhang San signs in on his own phone and sends it.
    ProgramRun receiver;
    std::thread li([&] {
        receiver = runKestro(phone("li", "demo2015", "im expect im20150101 \"明天八点上课\" 90\nim status\n"));
    });
    auto sender = runKestro(phone("zhang", "20150101", "im send imdemo2015 \"明天八点上课\"\n"));
    li.join();

    ASSERT_EQ(sender.status, 0) << sender.output;
    EXPECT_THAT(sender.output, ::testing::HasSubstr("sent to imdemo2015"));
    ASSERT_EQ(receiver.status, 0) << receiver.output;
    EXPECT_THAT(receiver.output, ::testing::HasSubstr("arrived from im20150101: 明天八点上课"));
    EXPECT_THAT(receiver.output, ::testing::HasSubstr("messaging: logged in as imdemo2015"));
    // The relay took the sender from Zhang San's session (the platform's own seeded messages aside).
    std::vector<im::Message> sent;
    for (const auto& m : m_server.relay()->acceptedMessages())
        if (m.to == "imdemo2015" && m.from != "02004" && m.from != "03004")
            sent.push_back(m);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].from, "im20150101");
}

// A picture that arrives while its chat is open shows at once, and every row of the peer who has a
// picture shows that picture (a person without one shows their letter avatar, as on their mine
// tab): 李四 has one, 张三 none.
TEST_F(TwoPhonesTest, APictureSentIntoAnOpenChatShowsWithItsSendersPicture)
{
    ProgramRun li;
    std::thread liPhone([&] {
        li = runKestro(phone("li", "demo2015",
            "im send im20150101 \"看图\"\n"
            "im expect im20150101 \"开着呢\" 90\n"
            "tap 张三\nwait 1\n"
            "tap id:chatBarMore\ntap id:morePhoto\ntap id:photo0\ntap id:pickerDone\nwait 2\n"
            "im send im20150101 \"图发了\"\n"));
    });
    auto zhang = runKestro(phone("zhang", "20150101",
        "im expect imdemo2015 \"看图\" 90\n"
        "tap 李四\nwait 1\n"
        "type 开着呢 into id:chatInputText\nreturn\n"
        "im expect imdemo2015 \"图发了\" 90\n"
        "wait 3\n"
        "echo the chat as it stands:\n"
        "screen\n"));
    liPhone.join();
    ASSERT_EQ(li.status, 0) << li.output;
    ASSERT_EQ(zhang.status, 0) << zhang.output;
    auto at = zhang.output.rfind("the chat as it stands:");
    ASSERT_NE(at, std::string::npos) << zhang.output;
    std::string chat = zhang.output.substr(at);
    EXPECT_EQ(chat.find("imageDownloadFail"), std::string::npos) << chat;
    // Three rows of 李四 (two texts and the picture) with his picture, which 张三's phone fetched,
    // one of 张三 with his letter avatar: no default head picture anywhere.
    auto count = [&](const std::string& what) {
        size_t n = 0;
        for (auto p = chat.find(what); p != std::string::npos; p = chat.find(what, p + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("image \"\"\n"), 4u) << chat;
    EXPECT_EQ(count("image \"mrtx_"), 0u) << chat;
    const std::string liPicture = m_server.rootUrl() + "/pic/user-lisi.png";
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(m_sandbox.dir()) / "zhang" / "Library" / "Caches" / "ImageCache"
        / core::sha256Hex(liPicture)))
        << liPicture;
    EXPECT_THAT(chat, ::testing::HasSubstr("bubble \"图发了\""));
}

// The two scripts of the chat example in SCRIPTING.md, as the document gives them: the blocks whose
// fences name zhang.txt (张三, 20150101) and li.txt (李四, demo2015).
struct DocumentedChat {
    std::string zhang, li;
};

DocumentedChat documentedChat()
{
    auto text = core::files::read(sourceDir() / "Platform" / "UI" / "SCRIPTING.md").value_or("");
    DocumentedChat chat;
    std::istringstream in(text);
    std::string line;
    std::string* into = nullptr;
    while (std::getline(in, line)) {
        if (line == "```kestro zhang.txt") {
            into = &chat.zhang;
        } else if (line == "```kestro li.txt") {
            into = &chat.li;
        } else if (into && line.rfind("```", 0) == 0) {
            into = nullptr;
        } else if (into) {
            *into += line + "\n";
        }
    }
    return chat;
}

TEST_F(TwoPhonesTest, TheDocumentedChatBetweenTwoPhonesPassesEveryTime)
{
    auto chat = documentedChat();
    ASSERT_NE(chat.zhang.find("im send imdemo2015"), std::string::npos) << chat.zhang;
    ASSERT_NE(chat.li.find("type 明天八点上课 into id:chatInputText"), std::string::npos) << chat.li;
    // Every run on a sandbox of its own; a few pairs of phones at once keep the test short, each
    // starting the next run as soon as its own has ended.
    constexpr int kRuns = 20;
    constexpr int kAtOnce = 5;
    std::atomic<int> next { 0 };
    std::vector<std::string> failures(kRuns);
    std::vector<std::thread> pairs;
    for (int k = 0; k < kAtOnce; ++k) {
        pairs.emplace_back([&] {
            for (int run = next++; run < kRuns; run = next++) {
                SharedSandbox sandbox;
                std::string error;
                if (!sandbox.start(&error)) {
                    failures[run] = "run " + std::to_string(run) + ": " + error;
                    continue;
                }
                ProgramRun li;
                std::thread liPhone([&] { li = runKestro(sandbox.phoneRunning("li", chat.li), sandbox.dir()); });
                auto zhang = runKestro(sandbox.phoneRunning("zhang", chat.zhang), sandbox.dir());
                liPhone.join();
                sandbox.stop();
                // Each phone took the screenshot of its chat, in the run's own folder.
                for (const char* shot : { "li-chat.png", "zhang-chat.png" })
                    if (!std::filesystem::exists(std::filesystem::path(sandbox.dir()) / shot))
                        failures[run] += "run " + std::to_string(run) + ": no " + shot + "\n";
                if (zhang.status != 0)
                    failures[run] += "run " + std::to_string(run) + ", zhang:\n" + zhang.output;
                if (li.status != 0)
                    failures[run] += "run " + std::to_string(run) + ", li:\n" + li.output;
            }
        });
    }
    for (auto& p : pairs)
        p.join();
    for (const auto& f : failures)
        EXPECT_EQ(f, "");
}

// A kestro-sandbox started as a reader starts it, outside the test: what it printed once it answers,
// by the name before each line's colon ("face app id" -> "3b0d7f2a"), and the program ended when
// this goes.
class OutsideSandbox {
public:
    explicit OutsideSandbox(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), (buildDir() / "Sandbox" / "kestro-sandbox").string());
        auto child = startPiped(std::move(arguments), environmentWith({}), false);
        m_pid = child.pid;
        m_out = child.out;
        if (child.in >= 0)
            ::close(child.in);
        // It prints its addresses once it answers, the SMS line last.
        std::string seen;
        char buffer[4096];
        while (seen.find("\nSMS codes:") == std::string::npos) {
            pollfd ready { m_out, POLLIN, 0 };
            if (::poll(&ready, 1, 60000) <= 0)
                return;
            ssize_t n = ::read(m_out, buffer, sizeof buffer);
            if (n <= 0)
                return;
            seen.append(buffer, static_cast<size_t>(n));
        }
        std::istringstream lines(seen);
        for (std::string line; std::getline(lines, line);) {
            auto colon = line.find(':');
            if (colon != std::string::npos)
                m_printed[line.substr(0, colon)] = line.substr(line.find_first_not_of(' ', colon + 1));
        }
    }
    ~OutsideSandbox()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0)
            ::close(m_out);
    }
    // What it printed after NAME, "" when it printed no such line.
    std::string printed(const std::string& name) const
    {
        auto it = m_printed.find(name);
        return it == m_printed.end() ? std::string() : it->second;
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    std::map<std::string, std::string> m_printed;
};

// The configuration that "Two phones on one sandbox" in SCRIPTING.md has a reader write for `sandbox`:
// its "# kestro.json:" lines, with what the reader puts in place of each "<...>" (what the sandbox
// prints after a name, the line of its public key file) and the sandbox's address for the example's.
std::string documentedConfiguration(const OutsideSandbox& sandbox)
{
    auto text = core::files::read(sourceDir() / "Platform" / "UI" / "SCRIPTING.md").value_or("");
    std::string config;
    std::istringstream in(text.substr(std::min(text.size(), text.find("## Two phones on one sandbox"))));
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("# kestro.json:"))
            config = line.substr(std::string("# kestro.json:").size());
        else if (!config.empty() && line.starts_with("#  "))
            config += line.substr(1);
        else if (!config.empty())
            break;
    }
    std::string campus = sandbox.printed("campus web host");
    auto replaceAll = [&](const std::string& from, const std::string& to) {
        for (auto at = config.find(from); at != std::string::npos; at = config.find(from, at + to.size()))
            config.replace(at, from.size(), to);
    };
    replaceAll("http://127.0.0.1:8600", campus.substr(0, campus.find("/campus/")));
    const std::string after = "<what it prints after ";
    for (auto at = config.find(after); at != std::string::npos; at = config.find(after)) {
        auto end = config.find(":>", at);
        if (end == std::string::npos)
            break;
        config.replace(at, end + 2 - at, sandbox.printed(config.substr(at + after.size(), end - at - after.size())));
    }
    auto keyAt = config.find("<the one line of ");
    if (keyAt != std::string::npos) {
        auto key = core::files::read(sandbox.printed("public key")).value_or("");
        config.replace(keyAt, config.find('>', keyAt) + 1 - keyAt, key.substr(0, key.find('\n')));
    }
    return config;
}

// A reader who follows "Two phones on one sandbox" with the face check on (`--face-check`) enrols a
// face on a phone of that configuration: registered, checked twice and bound, the service's id and
// key as the sandbox printed them.
TEST(DocumentedSandboxTest, APhoneOnTheDocumentedConfigurationEnrolsAFaceWithTheFaceCheckOn)
{
    TempDir dir;
    OutsideSandbox sandbox({ "--port", "0", "--data", (dir.path() / "sb").string(), "--face-check" });
    ASSERT_FALSE(sandbox.printed("campus web host").empty()) << "kestro-sandbox did not start";
    auto config = documentedConfiguration(sandbox);
    auto parsed = core::parseJson(config);
    ASSERT_TRUE(parsed && parsed->is_object()) << config;
    std::ofstream(dir.path() / "kestro.json") << config;
    std::ofstream(dir.path() / "enrol.txt") << signInScript("20150101")
                                            << "tab 4\nwait 2\ntap 设置\nwait 2\ntap 绑定设备\nwait 2\ntap 录入人脸\nwait 2\n"
                                               "camera face zhang\n"
                                               "tap id:shutter\ntap 使用\nwait 2\nexpect toast 注册成功，请拍照验证\n"
                                               "tap id:shutter\ntap 验证\nwait 2\nexpect toast 检测到人脸，验证通过\n"
                                               "tap id:shutter\ntap 再次验证\nwait 2\n"
                                               "tap 绑定\nwait 2\nexpect screen BindDeviceAndIDViewController\nexpect 已绑定\n";
    auto run = runKestro("--home " + (dir.path() / "zhang").string() + " --config " + (dir.path() / "kestro.json").string()
        + " --script " + (dir.path() / "enrol.txt").string());
    EXPECT_EQ(run.status, 0) << config << "\n" << run.output;
}

// The platform's own senders: a witness opens the appeal inbox from the appeal sender's conversation
// and answers there; the absence reminders' conversation opens its chat. (The chat loads its messages
// on a queue of its own, which a script's wait does not wait for, so its texts are not tapped here.)
class SystemSendersTest : public TwoPhonesTest {
protected:
    sandbox::Options options() override
    {
        auto o = TwoPhonesTest::options();
        // Monday 2026-03-02 08:00 in the school's zone: last week's seeded absences are still recent.
        o.clock = core::Date { 1772409600.0 };
        o.clockRunning = true;
        return o;
    }
};

TEST_F(SystemSendersTest, AWitnessAnswersFromTheAppealConversationAndTheStudentOpensTheReminders)
{
    // 张三 witnesses 李四's seeded appeal (still waiting for him) and missed last Tuesday's first lesson.
    auto run = runKestro(phone("zhang", "20150101",
        // The relay's messages arrive in real time: wait for the two that the steps below tap.
        "im expect 02004 \"李四对2月24日 14:00 的数据结构旷课提出申诉，请你作证。\" 60\n"
        "im expect 03004 \"你2月24日 08:00 的线性代数没有签到，已记为旷课。如有异议，可在考勤记录中申诉。\" 60\n"
        "wait 2\n"
        "expect 旷课申诉\n"
        "expect 旷课提醒\n"
        "tap 旷课申诉\n"
        "wait 2\n"
        "expect screen CourseTruantApplicationController\n"
        "tap id:inbox.help\n"
        "expect 那节课我坐在第一排，签到失败了\n"
        "tap id:inbox.agree.1\n"
        "wait 1\n"
        "expect toast 已同意李四的申诉，谢谢你\n"
        "back\n"
        "tap 旷课提醒\n"
        "wait 2\n"
        "expect screen ChatViewController\n"
        "echo reached the reminders\n"));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, ::testing::HasSubstr("reached the reminders"));

    // The answer reached the platform: 张三 agreed to 李四's appeal.
    m_server.stop();
    auto db = sandbox::Database::open(std::filesystem::path(m_sandbox.dir()) / "sandbox" / "sandbox.sqlite", true);
    ASSERT_TRUE(db);
    auto answer = db->queryOne("SELECT i.status FROM explain_items i JOIN explains e ON e.id = i.explain_id "
                               "JOIN users a ON a.id = e.user_id JOIN users w ON w.id = i.witness_id "
                               "WHERE a.user_code = 'demo2015' AND w.user_code = '20150101'");
    ASSERT_TRUE(answer);
    EXPECT_EQ(core::intAt(*answer, "status"), 2);
}

} // namespace two_phones_test
