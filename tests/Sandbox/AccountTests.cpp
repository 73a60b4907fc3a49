// Accounts: the key pair, login, registration with an SMS code, passwords, profile, device binding.

#include "SandboxFixture.h"

#include "Platform/Core/Files.h"

#include <sys/stat.h>

namespace kestro::testing {
namespace {

using SandboxAccounts = SandboxTest;

TEST_F(SandboxAccounts, PublishesA216CharacterPublicKeyAndKeepsThePrivateKeyPrivate)
{
    // The key reaches the caller in two ways, from the running server and from the file at
    // publicKeyPath(), and both must agree. The file ends in one newline that the served key
    // lacks, so a reader of the file has to trim it.
    std::string key = m_server->publicKey();
    EXPECT_EQ(key.size(), 216u);
    auto file = core::files::read(m_server->publicKeyPath());
    ASSERT_TRUE(file);
    EXPECT_EQ(*file, key + "\n");
    struct stat st {};
    ASSERT_EQ(stat((m_server->dataDirectory() / "sandbox_rsa.pem").c_str(), &st), 0);
    // The mask drops the file type bits of st_mode and leaves the permissions. The comparison is
    // for equality, so a key file that group or others may read fails here, and so does one its
    // owner cannot write.
    EXPECT_EQ(st.st_mode & 0777, 0600);

    // A password field as the app builds it decrypts to the password; 6 characters make one block
    // (172 base64 characters, 232 after the second layer, 312 after the third).
    std::string field = pw("abc123");
    // Each layer after the first is base64 of the text before it, four characters for every three
    // begun: 172 characters make 58 groups, 232 characters, and those make 78 groups, 312
    // characters.
    EXPECT_EQ(field.size(), 312u);
    EXPECT_EQ(m_server->decryptPasswordField(field), "abc123");
    // A block holds 128 bytes, which is what 172 base64 characters carry, and RSA padding takes at
    // least 11 of them. That leaves 117, so 118 characters need a second block and the server has
    // to join the decrypted pieces in order.
    std::string longText(118, 'x');
    EXPECT_EQ(m_server->decryptPasswordField(pw(longText)), longText);
}

TEST_F(SandboxAccounts, RestartKeepsTheKeyAndTheData)
{
    std::string key = m_server->publicKey();
    std::string token = login("20150101", "abc123");
    // The signature is the change that must outlive the restart. It has to be accepted here, or
    // the comparison at the end would say nothing about storage.
    ASSERT_EQ(core::intAt(callAs(token, "Member_ChangeInfo", { { "sex", "" }, { "birthday", "" }, { "user_email", "" },
                                                             { "user_phone", "" }, { "signed", "新的签名" } }),
                  "state"),
        1);
    // make_unique builds the new server before the assignment destroys the old one, so the old one
    // is stopped first and the two never run side by side. The new one knows the key and the
    // signature only from what the old one left under the directory that options() names.
    m_server->stop();
    m_server = std::make_unique<sandbox::Server>();
    ASSERT_TRUE(m_server->start(options()));
    EXPECT_EQ(m_server->publicKey(), key);
    EXPECT_TRUE(login("20150101", "abc123").size());
    // The token from before the restart is not used again; a new login gets its own, so this test
    // makes no promise about old sessions.
    auto detail = callAs(login("20150101", "abc123"), "Member_DetailInfo", { { "userpk", "" }, { "easid", "" } });
    EXPECT_EQ(core::textAt(detail["detail"], "signature"), "新的签名");
}

TEST_F(SandboxAccounts, CountsTheSignatureInUtf16UnitsAsTheAppDoes)
{
    // An emoji outside the basic plane is two units, as the app's own limit counts it.
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += s;
        return out;
    };
    // Four bytes in UTF-8, one code point, two units in UTF-16: the three ways of counting give
    // different results for this character.
    const std::string emoji = "\xF0\x9F\x98\x80";
    struct Case {
        const char* what;
        std::string signature;
        int state;
    };
    // The rows tell the ways of counting apart. Sixty Chinese characters are 180 bytes but 60
    // units, so a limit on bytes would refuse the first row. Thirty-one emoji are 31 code points
    // but 62 units, so a limit on code points would accept the last.
    const Case cases[] = {
        { "sixty Chinese characters", repeat("字", 60), 1 },
        { "sixty-one Chinese characters", repeat("字", 61), -1 },
        { "thirty emoji (sixty units)", repeat(emoji, 30), 1 },
        { "thirty-one emoji (sixty-two units)", repeat(emoji, 31), -1 },
    };
    std::string token = login("20150101", "abc123");
    for (const auto& c : cases) {
        auto reply = callAs(token, "Member_ChangeInfo",
            { { "sex", "" }, { "birthday", "" }, { "user_email", "" }, { "user_phone", "" }, { "signed", c.signature } });
        EXPECT_EQ(core::intAt(reply, "state"), c.state) << c.what;
        if (c.state == -1) {
            EXPECT_EQ(core::textAt(reply, "info"), "个性签名不能超过60个字") << c.what;
        }
    }
}

TEST_F(SandboxAccounts, LoginAnswersTheKeysTheAppReadsForEachSeededAccount)
{
    struct Case {
        const char* user;
        const char* password;
        int role;
        int initUser;
        int newJoin;
        const char* clientId;
    };
    // The roles are 0 for the administrator, 1 for a teacher, 2 for a student and 3 for a
    // counsellor. Account 20160101 is the one still in its first steps: initUser turns 1 once it
    // changes its password, and new_join turns 0 once it gives its freshman data. Account 20150102
    // is the one seeded with a bound device.
    const Case cases[] = {
        { "20150101", "abc123", 2, 1, 0, "" },
        { "demo2015", "abc123", 2, 1, 0, "" },
        { "20150102", "abc123", 2, 1, 0, "1234567801" },
        { "20150201", "abc123", 2, 1, 0, "" },
        { "20160101", "new123", 2, 0, 1, "" },
        { "T20100001", "abc123", 1, 1, 0, "" },
        { "C20100001", "abc123", 3, 1, 0, "" },
        { "admin", "abc123", 0, 1, 0, "" },
    };
    for (const auto& c : cases) {
        auto reply = call("Member_Login", { { "userid", c.user }, { "userpwd", pw(c.password) }, { "client_local_id", "" } });
        ASSERT_EQ(core::intAt(reply, "state"), 1) << c.user << reply.dump();
        // The JSON type is checked apart from the value, because the replies are not uniform: the
        // SMS functions send their state as text.
        EXPECT_TRUE(reply["user_role"].is_number()) << c.user;
        EXPECT_EQ(core::intAt(reply, "user_role"), c.role) << c.user;
        EXPECT_EQ(core::intAt(reply, "initUser"), c.initUser) << c.user;
        EXPECT_EQ(core::intAt(reply, "new_join"), c.newJoin) << c.user;
        EXPECT_EQ(core::textAt(reply, "client_id"), c.clientId) << c.user;
        // This is the account's name in messaging, "im" before the user code. Member_DetailInfo
        // finds a user by the same name when it is passed as easid.
        EXPECT_EQ(core::textAt(reply, "user_singlekey"), std::string("im") + c.user);
        EXPECT_EQ(core::textAt(reply, "token").size(), 32u);
        // Only the presence of these keys is checked; their values may be empty.
        for (const char* k : { "user_code", "user_name", "pk_user", "user_auth", "orgList", "group_easid", "face_id", "sex" })
            EXPECT_TRUE(reply.contains(k)) << c.user << " lacks " << k;
    }
    // This request leaves out client_local_id, so a login has to work without it as well as with
    // an empty one.
    EXPECT_EQ(core::textAt(call("Member_Login", { { "userid", "20150101" }, { "userpwd", pw("abc123") } }), "user_name"), "张三");
}

TEST_F(SandboxAccounts, LoginRefusesWrongPasswordsUnknownUsersAndForeignKeys)
{
    // The foreign key has the same length as the server's own, so a field built with it is refused
    // because the private key does not match, not because the key is of another size.
    std::string other = foreignPublicKey();
    ASSERT_EQ(other.size(), 216u);
    struct Case {
        const char* what;
        std::string user;
        std::string field;
    };
    // Each row departs from a good login in one thing. The plain text row even holds the right
    // password, so the server must refuse what it cannot decrypt rather than compare it as it
    // stands.
    const Case cases[] = {
        { "wrong password", "20150101", pw("abc124") },
        { "unknown user", "29990101", pw("abc123") },
        { "empty user", "", pw("abc123") },
        { "other key", "20150101", encryptForServer(other, "abc123") },
        { "plain text password", "20150101", "abc123" },
        { "empty password field", "20150101", "" },
    };
    for (const auto& c : cases) {
        auto reply = call("Member_Login", { { "userid", c.user }, { "userpwd", c.field }, { "client_local_id", "" } });
        EXPECT_EQ(core::intAt(reply, "state"), -1) << c.what;
        EXPECT_FALSE(core::textAt(reply, "info").empty()) << c.what;
        EXPECT_FALSE(reply.contains("token")) << c.what;
    }
}

TEST_F(SandboxAccounts, RegistrationNeedsAFreshSmsCodeAndStoresAWorkingAccount)
{
    auto sent = call("System_SendSmsVCode", { { "sms_type", "0001" }, { "phone", "13700000009" } });
    EXPECT_EQ(sent["state"], "1"); // these callers compare the text "1"
    auto code = m_server->smsCodeFor("13700000009");
    ASSERT_TRUE(code);
    EXPECT_EQ(code->size(), 6u);
    // The development route has to show the same code that the fixture reads from the server
    // directly.
    auto dev = httpGet(m_server->rootUrl() + "/dev/sms?phone=13700000009");
    EXPECT_EQ(core::textAt(dev.json, "code"), *code);

    // The wrong code is picked so that it can't match by chance: "000000", or "111111" if the code
    // sent happens to be "000000".
    EXPECT_EQ(call("System_SmsVerify", { { "sms_type", "0001" }, { "phone", "13700000009" }, { "sms_code", "000000" == *code ? "111111" : "000000" } })["state"], "-1");
    // Neither the failed try before this nor this successful check uses up the code, since the
    // registration below still needs it.
    EXPECT_EQ(call("System_SmsVerify", { { "sms_type", "0001" }, { "phone", "13700000009" }, { "sms_code", *code } })["state"], "1");

    core::Value form { { "user_code", "13700000009" }, { "user_password", pw("pass99") }, { "user_name", "新同学" },
        { "user_type", "2" }, { "sex", "女" }, { "birthday", "2000-01-02" }, { "sms_code", *code } };
    EXPECT_EQ(core::intAt(call("Member_Register", form), "state"), 1);
    EXPECT_FALSE(login("13700000009", "pass99").empty());
    // The code is spent and the number taken.
    form["user_password"] = pw("pass99");
    // The password field is encrypted anew, so a reused field can't be what is refused. Either of
    // the two reasons above is enough for the -1.
    EXPECT_EQ(core::intAt(call("Member_Register", form), "state"), -1);
}

// The registration form offers the teacher's role too. A teacher reads the attendance of the students
// of the classes they teach; an account that made itself a teacher teaches none, and the development
// route does not act as it.
TEST_F(SandboxAccounts, ASelfRegisteredTeacherReadsNoStudentsAttendance)
{
    ASSERT_EQ(call("System_SendSmsVCode", { { "sms_type", "0001" }, { "phone", "13700000019" } })["state"], "1");
    core::Value form { { "user_code", "13700000019" }, { "user_password", pw("pass99") }, { "user_name", "新老师" },
        { "user_type", "1" }, { "sex", "男" }, { "birthday", "1980-01-02" }, { "sms_code", *m_server->smsCodeFor("13700000019") } };
    ASSERT_EQ(core::intAt(call("Member_Register", form), "state"), 1);
    // Takes the key from a login as the user, so it works only for accounts whose password is
    // still the seeded one.
    auto pkOf = [&](const std::string& user) {
        return core::textAt(call("Member_Login", { { "userid", user }, { "userpwd", pw("abc123") } }), "pk_user");
    };
    const std::string zhang = pkOf("20150101"); // 软件工程1501班, taught by T20100001
    const std::string qian = pkOf("20150103"); // 英语1501班, not taught by T20100001
    // A course this student attends, taken from the first entry of their own list; an empty
    // user_code asks for the caller's courses. All readers below ask about this one course,
    // whichever student they name.
    const std::string course = core::textAt(
        callAs(login("20150101", "abc123"), "RollCall_all_Source", { { "user_code", "" } })["source_list"][0], "source_code");
    ASSERT_FALSE(course.empty());
    // Counts how many of the three attendance functions answer. Each comparison adds 0 or 1, so 3
    // means all of them and 0 none; a 1 or 2 would mean that the functions apply different rules.
    auto reads = [&](const std::string& token, const std::string& student) {
        int allowed = 0;
        allowed += core::intAt(callAs(token, "RollCall_PersonTotalSign", { { "source_code", "" }, { "user_code", student }, { "start", "" }, { "end", "" } }),
                       "state")
            == 1;
        allowed += core::intAt(callAs(token, "RollCall_all_Source", { { "user_code", student } }), "state") == 1;
        allowed += core::intAt(callAs(token, "RollCall_LessonSignDetail",
                                   { { "source_code", course }, { "user_code", student }, { "start", "" }, { "end", "" } }),
                       "state")
            == 1;
        return allowed;
    };
    struct Case {
        const char* reader;
        const char* password;
        std::string student;
        int allowed; // of the three reads
    };
    // The teacher's two rows show that the role alone opens nothing: the same account gets 3 for a
    // student of its class and 0 for one outside it. The registered teacher gets 0 for both.
    const Case cases[] = {
        { "13700000019", "pass99", zhang, 0 },
        { "13700000019", "pass99", qian, 0 },
        { "T20100001", "abc123", zhang, 3 },
        { "T20100001", "abc123", qian, 0 },
        { "demo2015", "abc123", zhang, 0 }, // a classmate
        { "20150101", "abc123", zhang, 3 }, // their own
    };
    for (const auto& c : cases)
        EXPECT_EQ(reads(login(c.reader, c.password), c.student), c.allowed) << c.reader << " reading " << (c.student == zhang ? "张三" : "钱七");

    // The development route acts only as the school's own accounts.
    const std::string route = m_server->rootUrl() + "/dev/call";
    // The body names the account to act as and the function; the other fields are the function's
    // parameters. The last request differs from this one only in the account and gets 200, so the
    // 400 is for who is asking, not for how.
    auto asRegistered = httpPost(route, "as=13700000019&function=RollCall_PersonTotalSign&user_code=" + zhang);
    EXPECT_EQ(asRegistered.status, 400) << asRegistered.body;
    EXPECT_FALSE(asRegistered.json.contains("absent"));
    EXPECT_EQ(httpPost(route, "as=T20100001&function=RollCall_PersonTotalSign&user_code=" + zhang).status, 200);
}

TEST_F(SandboxAccounts, SmsCodesExpireAfterTenMinutes)
{
    call("System_SendSmsVCode", { { "sms_type", "0003" }, { "phone", "13700000010" } });
    auto code = *m_server->smsCodeFor("13700000010");
    // Time comes from the fixture's clock, so nothing waits. After 540 seconds the code is still
    // inside its 600.
    m_clock->advance(9 * 60);
    EXPECT_EQ(call("System_SmsVerify", { { "sms_type", "0003" }, { "phone", "13700000010" }, { "sms_code", code } })["state"], "1");
    // Now 661 seconds have passed since the code was sent, but only 121 since it was checked. A
    // check that restarted the ten minutes would let the code through here.
    m_clock->advance(61 + 60);
    EXPECT_EQ(call("System_SmsVerify", { { "sms_type", "0003" }, { "phone", "13700000010" }, { "sms_code", code } })["state"], "-1");
    EXPECT_EQ(call("System_SendSmsVCode", { { "sms_type", "0003" }, { "phone", "12345" } })["state"], "-1");
}

TEST_F(SandboxAccounts, ForgottenPasswordIsResetWithTheCodeSentToTheAccountsPhone)
{
    // An unknown account and one without a phone are both refused, as there is no number to send a
    // code to.
    EXPECT_EQ(core::intAt(call("Member_CheckUserAndSendSms", { { "user_code", "29990101" } }), "state"), -1);
    EXPECT_EQ(core::intAt(call("Member_CheckUserAndSendSms", { { "user_code", "20160101" } }), "state"), -1); // no phone
    EXPECT_EQ(core::intAt(call("Member_CheckUserAndSendSms", { { "user_code", "20150101" } }), "state"), 1);
    // The resend names the account by its number; the code goes to the same phone.
    EXPECT_EQ(call("System_SendSmsVCode", { { "sms_type", "0001" }, { "phone", "20150101" } })["state"], "1");
    auto code = m_server->smsCodeFor("13800000001");
    ASSERT_TRUE(code);
    // With a character put in front, the code can't equal the real one. This refusal must leave
    // the code usable, because the same form succeeds once the right code is set.
    core::Value reset { { "user_code", "20150101" }, { "password", pw("fresh77") }, { "sms_code", "x" + *code } };
    EXPECT_EQ(core::intAt(call("Member_ForgetPassWord", reset), "state"), -1);
    reset["sms_code"] = *code;
    EXPECT_EQ(core::intAt(call("Member_ForgetPassWord", reset), "state"), 1);
    // The reset replaces the password: the old one stops working at once, and the caller needed no
    // token to do it.
    EXPECT_TRUE(login("20150101", "abc123").empty());
    EXPECT_FALSE(login("20150101", "fresh77").empty());
}

TEST_F(SandboxAccounts, PasswordChangeChecksTheOldPasswordAndMarksItChanged)
{
    std::string token = login("20160101", "new123");
    // One token serves all the changes, and the empty sms_code is accepted because the old
    // password vouches for the caller.
    auto change = [&](const std::string& oldPw, const std::string& newPw) {
        return core::intAt(callAs(token, "Member_ChangePassWord", { { "oldpassword", pw(oldPw) }, { "password", pw(newPw) }, { "sms_code", "" } }),
            "state");
    };
    // Each refused try has one fault, first the old password and then the new one. The accepted
    // change comes last because after it "new123" is no longer the old password.
    EXPECT_EQ(change("wrong1", "better2"), -1);
    EXPECT_EQ(change("new123", "123456"), -1); // digits only
    EXPECT_EQ(change("new123", "better2"), 1);
    auto reply = call("Member_Login", { { "userid", "20160101" }, { "userpwd", pw("better2") } });
    EXPECT_EQ(core::intAt(reply, "initUser"), 1);
}

TEST_F(SandboxAccounts, ProfileChangesAndDetailsAreTheUsersOwn)
{
    std::string token = login("20150101", "abc123");
    // With both userpk and easid empty, the answer is about the caller.
    auto detail = callAs(token, "Member_DetailInfo", { { "userpk", "" }, { "easid", "" } });
    ASSERT_EQ(core::intAt(detail, "state"), 1);
    const auto& d = detail["detail"];
    EXPECT_EQ(core::textAt(d, "user_name"), "张三");
    EXPECT_EQ(core::textAt(d, "team_name"), "软件工程1501班");
    for (const char* k : { "user_code", "user_pic", "easid", "userpk", "is_friends", "signature", "birthday", "user_email",
             "user_phone", "year", "group_name", "org_name", "qualification", "user_type", "integral", "sex" })
        EXPECT_TRUE(d.contains(k)) << k;

    auto friendDetail = callAs(token, "Member_DetailInfo", { { "userpk", "" }, { "easid", "imdemo2015" } });
    EXPECT_EQ(core::textAt(friendDetail["detail"], "user_name"), "李四");
    EXPECT_EQ(core::textAt(friendDetail["detail"], "is_friends"), "1");

    // A new number comes with a verified binding code sent to it.
    ASSERT_EQ(call("System_SendSmsVCode", { { "sms_type", "0003" }, { "phone", "13700000011" } })["state"], "1");
    // The change request has no field for a code, so the number must be verified before it is
    // sent.
    ASSERT_EQ(call("System_SmsVerify", { { "sms_type", "0003" }, { "phone", "13700000011" }, { "sms_code", *m_server->smsCodeFor("13700000011") } })["state"], "1");
    core::Value change { { "sex", "" }, { "birthday", "" }, { "user_email", "" }, { "user_phone", "13700000011" }, { "signed", "" } };
    EXPECT_EQ(core::intAt(callAs(token, "Member_ChangeInfo", change), "state"), 1);
    // The same form goes on with one field changed at a time: a number that belongs to another
    // account, then a birthday in month 13. Each has to be refused as a whole.
    change["user_phone"] = "13800000002"; // 李四's number
    EXPECT_EQ(core::intAt(callAs(token, "Member_ChangeInfo", change), "state"), -1);
    change["user_phone"] = "";
    change["birthday"] = "1997-13-40";
    EXPECT_EQ(core::intAt(callAs(token, "Member_ChangeInfo", change), "state"), -1);
    // The first number is still stored, so the refused changes wrote nothing. The birthday is the
    // seeded one although the accepted change sent it empty: an empty birthday means keep, not
    // clear.
    auto after = callAs(token, "Member_DetailInfo", { { "userpk", "" }, { "easid", "" } });
    EXPECT_EQ(core::textAt(after["detail"], "user_phone"), "13700000011");
    EXPECT_EQ(core::textAt(after["detail"], "birthday"), "1997-05-12");

    // A logout names the account it ends: another user's number is refused.
    EXPECT_EQ(core::intAt(callAs(token, "Member_LoginOut", { { "user_code", "demo2015" }, { "client_local_id", "" }, { "client_version", "1" } }),
                  "state"),
        -1);
}

TEST_F(SandboxAccounts, ADeviceBindsToOneAccountAndAnAccountToOneDevice)
{
    std::string zhang = login("20150101", "abc123");
    std::string li = login("demo2015", "abc123");
    // Binding the same device again succeeds, so a client may repeat the request. A second device
    // for this account, this device for another account and an empty code are refused.
    EXPECT_EQ(core::intAt(callAs(zhang, "Member_BoundPhone", { { "phone_code", "5555555555" } }), "state"), 1);
    EXPECT_EQ(core::intAt(callAs(zhang, "Member_BoundPhone", { { "phone_code", "5555555555" } }), "state"), 1);
    EXPECT_EQ(core::intAt(callAs(zhang, "Member_BoundPhone", { { "phone_code", "6666666666" } }), "state"), -1);
    EXPECT_EQ(core::intAt(callAs(li, "Member_BoundPhone", { { "phone_code", "5555555555" } }), "state"), -1);
    EXPECT_EQ(core::intAt(callAs(li, "Member_BoundPhone", { { "phone_code", "" } }), "state"), -1);
    // A later login reports the binding in client_id, which is empty for this account as seeded.
    auto again = call("Member_Login", { { "userid", "20150101" }, { "userpwd", pw("abc123") } });
    EXPECT_EQ(core::textAt(again, "client_id"), "5555555555");
    // The face key is read from the bound device only.
    EXPECT_EQ(core::intAt(callAs(zhang, "Member_Get_Face", { { "phone_code", "5555555555" } }), "state"), 1);
    EXPECT_EQ(core::intAt(callAs(zhang, "Member_Get_Face", { { "phone_code", "7777777777" } }), "state"), -1);
}

TEST_F(SandboxAccounts, FreshmanDataEndsTheFreshmanSteps)
{
    std::string token = login("20160101", "new123");
    core::Value data { { "high_school", "第一中学" }, { "home_adress", "幸福路1号" }, { "parents", "王大" }, { "relationship", "父子" },
        { "contact", "13600000000" }, { "anticipate_date", "2016-09-01" }, { "want_new_phone", "1" }, { "id_card", "110101199807010011" } };
    EXPECT_EQ(core::intAt(callAs(token, "Member_Rookie_PersonInfo", data), "state"), 1);
    // The new login reads the stored state; the same account answers 1 here before it has given
    // its data.
    EXPECT_EQ(core::intAt(call("Member_Login", { { "userid", "20160101" }, { "userpwd", pw("new123") } }), "new_join"), 0);
}

// The freshman form's checks hold on the server too, and the data is taken only from a freshman.
TEST_F(SandboxAccounts, FreshmanDataIsCheckedAsTheFormChecksIt)
{
    // A form that passes, into which each row below puts one value. Its arrival date is empty,
    // which is allowed, while a date that is given must have the right format.
    const core::Value good { { "high_school", "第一中学" }, { "home_adress", "幸福路1号" }, { "parents", "王大" },
        { "relationship", "父子" }, { "contact", "13600000000" }, { "anticipate_date", "" }, { "want_new_phone", "0" },
        { "id_card", "110101199807010011" } };
    struct Case {
        const char* key;
        const char* value;
        const char* info; // nullptr: accepted
    };
    // The contact rows mark out the accepted shapes: a mobile number of 11 digits, or a landline
    // of 7 or 8 with an optional area code in front and extension behind. Area codes of 3 and 4
    // digits pass and one of 2 fails; extensions of 1 and 3 digits pass and one of 5 fails. The
    // long id_card has 19 characters.
    const Case cases[] = {
        { "id_card", "", "身份证号不能为空" },
        { "id_card", "1101011998070100112", "身份证号不能超过18位" },
        { "home_adress", "", "地址不能为空" },
        { "parents", "", "亲属姓名不能为空" },
        { "relationship", "", "关系不能为空" },
        { "contact", "", "联系方式不能为空" },
        { "contact", "1360000000", "手机号格式不正确" },
        { "contact", "136000000001", "手机号格式不正确" },
        { "contact", "010-1234567-12345", "手机号格式不正确" },
        { "contact", "12-12345678", "手机号格式不正确" },
        { "contact", "0571-", "手机号格式不正确" },
        { "contact", "电话13600000000", "手机号格式不正确" },
        { "high_school", "", "毕业学校不能为空" },
        { "want_new_phone", "", "是否预约新号码不正确" },
        { "want_new_phone", "2", "是否预约新号码不正确" },
        { "anticipate_date", "九月一日", "报到时间格式不正确" },
        { "contact", "12345678", nullptr },
        { "contact", "010-12345678", nullptr },
        { "contact", "0571-1234567-8", nullptr },
        { "contact", "1234567-123", nullptr },
        { "anticipate_date", "2016-09-01", nullptr },
    };
    // One login serves all rows, and the accepted ones follow each other on the same account. Data
    // may therefore be sent again after it was taken, so the check for a freshman can't rest on
    // new_join, which the first acceptance sets to 0.
    std::string freshman = login("20160101", "new123");
    for (const auto& c : cases) {
        core::Value data = good;
        data[c.key] = c.value;
        auto reply = callAs(freshman, "Member_Rookie_PersonInfo", data);
        EXPECT_EQ(core::intAt(reply, "state"), c.info ? -1 : 1) << c.key << "=" << c.value << " " << reply.dump();
        if (c.info) {
            EXPECT_EQ(core::textAt(reply, "info"), c.info) << c.key << "=" << c.value;
        }
    }
    // Other students, teachers and administrators have no freshman data to give.
    for (auto [user, password] : { std::pair { "20150101", "abc123" }, std::pair { "T20100001", "abc123" }, std::pair { "admin", "abc123" } }) {
        // The form is the one that passes for a freshman, so only the kind of account can be the
        // reason for the refusal, and the message has to say so.
        auto reply = callAs(login(user, password), "Member_Rookie_PersonInfo", good);
        EXPECT_EQ(core::intAt(reply, "state"), -1) << user;
        EXPECT_EQ(core::textAt(reply, "info"), "只有新生需要填写入学资料") << user;
    }
}

} // namespace
} // namespace kestro::testing
