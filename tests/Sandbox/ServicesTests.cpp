// Pictures, the face service stand-in, the fixed web pages, the development endpoints and the
// organisation functions of the sign-in area.

#include "SandboxFixture.h"

#include "Platform/Core/Encoding.h"
#include "Sandbox/base/Database.h"
#include "Sandbox/base/Pictures.h"

#include <sys/stat.h>

#include <map>
#include <set>
#include <thread>

namespace kestro::testing {
namespace {

using SandboxServices = SandboxTest;

int faceA(int x, int y)
{
    return (x / 20 + y / 20) % 2 ? 220 : 30;
}
int faceB(int x, int y)
{
    return x < 80 ? 240 : 10 + y / 2;
}

std::string multipartFace(const std::string& boundary, const std::map<std::string, std::string>& fields, const std::string& jpeg)
{
    std::string body;
    for (const auto& [k, v] : fields)
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + k + "\"\r\n\r\n" + v + "\r\n";
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"image\"; filename=\"img.jpg\"\r\n"
            "Content-Type: image/jpeg\r\n\r\n" + jpeg + "\r\n--" + boundary + "--\r\n";
    return body;
}

TEST_F(SandboxServices, UploadedPicturesAreServedAtTheirAddress)
{
    std::string token = login("20150101", "abc123");
    std::string jpeg = makeJpeg(32, 32, 80, faceA);
    auto reply = callAs(token, "System_Up_Pic", { { "filedata", core::base64Encode(core::base64Encode(jpeg, 64)) } });
    ASSERT_EQ(core::intAt(reply, "state"), 1) << reply.dump();
    std::string url = core::textAt(reply, "imgUrl");
    EXPECT_EQ(url.rfind(m_server->rootUrl() + "/pic/", 0), 0u) << url;
    auto got = httpGet(url);
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, jpeg);

    // A phone photo is far larger than a small form: its upload must not be refused for size.
    std::string photo = makeJpeg(480, 480, 95, faceA);
    ASSERT_GT(photo.size(), 16u * 1024);
    auto big = callAs(token, "System_Up_Pic", { { "filedata", core::base64Encode(core::base64Encode(photo, 64)) } });
    ASSERT_EQ(core::intAt(big, "state"), 1) << big.dump();
    EXPECT_EQ(httpGet(core::textAt(big, "imgUrl")).body, photo);

    EXPECT_EQ(core::intAt(callAs(token, "System_Up_Pic", { { "filedata", core::base64Encode(core::base64Encode("not a picture")) } }), "state"), -1);
    EXPECT_EQ(core::intAt(callAs(token, "System_Up_Pic", { { "filedata", "***" } }), "state"), -1);
    EXPECT_EQ(httpGet(m_server->rootUrl() + "/pic/..%2Fsandbox.sqlite").status, 404);
    EXPECT_EQ(httpGet(m_server->rootUrl() + "/pic/0123456789abcdef0123456789abcdef.jpg").status, 404);
}

// Pictures live on in the data folder from one run to the next, and the next run listens on another
// port: what the earlier run answered must still lead to the picture.
TEST_F(SandboxServices, PicturesOfAnEarlierRunAreReachedOnTheNextRunsPort)
{
    std::string token = login("20150101", "abc123");
    std::string jpeg = makeJpeg(32, 32, 80, faceB);
    auto upload = callAs(token, "System_Up_Pic", { { "filedata", core::base64Encode(core::base64Encode(jpeg, 64)) } });
    std::string earlier = core::textAt(upload, "imgUrl");
    ASSERT_EQ(earlier.rfind(m_server->rootUrl() + "/pic/", 0), 0u) << upload.dump();
    // The client hands the address it was given back as the profile picture, a log's and a topic's pictures.
    ASSERT_EQ(core::intAt(callAs(token, "Member_ChangeUserPic", { { "userpic", earlier } }), "state"), 1);
    auto columns = callAs(token, "Activity_Find_UserTopicType", {});
    std::string column = core::textAt(columns["list"][0], "pk_type");
    auto topic = callAs(token, "Activity_Add_Topic", { { "pk_topic_type", column }, { "topic_name", "湖边" },
        { "topic_value", "拍的照片" }, { "topic_pic", earlier + ",https://example.com/a.jpg" } });
    ASSERT_EQ(core::intAt(topic, "state"), 1) << topic.dump();
    std::string topicPk = core::textAt(topic, "pk_topic");

    std::string oldRoot = m_server->rootUrl();
    for (int attempt = 0; attempt < 3 && m_server->rootUrl() == oldRoot; ++attempt) {
        m_server = std::make_unique<sandbox::Server>();
        ASSERT_TRUE(m_server->start(options())) << m_server->error();
    }
    ASSERT_NE(m_server->rootUrl(), oldRoot);
    EXPECT_NE(httpGet(earlier).status, 200) << "the earlier run's port is gone";

    token = login("20150101", "abc123");
    std::string now = m_server->rootUrl() + "/pic/" + earlier.substr(earlier.rfind('/') + 1);
    auto detail = callAs(token, "Member_DetailInfo", { { "userpk", "" }, { "easid", "" } })["detail"];
    EXPECT_EQ(core::textAt(detail, "user_pic"), now);
    auto got = httpGet(core::textAt(detail, "user_pic"));
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, jpeg);
    auto item = callAs(token, "Activity_Find_TopicItem", { { "pk_topic", topicPk } });
    EXPECT_EQ(core::textAt(item, "topic_pic"), now + ",https://example.com/a.jpg") << "another site's address stays as it was";
    // The address is built on the host the request came to.
    std::string localhostBase = "http://localhost:" + m_server->rootUrl().substr(m_server->rootUrl().rfind(':') + 1) + "/";
    auto viaName = postInterface(localhostBase + "campus/", interfaceField("Member_DetailInfo",
        { { "userKey", token }, { "userpk", "" }, { "easid", "" }, { "Source_PlatForm", "1" } }));
    EXPECT_EQ(core::textAt(viaName.json["detail"], "user_pic"), localhostBase + "pic/" + earlier.substr(earlier.rfind('/') + 1));
}

