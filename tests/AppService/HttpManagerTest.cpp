// The request envelope and the transport of the service client, against a recording loopback server.

#include "HttpTestServer.h"

#include "Class/Service/AppConfig.h"
#include "Class/Service/CPHttpManager.h"
#include "Class/Service/LoginCredentials.h"
#include "Class/Service/LoginUserInfo.h"

#include "Platform/Core/Encoding.h"
#include "Platform/Core/Files.h"
#include "Platform/Core/Log.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Gfx/Image.h"
#include "Platform/Device/Environment.h"
#include "Platform/Net/HttpClient.h"

#include "support/TestSupport.h"

#include <climits>

namespace kestro {
namespace {

using testing::HttpTestServer;

// Runs the service client against a loopback server and checks both ends: the request the server
// recorded and the reply the callback received. A typical test sets the server's answer, starts a
// call with a recording callback, runs the main loop until that callback has come, and then reads
// the last request. The HTTP client, the app configuration and the stored session are reached
// through static calls rather than owned by the fixture, so setup points the app at this server
// and drops old cookies before a test begins.
class HttpManagerTest : public testing::KestroTest {
protected:
    void SetUp() override
    {
        KestroTest::SetUp();
        m_server.configureApp();
        net::HttpClient::shared().clearCookies();
    }

    void TearDown() override
    {
        // Undoes the short time-out of the blocking test; done here, it also happens when an
        // assertion ends that test early.
        net::HttpClient::shared().setTimeout(60);
        KestroTest::TearDown();
    }

    // What a callback reported and how often. The thread flag starts out true, so it says
    // something only once done() holds.
    struct Outcome {
        std::optional<core::Value> reply;
        std::optional<net::HttpError> error;
        int calls = 0;
        bool onMainThread = true;
        bool done() const { return calls > 0; }
    };

    // Records the reply: what the server sent, or the transport error.
    CPHttpManager::Completion record(Outcome& o)
    {
        // Holds a reference to the outcome, which must therefore outlive the call; tests wait for
        // done() before theirs goes out of scope.
        return [&o](const Reply& r) {
            if (r.received())
                o.reply = r.json();
            else
                o.error = r.error();
            ++o.calls;
            // Once false it stays false, so one callback on a wrong thread is not hidden by a
            // later one on the right thread.
            o.onMainThread = o.onMainThread && core::RunLoop::main().isLoopThread();
        };
    }

    // Calls "Member_ChangeUserPic" (a plain function carrying the token) and waits for its callback.
    Outcome changePicture(const std::string& pic = "http://pic")
    {
        Outcome o;
        CPHttpManager::motifyUserHeaderPic(pic, record(o));
        EXPECT_TRUE(waitFor([&] { return o.done(); }));
        // A second callback would arrive by now.
        core::RunLoop::main().runUntilIdle();
        return o;
    }

