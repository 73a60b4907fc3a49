// Pictures, the face service stand-in, the fixed web pages, the development endpoints and the
// organisation functions of the sign-in area.

#include "SandboxFixture.h"

#include "Platform/Core/Encoding.h"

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

} // namespace
} // namespace kestro::testing