// Databases written before pictures were stored by name hold the address of that run's port.
TEST_F(SandboxServices, AnOldDatabasesLoopbackAddressesAreStoredByNameOnOpen)
{
    std::string token = login("20150101", "abc123");
    std::string picture = makeJpeg(24, 24, 80, faceB);
    auto upload = callAs(token, "System_Up_Pic", { { "filedata", core::base64Encode(core::base64Encode(picture, 64)) } });
    std::string name = core::textAt(upload, "imgUrl").substr(core::textAt(upload, "imgUrl").rfind('/') + 1);
    m_server.reset();
    {
        auto db = sandbox::Database::open(m_home->path() / "sandbox" / "sandbox.sqlite", true);
        ASSERT_TRUE(db);
        db->run("UPDATE users SET user_pic = ? WHERE user_code = '20150101'", { "http://127.0.0.1:46557/pic/" + name });
        // A picture this server never held, and a text that only mentions an address, stay as written.
        db->run("UPDATE users SET user_pic = 'http://127.0.0.1:46557/pic/0123456789abcdef0123456789abcdef.jpg' "
                "WHERE user_code = 'demo2015'");
        db->run("UPDATE users SET signature = ? WHERE user_code = '20150101'", { "看 http://127.0.0.1:46557/pic/" + name });
        db->run("DELETE FROM settings WHERE key = 'pictures_by_name'");
    }
    m_server = std::make_unique<sandbox::Server>();
    ASSERT_TRUE(m_server->start(options())) << m_server->error();
    token = login("20150101", "abc123");
    auto detail = callAs(token, "Member_DetailInfo", { { "userpk", "" }, { "easid", "" } })["detail"];
    EXPECT_EQ(core::textAt(detail, "user_pic"), m_server->rootUrl() + "/pic/" + name);
    EXPECT_EQ(httpGet(core::textAt(detail, "user_pic")).body, picture);
    EXPECT_EQ(core::textAt(detail, "signature"), "看 http://127.0.0.1:46557/pic/" + name);
    auto li = callAs(token, "Member_DetailInfo", { { "userpk", "" }, { "easid", "imdemo2015" } })["detail"];
    EXPECT_EQ(core::textAt(li, "user_pic"), "http://127.0.0.1:46557/pic/0123456789abcdef0123456789abcdef.jpg");
}