    HttpTestServer m_server;
};

TEST_F(HttpManagerTest, EnvelopeIsPrettyPrintedUtf8JsonUnderTwoBase64Layers)
{
    // The quotes and angle brackets must come back unchanged after parsing: this field gets JSON
    // escaping but not the HTML replacement of replacingOccurrencesOfString.
    changePicture("张三 \"quoted\" <tag>");
    auto field = m_server.last().formValue("interface");
    EXPECT_EQ(field.find_first_of("\r\n"), std::string::npos);
    auto inner = core::base64Decode(field);
    ASSERT_TRUE(inner);
    // Neither base64 layer may be wrapped into lines; the line breaks looked for further down
    // belong to the JSON text inside.
    EXPECT_EQ(inner->find_first_of("\r\n"), std::string::npos);
    auto json = core::base64Decode(*inner);
    ASSERT_TRUE(json);
    EXPECT_NE(json->find('\n'), std::string::npos) << "pretty-printed";
    EXPECT_NE(json->find("张三"), std::string::npos) << "non-ASCII written as UTF-8";
    auto parsed = core::parseJson(*json);
    ASSERT_TRUE(parsed);
    EXPECT_EQ((*parsed)["Param"]["userpic"], "张三 \"quoted\" <tag>");
}

TEST_F(HttpManagerTest, TextThatIsNotUtf8StillGoesOut)
{
    // The bytes FF and FE never occur in valid UTF-8, so a strict JSON writer would refuse this
    // text. The check covers just the readable start and leaves open what becomes of the two
    // bytes.
    auto o = changePicture(std::string("bad\xff\xfe"));
    EXPECT_TRUE(o.reply);
    ASSERT_TRUE(m_server.last().envelope);
    EXPECT_TRUE(m_server.last().param()["userpic"].get<std::string>().starts_with("bad"));
}

TEST_F(HttpManagerTest, SessionTokenIsReadWhenTheEnvelopeIsBuilt)
{
    struct Step {
        const char* what;
        std::function<void()> prepare;
        std::string userKey;
    };
    // The steps run in order on one stored session, and the last one clears the record left by the
    // step before it. Without a token the key is still sent, as empty text, and a numeric token is
    // sent as text.
    const std::vector<Step> steps {
        { "no session record", [] {}, "" },
        { "a record without a token", [] { LoginUserInfo::store({ { "state", 1 } }); }, "" },
        { "a signed-in user", [] { LoginUserInfo::store({ { "token", "tok-1" } }); }, "tok-1" },
        { "a numeric token", [] { LoginUserInfo::store({ { "token", 42 } }); }, "42" },
        { "after logout", [] { LoginCredentials::clearAtLogout(); }, "" },
    };
    for (const auto& step : steps) {
        step.prepare();
        changePicture();
        EXPECT_EQ(m_server.last().param()["userKey"], step.userKey) << step.what;
    }
}

// A sign made for an account goes out only while that account is signed in, with its session's
// token as it is when the envelope is built (a new session of the same account too); after a logout,
// with another account signed in, or made when nobody was signed in, nothing is sent and the caller
// hears why. A sign made for no account in particular goes with whatever session there is.
TEST_F(HttpManagerTest, ASignForAnAccountIsSentUnderThatAccountsSessionOnly)
{
    struct Step {
        const char* what;
        core::Value session; // null: a logout's emptied record
        std::optional<std::string> account;
        bool sent;
    };
    // An empty account and an absent one differ: "" records that nobody was signed in and is
    // refused even while u-2 is signed in, whereas nullopt skips the comparison, so the sign goes
    // out with tok-3.
    const std::vector<Step> steps {
        { "the same session", { { "pk_user", "u-1" }, { "token", "tok-1" } }, "u-1", true },
        { "the account signed in again", { { "pk_user", "u-1" }, { "token", "tok-2" } }, "u-1", true },
        { "after logout", nullptr, "u-1", false },
        { "another account signed in", { { "pk_user", "u-2" }, { "token", "tok-3" } }, "u-1", false },
        { "a record without an account", { { "token", "tok-4" } }, "u-1", false },
        { "made while nobody was signed in", { { "pk_user", "u-2" }, { "token", "tok-3" } }, "", false },
        { "made for no account in particular", { { "pk_user", "u-2" }, { "token", "tok-3" } }, std::nullopt, true },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.session.is_null())
            LoginCredentials::clearAtLogout();
        else
            LoginUserInfo::store(step.session);
        // Counted after the session is prepared, so the difference comes from the sign alone.
        size_t before = m_server.requests().size();
        Outcome o;
        CPHttpManager::sendUserSignOutSourceWithPk("pk", "2", "09:40", "0", "0", "", "", "4", "good", "2", "08:00", "0", "0",
            "0", "", "", record(o), step.account);
        ASSERT_TRUE(waitFor([&] { return o.done(); }));
        if (step.sent) {
            ASSERT_EQ(m_server.requests().size(), before + 1);
            EXPECT_EQ(m_server.last().param()["userKey"], core::textAt(step.session, "token"));
            EXPECT_TRUE(o.reply);
        } else {
            // The callback has already run here, so an unchanged count shows that the refusal was
            // made in the client, without asking the server.
            EXPECT_EQ(m_server.requests().size(), before) << "nothing is sent";
            ASSERT_TRUE(o.error);
            EXPECT_EQ(o.error->code, CPHttpManager::kNotTheAccountSignedIn);
        }
    }
}

TEST_F(HttpManagerTest, LoginNeverCarriesTheTokenEvenWithASession)
{
    LoginUserInfo::store({ { "token", "tok-1" } });
    Outcome o;
    CPHttpManager::loginWithUserName("2016001", "abc123", "", record(o));
    ASSERT_TRUE(waitFor([&] { return o.done(); }));
    auto param = m_server.last().param();
    // Checks for the key itself, because other functions send an empty userKey when there is no
    // session; login must leave it out altogether.
    EXPECT_FALSE(param.contains("userKey"));
    EXPECT_EQ(param["client_local_id"], "");
}

TEST_F(HttpManagerTest, IntegerKeysTakeTheLeadingNumberOfTheirText)
{
    struct Row {
        std::string text;
        long long sent;
    };
    // Leading blanks and a sign are accepted, reading stops at the first character that is no
    // digit, and text without a leading number gives 0. So "  -7min" is sent as -7, while
    // 99999999999 does not fit an int and is held at INT_MAX instead of wrapping round.
    const std::vector<Row> rows { { "12", 12 }, { "", 0 }, { "abc", 0 }, { "  -7min", -7 }, { "+3", 3 },
        { "99999999999", INT_MAX }, { "-99999999999", INT_MIN } };
    for (const auto& row : rows) {
        Outcome o;
        CPHttpManager::sendUserSignInSourceWithPk("pk", "2", "", row.text, "", "", "", "", record(o));
        ASSERT_TRUE(waitFor([&] { return o.done(); }));
        auto param = m_server.last().param();
        EXPECT_EQ(param["late_time_length"], row.sent) << "'" << row.text << "'";
        // The text for this key is empty in these calls, and it still goes out as the number 0.
        EXPECT_EQ(param["late_num"], 0);
    }
}

TEST_F(HttpManagerTest, SignOutRatingIsTextFromTheScreenAndANumberFromTheOfflineUpload)
{
    Outcome o;
    CPHttpManager::sendUserSignOutSourceWithPk("pk", "2", "09:40", "0", "0", "120.1", "30.2", "4", "good", "2", "08:00",
        "0", "0", "0", "120.1", "30.2", record(o));
    ASSERT_TRUE(waitFor([&] { return o.done(); }));
    auto async = m_server.last().param();
    // Compared with text here and with a number below; the sign-out type stays text in both forms.
    EXPECT_EQ(async["reviewscore"], "4");
    EXPECT_EQ(async["sign_out_type"], "2");
    // Coordinates are passed in, yet all four keys go out empty, in this form and in the offline
    // one.
    for (const char* key : { "out_longitude", "out_latitude", "in_longitude", "in_latitude" })
        EXPECT_EQ(async[key], "") << key;

    Outcome upload;
    // The account has to be given to reach the form argument after it; nullopt keeps the call free
    // of an account check, as in the first call.
    CPHttpManager::sendUserSignOutSourceWithPk("pk", "2", "09:40", "0", "0", "120.1", "30.2", "4", "good", "2", "08:00",
        "0", "0", "0", "120.1", "30.2", record(upload), std::nullopt, CPHttpManager::SignOutForm::OfflineUpload);
    ASSERT_TRUE(waitFor([&] { return upload.done(); }));
    auto offline = m_server.last().param();
    EXPECT_EQ(offline["reviewscore"], 4);
    EXPECT_EQ(offline["sign_out_type"], "2");
    for (const char* key : { "out_longitude", "out_latitude", "in_longitude", "in_latitude" })
        EXPECT_EQ(offline[key], "") << key;
}

TEST_F(HttpManagerTest, PictureIsSentAsBase64LinesInsideOneMoreBase64Layer)
{
    // Random bytes contain values that are not text, and 1000 of them fill many 64-character
    // lines.
    std::string picture = core::randomBytes(1000);
    Outcome o;
    CPHttpManager::updatePicWithData(picture, record(o));
    ASSERT_TRUE(waitFor([&] { return o.done(); }));
    std::string field = m_server.last().param()["filedata"].get<std::string>();
    EXPECT_EQ(field.find_first_of("\r\n"), std::string::npos);
    auto lines = core::base64Decode(field);
    ASSERT_TRUE(lines);
    EXPECT_EQ(lines->substr(64, 2), "\r\n");
    // The first line takes offsets 0 to 63 and its CR LF 64 and 65; the second starts at 66, so
    // its LF is at 64 + 2 + 64 + 1 = 131. Searching from 67 skips the first LF.
    EXPECT_EQ(lines->find('\n', 67), 64u + 2 + 64 + 1);
    // The inner text is broken into lines, unlike the outer layer, hence the extra argument for
    // this decode.
    EXPECT_EQ(core::base64Decode(*lines, true), picture);
}

TEST_F(HttpManagerTest, EveryReplyIsOkRefusedOrFailed)
{
    using O = Reply::Outcome;
    // The outcome and "received" are separate facts: a JSON answer with an unusable state is
    // Failed yet received, while an HTTP error or a body that is not JSON is Failed and not
    // received.
    struct Row {
        const char* what;
        int status;
        std::string body;
        O outcome;
        std::string info;
        bool received; // the server answered, whatever it said
    };
    // State 1 is Ok and -1 is Refused, as number or, for 1, also as text; other states, and
    // replies that are no object, are Failed. An info text is kept even then, as in the state 0
    // row. The HTTP status comes first: a 500 fails although its body says state 1.
    const std::vector<Row> rows {
        { "accepted", 200, R"({"state":1,"info":"修改成功"})", O::Ok, "修改成功", true },
        { "state as text", 200, R"({"state":"1"})", O::Ok, "", true },
        { "refusal", 200, R"({"state":-1,"info":"密码错误"})", O::Refused, "密码错误", true },
        { "refusal without info", 200, R"({"state":-1})", O::Refused, "", true },
        { "numeric info", 200, R"({"state":-1,"info":404})", O::Refused, "404", true },
        { "unknown state", 200, R"({"state":0,"info":"?"})", O::Failed, "?", true },
        { "state that is no number", 200, R"({"state":"abc"})", O::Failed, "", true },
        { "no state", 200, R"({"info":"x"})", O::Failed, "x", true },
        { "an array", 200, R"([1,2,3])", O::Failed, "", true },
        { "null", 200, R"(null)", O::Failed, "", true },
        { "server error with a JSON body", 500, R"({"state":1})", O::Failed, "", false },
        { "not found", 404, "missing", O::Failed, "", false },
        { "body that is not JSON", 200, "<html>oops</html>", O::Failed, "", false },
        { "empty body", 200, "", O::Failed, "", false },
    };
    for (const auto& row : rows) {
        m_server.setReply(row.status, row.body, row.status == 200 && !row.body.starts_with("<") ? "application/json" : "text/html");
        std::vector<Reply> replies;
        bool onMain = true;
        // A function that only reads: what a change is told after an answer it cannot use follows its
        // rule for a lost answer (LostAnswerCheckTest).
        CPHttpManager::getUserClassInfo([&](const Reply& r) {
            replies.push_back(r);
            onMain = onMain && core::RunLoop::main().isLoopThread();
        });
        ASSERT_TRUE(waitFor([&] { return !replies.empty(); })) << row.what;
        // Lets a second callback arrive, which would raise the count checked next to two.
        core::RunLoop::main().runUntilIdle();
        ASSERT_EQ(replies.size(), 1u) << row.what;
        const Reply& r = replies.front();
        EXPECT_EQ(r.outcome(), row.outcome) << row.what;
        EXPECT_EQ(r.info(), row.info) << row.what;
        EXPECT_EQ(r.received(), row.received) << row.what;
        if (r.failed()) {
            // Compares two truths: a failure carries kMalformedReply exactly when the server did
            // answer, and some other code when it did not.
            EXPECT_EQ(r.error().code == Reply::kMalformedReply, row.received) << row.what;
        }
        EXPECT_TRUE(onMain) << row.what;
    }
}

TEST_F(HttpManagerTest, RefusedConnectionReachesFailure)
{
    // A copy of the current configuration, so just the address changes and the rest stays as the
    // fixture set it.
    AppConfig config = *AppConfig::current();
    config.campusBaseURL = "http://127.0.0.1:" + std::to_string(testing::closedLoopbackPort()) + "/";
    AppConfig::setCurrent(config);
    auto o = changePicture();
    ASSERT_TRUE(o.error);
    EXPECT_EQ(o.error->code, net::kCannotConnect);
    EXPECT_FALSE(o.reply);
    // The blocking form has no callback; it reports the same trouble through the reply it returns.
    EXPECT_FALSE(CPHttpManager::requestFunctionSync("System_DateTime", {}).received());
}

TEST_F(HttpManagerTest, WithoutNetworkNothingIsSent)
{
    // The server is running and would answer, so a request count of zero proves that the client
    // gave up before sending.
    device::Environment::current().setNetworkReachable(false);
    auto o = changePicture();
    ASSERT_TRUE(o.error);
    // Not the code of a refused connection: callers can tell a device without network from a
    // server that does not answer.
    EXPECT_EQ(o.error->code, net::kNotConnected);
    EXPECT_FALSE(CPHttpManager::requestFunctionSync("System_DateTime", {}).received());
    EXPECT_EQ(m_server.requestCount(), 0u);
}

TEST_F(HttpManagerTest, BlockingFormGivesUpAfterTheTimeOut)
{
    // A reply a hundred times later than the time-out: a request that waited for it would receive it.
    net::HttpClient::shared().setTimeout(0.3);
    m_server.setDelay(30);
    EXPECT_FALSE(CPHttpManager::requestFunctionSync("System_DateTime", {}).received());

    // A prompt server is heard again; the time-out is a normal one so that load cannot cut it.
    net::HttpClient::shared().setTimeout(10);
    m_server.setDelay(0);
    m_server.setReply(200, R"({"state":1,"info":"2026-03-02 08:00:00"})");
    auto reply = CPHttpManager::requestFunctionSync("System_DateTime", {});
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(reply.info(), "2026-03-02 08:00:00");
}

TEST_F(HttpManagerTest, ServerCookiesAreSentBack)
{
    m_server.setCookie("JSESSIONID=abc123; Path=/");
    changePicture();
    // This request left before the client had seen the cookie, which arrives with its reply. The
    // next one returns name and value without the Path attribute.
    EXPECT_EQ(m_server.last().cookie, "");
    changePicture();
    EXPECT_EQ(m_server.last().cookie, "JSESSIONID=abc123");
    // The blocking form shares the same cookie store.
    ASSERT_TRUE(CPHttpManager::requestFunctionSync("System_DateTime", {}).received());
    EXPECT_EQ(m_server.last().cookie, "JSESSIONID=abc123");
}

TEST_F(HttpManagerTest, PasswordThatCannotBeEncryptedSendsNothing)
{
    // None of these gives a usable key: no text, plain words, and base64 of a few bytes that hold
    // no RSA key.
    for (std::string key : { std::string(), std::string("not a key"), core::base64Encode("\x30\x03\x02\x01\x00") }) {
        AppConfig config = *AppConfig::current();
        config.serverPublicKey = key;
        AppConfig::setCurrent(config);
        Outcome o;
        CPHttpManager::loginWithUserName("2016001", "abc123", "", record(o));
        ASSERT_TRUE(waitFor([&] { return o.done(); }));
        ASSERT_TRUE(o.error) << "key '" << key << "'";
        // The login is dropped instead of going out with an empty or readable password, and the
        // caller learns of it through the callback, on the main thread.
        EXPECT_EQ(o.error->code, CPHttpManager::kPasswordNotEncrypted);
        EXPECT_TRUE(o.onMainThread);
    }
    // Must be checked before the picture call below, which does reach the server.
    EXPECT_EQ(m_server.requestCount(), 0u);
    // Functions without a password field are not affected.
    EXPECT_TRUE(changePicture().reply);
}

TEST_F(HttpManagerTest, EmptyPasswordIsSentAsEmptyText)
{
    // The session the change is learnt under is opened first.
    m_server.setReply(200, R"({"state":1,"token":"T"})");
    Outcome o;
    CPHttpManager::motifyUserPassword("", "abc123", "", record(o));
    ASSERT_TRUE(waitFor([&] { return o.done(); }));
    auto param = m_server.last().param();
    // Empty text makes zero cipher blocks, so the field is sent empty, and that does not count as
    // a failed encryption, which would have stopped the request.
    EXPECT_EQ(param["oldpassword"], "");
    EXPECT_EQ(HttpTestServer::decryptPasswordField(param["password"].get<std::string>()), "abc123");
}

TEST_F(HttpManagerTest, MissingCallbacksAreSkipped)
{
    CPHttpManager::motifyUserHeaderPic("x", nullptr);
    // An error answer leads to the failure side of the completion, where a missing callback has to
    // be skipped too.
    m_server.setReply(500, "{}");
    CPHttpManager::motifyUserHeaderPic("y", nullptr);
    // With no callback to wait for, two conditions are needed: the count alone is reached before
    // the answers are back, and nothing in flight could also mean that nothing has started.
    EXPECT_TRUE(waitFor([&] { return m_server.requestCount() == 2 && net::HttpClient::shared().inFlight() == 0; }));
    // Runs work still queued on the main loop, where calling an empty callback would show.
    core::RunLoop::main().runUntilIdle();
}

TEST_F(HttpManagerTest, UnknownFunctionFailsWithoutSending)
{
    Outcome o;
    CPHttpManager::requestFunction("Member_Nothing", {}, record(o));
    ASSERT_TRUE(waitFor([&] { return o.done(); }));
    ASSERT_TRUE(o.error);
    // An unknown name is reported through the callback like a transport error, and the blocking
    // form returns a reply that was not received.
    EXPECT_EQ(o.error->code, CPHttpManager::kUnknownFunction);
    EXPECT_FALSE(CPHttpManager::requestFunctionSync("Member_Nothing", {}).received());
    EXPECT_EQ(m_server.requestCount(), 0u);
}

TEST_F(HttpManagerTest, TransportMethodsAndPaths)
{
    std::string base = m_server.campusBaseURL(); // ".../campus/"
    struct Row {
        int method;
        std::string base;
        std::string path;
        std::string expectMethod;
        std::string expectPath;
    };
    // Method 1 posts and 2 gets. A path with a leading slash replaces the whole path of the base,
    // so "/root/x" loses "/campus".
    const std::vector<Row> rows {
        { 1, base, "SerApi/v01", "POST", "/campus/SerApi/v01" },
        { 2, base, "SerApi/v01", "GET", "/campus/SerApi/v01" },
        // A relative path replaces the last segment of a base without its trailing slash.
        { 1, base.substr(0, base.size() - 1), "SerApi/v01", "POST", "/SerApi/v01" },
        { 1, base, "/root/x", "POST", "/root/x" },
    };
    for (const auto& row : rows) {
        Outcome o;
        CPHttpManager::requestWithMethod(row.method, row.base, row.path, { { "a", "1 2" } }, record(o));
        ASSERT_TRUE(waitFor([&] { return o.done(); }));
        auto r = m_server.last();
        EXPECT_EQ(r.method, row.expectMethod);
        EXPECT_EQ(r.path, row.expectPath);
        // The blank in the value must survive the form encoding, for GET as well as for POST.
        EXPECT_EQ(r.formValue("a"), "1 2");
    }

    size_t before = m_server.requestCount();
    Outcome none;
    // Any callback would be counted here; a method that is neither 1 nor 2 sends nothing and does
    // not call back, not even with an error.
    CPHttpManager::requestWithMethod(3, base, "SerApi/v01", {}, record(none));
    // The condition is never true, so the loop runs for the full 0.2 seconds; there is no event
    // whose arrival could end the wait.
    core::RunLoop::main().runUntil([] { return false; }, 0.2);
    EXPECT_EQ(none.calls, 0);
    EXPECT_EQ(m_server.requestCount(), before);

    // The number 2 means GET in the form with a callback, but the blocking form posts regardless.
    auto reply = CPHttpManager::requestWithMethodSync(2, base, "Sync/path", { { "b", "2" } });
    ASSERT_TRUE(reply.received());
    EXPECT_EQ(m_server.last().method, "POST");
    EXPECT_EQ(m_server.last().path, "/campus/Sync/path");
    EXPECT_EQ(m_server.last().formValue("b"), "2");
}

TEST_F(HttpManagerTest, UploadImageSendsAMultipartPicture)
{
    Outcome o;
    CPHttpManager().uploadImage(1, m_server.campusBaseURL(), "upload", { { "user", "7" } }, "\xff\xd8jpeg",
        record(o));
    ASSERT_TRUE(waitFor([&] { return o.done(); }));
    ASSERT_TRUE(o.reply);
    auto r = m_server.last();
    EXPECT_TRUE(r.contentType.starts_with("multipart/form-data; boundary="));
    ASSERT_EQ(r.parts.size(), 2u);
    // Looked up by name so that the order of the parts does not matter. A missing part becomes an
    // empty entry, and the comparisons below then fail without reading out of range.
    std::map<std::string, testing::RecordedRequest::Part> byName;
    for (const auto& p : r.parts)
        byName[p.name] = p;
    EXPECT_EQ(byName["user"].content, "7");
    EXPECT_EQ(byName["img"].fileName, "img.jpg");
    EXPECT_EQ(byName["img"].contentType, "multipart/form-data");
    // The given bytes go out as they are; they start like a JPEG but are not a real picture, so
    // this overload does not decode or re-encode them.
    EXPECT_EQ(byName["img"].content, "\xff\xd8jpeg");

    Outcome picture;
    auto image = gfx::Image::blank({ 20, 10 }, 1, gfx::Color::rgb(200, 10, 10));
    // The overload taking an image encodes it itself, which the JPEG start bytes below confirm.
    // With no extra fields, the picture is the single part.
    CPHttpManager().uploadImage(1, m_server.campusBaseURL(), "upload", {}, *image, record(picture));
    ASSERT_TRUE(waitFor([&] { return picture.done(); }));
    auto sent = m_server.last().parts;
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].content.starts_with("\xff\xd8\xff")) << "a JPEG";
}

