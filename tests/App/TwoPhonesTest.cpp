// Two kestro programs, each signed in as another student, on one sandbox: a message typed on one
// arrives on the other through the sandbox's messaging relay.

#include "TestSupport.h"

#include "Root/AppLauncher.h"
#include "Platform/Core/Files.h"
#include "Sandbox/Database.h"
#include "Sandbox/Relay.h"
#include "Sandbox/Server.h"

#include <gmock/gmock.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>

using namespace kestro::testing;

namespace two_phones_test {

struct ProgramRun {
    int status = -1;
    std::string output;
};

ProgramRun runKestro(const std::string& arguments)
{
    std::string command = "timeout 150 " + std::string(KESTRO_BINARY_DIR) + "/Class/kestro " + arguments + " 2>&1";
    ProgramRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return run;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        run.output.append(buffer.data(), n);
    int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

class TwoPhonesTest : public ::testing::Test {
protected:
    virtual sandbox::Options options()
    {
        sandbox::Options options;
        options.dataDir = m_dir.path() / "sandbox";
        return options;
    }
    void SetUp() override
    {
        ASSERT_TRUE(m_server.start(options())) << m_server.error();
        auto config = kestro::AppLauncher::configForSandbox(m_server.campusBaseUrl(), m_server.rollCallBaseUrl(), m_server.publicKey(), m_server.webSiteUrl()).toJson();
        config["messagingURL"] = m_server.messagingUrl();
        std::ofstream(configPath()) << config.dump(2);
    }
    void TearDown() override { m_server.stop(); }

    std::string configPath() const { return (m_dir.path() / "kestro.json").string(); }

    std::string phone(const std::string& name, const std::string& user, const std::string& then)
    {
        auto script = (m_dir.path() / (name + ".txt")).string();
        std::ofstream(script) << "swipe left\n"
                                 "swipe left\n"
                                 "tap id:guideEnter\n"
                                 "tap 登录\n"
                                 "type " + user + " into \"请输入学号\"\n"
                                 "type abc123 into \"请输入密码\"\n"
                                 "done\n"
                                 "tap 登录\n"
                                 "wait 2\n"
                                 "tap id:closeBtn\n"
                                 "expect screen ChatListViewController\n"
                              + then;
        return "--home " + (m_dir.path() / name).string() + " --config " + configPath() + " --script " + script;
    }

    TempDir m_dir;
    sandbox::Server m_server;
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
    // The relay took the sender from Zhang San's session.
    auto accepted = m_server.relay()->acceptedMessages();
    ASSERT_EQ(accepted.size(), 1u);
    EXPECT_EQ(accepted[0].from, "im20150101");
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
    auto db = sandbox::Database::open(m_dir.path() / "sandbox" / "sandbox.sqlite", true);
    ASSERT_TRUE(db);
    auto answer = db->queryOne("SELECT i.status FROM explain_items i JOIN explains e ON e.id = i.explain_id "
                               "JOIN users a ON a.id = e.user_id JOIN users w ON w.id = i.witness_id "
                               "WHERE a.user_code = 'demo2015' AND w.user_code = '20150101'");
    ASSERT_TRUE(answer);
    EXPECT_EQ(core::intAt(*answer, "status"), 2);
}

} // namespace two_phones_test