// What a client may send as a picture address: only our own pictures' names are taken from it, and
// nothing it sends becomes a path outside the pictures folder.
TEST_F(SandboxServices, APictureAddressNeverNamesAFileOutsideThePictures)
{
    std::string token = login("20150101", "abc123");
    auto upload = callAs(token, "System_Up_Pic", { { "filedata", core::base64Encode(core::base64Encode(makeJpeg(16, 16, 80, faceA), 64)) } });
    std::string name = core::textAt(upload, "imgUrl").substr(core::textAt(upload, "imgUrl").rfind('/') + 1);
    std::string root = m_server->rootUrl();
    struct Case {
        std::string sent;
        int state;
        std::string answered; // as Member_DetailInfo shows it afterwards
    };
    const Case cases[] = {
        { "http://127.0.0.1:1/pic/" + name, 1, root + "/pic/" + name },
        { "/pic/" + name, 1, root + "/pic/" + name },
        { "http://127.0.0.1:1/pic/../sandbox.sqlite", 1, "http://127.0.0.1:1/pic/../sandbox.sqlite" },
        { "http://127.0.0.1:1/pic/..%2Fsandbox.sqlite", 1, "http://127.0.0.1:1/pic/..%2Fsandbox.sqlite" },
        { "http://127.0.0.1:1/pic/" + name + "?x=1", 1, "http://127.0.0.1:1/pic/" + name + "?x=1" },
        { "http://example.com/pic/" + name, 1, "http://example.com/pic/" + name },
        { "/pic/../sandbox.sqlite", -1, "" },
        { "/pic/../../etc/passwd.jpg", -1, "" },
        { "/etc/passwd", -1, "" },
    };
    for (const auto& c : cases) {
        auto reply = callAs(token, "Member_ChangeUserPic", { { "userpic", c.sent } });
        EXPECT_EQ(core::intAt(reply, "state"), c.state) << c.sent << " " << reply.dump();
        if (c.state != 1)
            continue;
        auto detail = callAs(token, "Member_DetailInfo", { { "userpk", "" }, { "easid", "" } })["detail"];
        EXPECT_EQ(core::textAt(detail, "user_pic"), c.answered) << c.sent;
    }
    EXPECT_EQ(httpGet(root + "/pic/..%2Fsandbox.sqlite").status, 404);
}

TEST(SandboxPictureHost, OnlyAPlainHostBecomesThePicturesAddress)
{
    const std::pair<const char*, const char*> cases[] = {
        { "127.0.0.1:8080", "http://127.0.0.1:8080/pic/" },
        { "localhost", "http://localhost/pic/" },
        { "campus.example-1.cn:80", "http://campus.example-1.cn:80/pic/" },
        { "[::1]:9000", "http://[::1]:9000/pic/" },
        { "", "" },
        { "evil.com/x?", "" },
        { "a@b.com", "" },
        { "host:80\r\nX-Other: 1", "" },
        { "host:80:81", "" },
        { "host:1234567", "" },
        { "[::1]x", "" },
        { "host:", "" },
    };
    for (auto [host, base] : cases)
        EXPECT_EQ(sandbox::pictureBaseForHost(host), base) << host;
    EXPECT_EQ(sandbox::pictureBaseForHost("127.0.0.1:8081", 8080), "http://127.0.0.1:8080/pic/") << "the roll-call port serves no pictures";
}

TEST_F(SandboxServices, SomeSeededStudentsHaveDrawnHeadPicturesServedAtTheirAddresses)
{
    std::string token = login("20150101", "abc123");
    auto friends = callAs(token, "Member_Contacts", { { "page_num", "-1" }, { "page_size", "20" } })["friendsList"];
    std::map<std::string, std::string> pictures;
    for (const auto& f : friends)
        pictures[core::textAt(f, "user_name")] = core::textAt(f, "user_pic");
    ASSERT_TRUE(pictures.contains("李四") && pictures.contains("赵六")) << friends.dump();
    EXPECT_EQ(pictures["李四"], m_server->rootUrl() + "/pic/user-lisi.png");
    std::set<std::string> bodies;
    for (const auto& name : { "李四", "赵六" }) {
        auto got = httpGet(pictures[name]);
        ASSERT_EQ(got.status, 200) << name;
        EXPECT_EQ(got.body.compare(0, 8, "\x89PNG\r\n\x1A\n"), 0) << name;
        EXPECT_GT(got.body.size(), 1000u) << name << ": a drawn picture, not a plain box";
        bodies.insert(got.body);
    }
    EXPECT_EQ(bodies.size(), 2u) << "each has a picture of their own";
    // A student who had chosen a picture keeps it: the seeding gives pictures only once, to the empty.
    auto own = callAs(token, "Member_DetailInfo", { { "userpk", "" }, { "easid", "" } })["detail"];
    EXPECT_EQ(core::textAt(own, "user_pic"), "");
}