TEST_F(HttpManagerTest, CallsMadeTogetherAllComeBack)
{
    LoginUserInfo::store({ { "token", "tok" } });
    int replies = 0;
    // The number travels as the page, which marks the requests so that they can be told apart at
    // the server.
    for (int i = 0; i < 20; ++i)
        CPHttpManager::GetUesrIntegral(std::to_string(i), [&](const Reply&) { ++replies; });
    ASSERT_TRUE(waitFor([&] { return replies == 20; }));
    std::set<std::string> pages;
    for (const auto& r : m_server.requests())
        pages.insert(r.param()["page_num"].get<std::string>());
    // Twenty callbacks alone would not show this: a request sent twice in place of another would
    // leave fewer than 20 different pages.
    EXPECT_EQ(pages.size(), 20u);
}

TEST_F(HttpManagerTest, NothingSecretReachesTheLog)
{
    auto logFile = m_home->path() / "client.log";
    auto previous = core::log::level();
    core::log::setLevel(core::log::Level::Debug);
    // Logging goes to the file at the most detailed level before the secrets are stored, so
    // storing them is covered as well as sending them.
    core::log::setFile(logFile.string());

    LoginUserInfo::store({ { "token", "tok-secret-77" } });
    LoginCredentials::setPassword("Secr3tPass");
    Outcome o;
    CPHttpManager::loginWithUserName("2016001", *LoginCredentials::password(), "", record(o));
    ASSERT_TRUE(waitFor([&] { return o.done(); }));
    // Saved now, because the next request replaces what last() returns.
    std::string loginField = m_server.last().formValue("interface");
    // The error answer makes the second call fail, so what is logged about failures is searched
    // too.
    m_server.setReply(500, "{}");
    changePicture();
    std::string pictureField = m_server.last().formValue("interface");

    // Detaches the file and puts the level back before reading, so later tests log as before.
    core::log::setFile("");
    core::log::setLevel(previous);
    std::string log = core::files::read(logFile).value_or("");
    // The whole envelopes are searched for as well as the bare secrets: base64 hides nothing, and
    // decoding a logged picture envelope would give back the session token.
    for (const std::string& secret : { std::string("Secr3tPass"), std::string("tok-secret-77"), loginField, pictureField })
        EXPECT_EQ(log.find(secret), std::string::npos) << secret.substr(0, 20);
}

} // namespace
} // namespace kestro