TEST_F(SandboxServices, SeededTopicPicturesAreServedAtTheirAddresses)
{
    std::string token = login("20150101", "abc123");
    auto columns = callAs(token, "Activity_Find_UserTopicType", {});
    ASSERT_EQ(core::intAt(columns, "state"), 1) << columns.dump();
    auto topics = callAs(token, "Activity_Find_TopicList",
        { { "pk_topic_type", core::textAt(columns["list"][0], "pk_type") }, { "page_num", "1" } });
    ASSERT_EQ(core::intAt(topics, "state"), 1) << topics.dump();
    std::vector<std::string> urls;
    for (const auto& topic : topics["list"]) {
        std::string pics = core::textAt(topic, "topic_pic");
        for (size_t from = 0; !pics.empty() && from <= pics.size();) {
            size_t comma = std::min(pics.find(',', from), pics.size());
            urls.push_back(pics.substr(from, comma - from));
            from = comma + 1;
        }
    }
    ASSERT_FALSE(urls.empty()) << topics.dump();
    for (const auto& url : urls) {
        // The first look draws the picture, the second finds it kept: the same PNG both times.
        auto first = httpGet(url);
        ASSERT_EQ(first.status, 200) << url;
        EXPECT_EQ(first.body.compare(0, 8, "\x89PNG\r\n\x1A\n"), 0) << url;
        EXPECT_EQ(httpGet(url).body, first.body) << url;
    }
    // A name in the seeded form that was never seeded is not drawn.
    EXPECT_EQ(httpGet(m_server->rootUrl() + "/pic/community-unknown.png").status, 404);
    EXPECT_EQ(httpGet(m_server->rootUrl() + "/pic/Community-lake.png").status, 404);
}

TEST_F(SandboxServices, FaceServiceMatchesTheRegisteredFaceAndBindsItsGroup)
{
    std::string token = login("20150101", "abc123");
    auto info = call("Member_Login", { { "userid", "20150101" }, { "userpwd", pw("abc123") } });
    std::string userPk = core::textAt(info, "pk_user");
    std::string face = m_server->faceServiceUrl();
    const std::string boundary = "kestro-boundary";
    const std::string type = "multipart/form-data; boundary=" + boundary;

    auto reg = httpPost(face, multipartFace(boundary, { { "sst", "reg" }, { "appid", "3b0d7f2a" }, { "auth_id", userPk }, { "property", "del" }, { "token", token } }, makeJpeg(160, 160, 95, faceA)), type);
    ASSERT_EQ(core::intAt(reg.json, "ret"), 0) << reg.body;
    EXPECT_EQ(core::textAt(reg.json, "rst"), "success");
    std::string gid = core::textAt(reg.json, "gid");
    ASSERT_FALSE(gid.empty());

    auto verify = [&](const std::string& jpeg, const std::string& who) {
        return httpPost(face, multipartFace(boundary, { { "sst", "verify" }, { "appid", "3b0d7f2a" }, { "auth_id", who }, { "gid", gid }, { "wait_time", "3000" }, { "app_key", m_server->faceAppKey() } }, jpeg), type).json;
    };
    auto same = verify(makeJpeg(160, 160, 40, faceA), userPk); // the same face, saved at a lower quality
    EXPECT_EQ(core::intAt(same, "ret"), 0);
    EXPECT_EQ(same["verf"], true);
    EXPECT_EQ(verify(makeJpeg(160, 160, 95, faceB), userPk)["verf"], false);
    EXPECT_NE(core::intAt(verify(makeJpeg(160, 160, 95, faceA), "someone-else"), "ret"), 0);
    EXPECT_NE(core::intAt(verify("not a jpeg", userPk), "ret"), 0);

    // Only a group registered for this user becomes the account's face key.
    EXPECT_EQ(core::intAt(callAs(token, "Member_Update_Face", { { "face_key", "no-such-group" } }), "state"), -1);
    EXPECT_EQ(core::intAt(callAs(token, "Member_Update_Face", { { "face_key", gid } }), "state"), 1);
    EXPECT_EQ(core::textAt(callAs(token, "Member_Get_Face", { { "phone_code", "" } }), "face_key"), gid);
    EXPECT_EQ(core::intAt(callAs(login("demo2015", "abc123"), "Member_Update_Face", { { "face_key", gid } }), "state"), -1);
}

// A picture's fine grain, which JPEG keeps at high quality: the file grows with the picture.
int grain(int x, int y)
{
    return (x * 7919 + y * 104729 + (x ^ y) * 31) % 251;
}

// The face service's form with the picture in base64 is taken as far as a request body may go (the
// HTTP library's own form parser answered more than 8 KB with an empty 413), and whatever it refuses
// before the service reads the fields is answered in JSON.
TEST_F(SandboxServices, FaceServiceTakesItsBase64FormUpToTheBodyLimit)
{
    std::string token = login("20150101", "abc123");
    std::string userPk = core::textAt(call("Member_Login", { { "userid", "20150101" }, { "userpwd", pw("abc123") } }), "pk_user");
    std::string face = m_server->faceServiceUrl();
    auto form = [&](const std::map<std::string, std::string>& fields, const std::string& jpeg) {
        std::string body = "image=" + formEscape(core::base64Encode(jpeg));
        for (const auto& [k, v] : fields)
            body += "&" + k + "=" + formEscape(v);
        return body;
    };
    struct Case {
        const char* what;
        std::string jpeg;
        size_t formAtLeast;
    };
    const Case cases[] = {
        { "a small picture", makeJpeg(64, 64, 80, faceA), 0 },
        { "a form of 9 KB", makeJpeg(160, 160, 95, grain), 9 * 1024 },
        // 845 KB and more of picture, over 1.1 MB in base64.
        { "a large picture", makeJpeg(1000, 1000, 100, grain), 1127 * 1024 },
    };
    for (const auto& c : cases) {
        std::string reg = form({ { "sst", "reg" }, { "appid", "3b0d7f2a" }, { "auth_id", userPk }, { "property", "del" }, { "token", token } }, c.jpeg);
        ASSERT_GE(reg.size(), c.formAtLeast) << c.what;
        auto registered = httpPost(face, reg);
        ASSERT_EQ(registered.status, 200) << c.what << ": " << registered.body.substr(0, 300);
        ASSERT_EQ(core::intAt(registered.json, "ret"), 0) << c.what << ": " << registered.body;
        auto verified = httpPost(face,
            form({ { "sst", "verify" }, { "appid", "3b0d7f2a" }, { "auth_id", userPk }, { "gid", core::textAt(registered.json, "gid") },
                     { "app_key", m_server->faceAppKey() } },
                c.jpeg));
        EXPECT_EQ(verified.json["verf"], true) << c.what << ": " << verified.body;
    }
    // Over the limit of a request body, or cut short: refused in JSON.
    auto tooLarge = rawExchange(m_server->port(),
        "POST /face HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 60000000\r\n\r\nsst=reg");
    EXPECT_EQ(tooLarge.status, 413) << tooLarge.text;
    EXPECT_NE(tooLarge.text.find("\"state\":-1"), std::string::npos) << tooLarge.text;
    auto broken = httpPost(face, "--f\r\nContent-Disposition: form-data; name=\"sst\"\r\n\r\nreg", "multipart/form-data; boundary=f");
    EXPECT_EQ(broken.status, 400) << broken.body;
    EXPECT_EQ(core::intAt(broken.json, "state"), -1) << broken.body;
}

TEST_F(SandboxServices, FixedPagesHaveTitles)
{
    struct Case {
        std::string path;
        std::string title;
    };
    const Case cases[] = {
        { "/privacy.html", "<title>服务协议</title>" },
        { "/phone.html", "<title>禾木校园</title>" },
        { "/", "<title>禾木校园</title>" },
        { "/badge.html", "<title>勋章说明</title>" },
        { "/egg/index.html?jifen=5", "本次获得积分：5" },
        { "/egg/index.html?jifen=%3Cscript%3E", "本次获得积分：0" },
    };
    for (const auto& c : cases) {
        auto page = httpGet(m_server->webSiteUrl() + c.path);
        EXPECT_EQ(page.status, 200) << c.path;
        EXPECT_NE(page.body.find(c.title), std::string::npos) << c.path << ": " << page.body;
    }
    EXPECT_EQ(httpGet(m_server->webSiteUrl() + "/nothing.html").status, 404);
}

TEST_F(SandboxServices, ClockEndpointSetsTheServerTime)
{
    auto set = httpPost(m_server->rootUrl() + "/dev/clock", "now=" + formEscape("2026-03-03 10:05:00"));
    EXPECT_EQ(set.status, 200);
    EXPECT_EQ(core::textAt(call("System_DateTime"), "info"), "2026-03-03 10:05:00");
    EXPECT_EQ(httpPost(m_server->rootUrl() + "/dev/clock", "now=tomorrow").status, 400);
    httpPost(m_server->rootUrl() + "/dev/clock", R"({"now":"follow"})", "application/json");
    EXPECT_EQ(core::textAt(call("System_DateTime"), "info"), "2026-03-02 08:00:00");
    EXPECT_EQ(httpGet(m_server->rootUrl() + "/dev/sms?phone=13000000000").status, 404);
}

TEST_F(SandboxServices, TheCallRouteActsAsAnAccountWithThatAccountsRights)
{
    std::string token = login("demo2015", "abc123");
    ASSERT_EQ(core::intAt(callAs(token, "RollCall_LeaveApply",
                              { { "leave_start", "2026-03-04 08:00" }, { "leave_end", "2026-03-04 18:00" },
                                  { "leave_reason", "发烧" }, { "leave_type", "1" } }),
                  "state"),
        1);
    std::string route = m_server->rootUrl() + "/dev/call";
    // The teacher of the class lists it and approves it (form fields, as curl sends them).
    auto pending = httpPost(route, "as=T20100001&function=RollCall_LeaveRecord&type=1");
    ASSERT_EQ(pending.status, 200) << pending.body;
    ASSERT_EQ(pending.json["record_list"].size(), 1u) << pending.body;
    std::string code = core::textAt(pending.json["record_list"][0], "leave_code");
    // Another student may not decide it: the function's own rights hold for the account named.
    auto byStudent = httpPost(route, "as=20150101&function=RollCall_DealLeaveRecord&record_action=2&record_id=" + formEscape(code));
    EXPECT_EQ(core::intAt(byStudent.json, "state"), -1) << byStudent.body;
    auto approve = httpPost(route,
        core::Value { { "as", "T20100001" }, { "function", "RollCall_DealLeaveRecord" },
            { "param", { { "record_id", code }, { "record_action", "2" } } } }
            .dump(),
        "application/json");
    EXPECT_EQ(core::intAt(approve.json, "state"), 1) << approve.body;
    auto decided = callAs(token, "RollCall_LeaveRecord", { { "type", "2" } });
    ASSERT_EQ(decided["record_list"].size(), 1u);
    EXPECT_EQ(core::textAt(decided["record_list"][0], "leave_status"), "2");

    struct Case {
        std::string body;
        long status;
    } refusals[] = {
        { "as=T29999999&function=RollCall_LeaveRecord&type=1", 400 }, // no such account
        { "function=RollCall_LeaveRecord&type=1", 400 },
        { "as=T20100001&function=RollCall_Nothing", 400 },
        { "as=T20100001", 400 },
    };
    for (const auto& c : refusals)
        EXPECT_EQ(httpPost(route, c.body).status, c.status) << c.body;
}

// A game result worth no point is told so and recorded nowhere: a better result the same day still
// earns its points, once.
TEST_F(SandboxServices, AGameScoreWorthNoPointLeavesTheDaysClaimOpen)
{
    std::string token = login("20150101", "abc123");
    auto play = [&](const char* game, const char* score) {
        return callAs(token, "Organization_Game_Result", { { "user_code", "20150101" }, { "game_id", game }, { "game_result", score } });
    };
    auto points = [&] {
        return core::Value(callAs(token, "Member_Get_Integral", { { "page_num", "1" } })).dump();
    };
    const std::string before = points();
    struct Row {
        const char* score;
        int state;
        const char* info;
    };
    const Row rows[] = {
        { "0", -1, "得分不足20分，没有获得积分" },
        { "19", -1, "得分不足20分，没有获得积分" },
        { "40", 1, "获得2积分" },
        { "100", 1, "今天已领取过该游戏的积分" },
        { "5", 1, "今天已领取过该游戏的积分" },
    };
    for (const auto& row : rows) {
        auto reply = play("egg", row.score);
        EXPECT_EQ(core::intAt(reply, "state"), row.state) << row.score;
        EXPECT_EQ(core::textAt(reply, "info"), row.info) << row.score;
        if (row.state == -1) {
            EXPECT_EQ(points(), before) << row.score << " left an entry";
        }
    }
    EXPECT_NE(points(), before);
    EXPECT_EQ(core::textAt(play("egg2", "20"), "info"), "获得1积分");
}

TEST_F(SandboxServices, PowerCheckAndTrialApplication)
{
    std::string token = login("20150101", "abc123");
    auto check = callAs(token, "Organization_PowerCheck", { { "phone_code", "1234567890" } });
    EXPECT_EQ(core::intAt(check, "state"), 1);
    EXPECT_EQ(check["enable_face"], 0);
    m_server->setFaceCheck(true);
    EXPECT_EQ(callAs(token, "Organization_PowerCheck", { { "phone_code", "1234567890" } })["enable_face"], 1);

    struct Case {
        const char* name;
        const char* contact;
        const char* group;
        int state;
    };
    const Case cases[] = {
        { "张老师", "13912345678", "第一中学", 1 },
        { "张老师", "zhang@school.cn", "第一中学", 1 },
        { "张老师", "not a contact", "第一中学", -1 },
        { "", "13912345678", "第一中学", -1 },
        { "张老师", "13912345678", "", -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(core::intAt(call("Organization_Trial_App", { { "trial_name", c.name }, { "trial_cont", c.contact }, { "trial_group", c.group } }), "state"), c.state)
            << c.contact;
}

// Requests that write nothing skip the look into the outbox while the write count stands still: the
// count must move only once a write can be seen by the readers, and not for reads.
TEST(SandboxDatabase, TheWriteCountMovesOnceAWriteIsVisibleToReaders)
{
    TempDir dir;
    auto db = sandbox::Database::open(dir.path() / "count.sqlite", false);
    ASSERT_TRUE(db);
    db->exec("CREATE TABLE t (v INTEGER)");
    uint64_t start = db->writes();
    db->query("SELECT COUNT(*) AS n FROM t");
    EXPECT_EQ(db->writes(), start) << "a read is no write";
    db->transaction([&] {
        db->run("INSERT INTO t (v) VALUES (1)");
        db->run("INSERT INTO t (v) VALUES (2)");
        EXPECT_EQ(db->writes(), start) << "the readers cannot see the rows yet";
    });
    EXPECT_EQ(db->writes(), start + 1) << "one transaction, counted once it is committed";
    EXPECT_EQ(core::intAt(db->queryOne("SELECT COUNT(*) AS n FROM t").value(), "n"), 2);
    db->run("UPDATE t SET v = v + 1");
    EXPECT_EQ(db->writes(), start + 2);
    EXPECT_THROW(db->transaction([&] {
        db->run("INSERT INTO t (v) VALUES (3)");
        throw std::runtime_error("undone");
    }), std::runtime_error);
    EXPECT_GT(db->writes(), start + 2) << "a rolled back transaction may count too: a look more is harmless";
}

// A request's reads share one snapshot; its own writes end it, and the reader goes back to the pool
// without an old snapshot that a later query would be answered from.
TEST(SandboxDatabase, AReadScopeSeesItsOwnWritesAndLeavesNoSnapshotBehind)
{
    TempDir dir;
    auto db = sandbox::Database::open(dir.path() / "scope.sqlite", false);
    ASSERT_TRUE(db);
    db->exec("CREATE TABLE t (v INTEGER); INSERT INTO t (v) VALUES (1);");
    auto count = [&] { return core::intAt(db->queryOne("SELECT COUNT(*) AS n FROM t").value(), "n"); };
    auto elsewhere = [&](auto fn) { std::thread(fn).join(); };
    {
        sandbox::Database::ReadScope scope(*db);
        EXPECT_EQ(count(), 1);
        elsewhere([&] { db->run("INSERT INTO t (v) VALUES (2)"); });
        EXPECT_EQ(count(), 1) << "one snapshot for the scope's reads";
        db->run("INSERT INTO t (v) VALUES (3)");
        EXPECT_EQ(count(), 3) << "a write of the thread itself ends the snapshot";
        db->transaction([&] { db->run("INSERT INTO t (v) VALUES (4)"); });
        EXPECT_EQ(count(), 4);
        {
            sandbox::Database::ReadScope inner(*db);
            EXPECT_EQ(count(), 4);
        }
        EXPECT_EQ(count(), 4) << "an inner scope leaves the outer one's reader as it was";
    }
    elsewhere([&] { db->run("INSERT INTO t (v) VALUES (5)"); });
    EXPECT_EQ(count(), 5) << "after the scope, queries see every committed write";
    elsewhere([&] { EXPECT_EQ(count(), 5); });
}

// The app's embedded sandbox opens (and on a fresh folder seeds) its data while the app starts: a
// request sent at once waits for it and is answered from the seeded school.
class SandboxOpenedInBackground : public SandboxTest {
protected:
    sandbox::Options options() override
    {
        auto o = SandboxTest::options();
        o.openInBackground = true;
        o.relayServiceAccounts = { "assistant-account" };
        return o;
    }
};

TEST_F(SandboxOpenedInBackground, ARequestSentAtOnceIsAnsweredFromTheSeededSchool)
{
    ASSERT_FALSE(m_server->publicKey().empty()) << "the key is known when start returns";
    std::string token = login("20150101", "abc123");
    ASSERT_FALSE(token.empty());
    auto lessons = callAs(token, "RollCall_SourceListDay", { { "date", "2026-03-02" } });
    EXPECT_EQ(core::intAt(lessons, "state"), 1) << lessons.dump();
    EXPECT_FALSE(lessons["sourcelist"].empty());
    ASSERT_NE(m_server->relay(), nullptr);
    EXPECT_TRUE(m_server->error().empty()) << m_server->error();
    // The new key was kept: the next start on the folder signs with the same one.
    std::string key = m_server->publicKey();
    m_server = std::make_unique<sandbox::Server>();
    ASSERT_TRUE(m_server->start(options())) << m_server->error();
    EXPECT_EQ(m_server->publicKey(), key);
    EXPECT_FALSE(login("20150101", "abc123").empty());
}

TEST(SandboxOpening, AFailedOpeningInTheBackgroundIsToldToEveryRequest)
{
    TempDir dir;
    sandbox::Options options;
    options.dataDir = dir.path() / "sandbox";
    options.openInBackground = true;
    // A fault for a function there is not: found while the data is prepared.
    options.faults = { { "System_Nothing", sandbox::Fault::failure() } };
    sandbox::Server server;
    ASSERT_TRUE(server.start(options));
    EXPECT_NE(server.error().find("System_Nothing"), std::string::npos) << server.error();
    auto reply = postInterface(server.campusBaseUrl(), interfaceField("System_GetVersion", { { "Source_PlatForm", "1" } }));
    EXPECT_EQ(reply.status, 503);
    EXPECT_EQ(core::intAt(reply.json, "state"), -1);
    EXPECT_EQ(core::textAt(reply.json, "info"), server.error());
    server.stop();
    // Started in the foreground, the same failure is start's answer.
    EXPECT_FALSE(sandbox::Server().start([&] {
        auto o = options;
        o.openInBackground = false;
        return o;
    }()));
}

// The database's file is opened before start() returns also when the rest of the opening goes on in
// the background: what stands at its name and cannot be opened is start's answer, as in the
// foreground, and no database is left behind by the start that did not happen.
TEST(SandboxOpening, ADatabaseFileThatCannotBeOpenedIsStartsAnswerInEitherWay)
{
    for (bool background : { true, false }) {
        SCOPED_TRACE(background);
        TempDir dir;
        sandbox::Options options;
        options.dataDir = dir.path() / "sandbox";
        options.openInBackground = background;
        ASSERT_TRUE(core::fs::create_directories(options.dataDir / "sandbox.sqlite"));
        sandbox::Server server;
        EXPECT_FALSE(server.start(options));
        EXPECT_EQ(server.error(), "cannot open the database " + (options.dataDir / "sandbox.sqlite").string()
                + ": it is a folder, not a file");

        // A pipe beside it.
        core::fs::remove(options.dataDir / "sandbox.sqlite");
        ASSERT_EQ(::mkfifo((options.dataDir / "sandbox.sqlite-wal").c_str(), 0600), 0);
        EXPECT_FALSE(server.start(options));
        EXPECT_NE(server.error().find("sandbox.sqlite-wal: it is a pipe, not a file"), std::string::npos) << server.error();
        core::fs::remove(options.dataDir / "sandbox.sqlite-wal");

        // A key file that holds no key, read once the new database is made: the new one goes again.
        ASSERT_TRUE(core::files::writeAtomically(options.dataDir / "sandbox_rsa.pem", "no key"));
        EXPECT_FALSE(server.start(options));
        EXPECT_NE(server.error().find("holds no 1024-bit RSA private key"), std::string::npos) << server.error();
        for (const char* name : { "sandbox.sqlite", "sandbox.sqlite-wal", "sandbox.sqlite-shm" })
            EXPECT_FALSE(core::fs::exists(options.dataDir / name)) << name;
    }
}

} // namespace
} // namespace kestro::testing
