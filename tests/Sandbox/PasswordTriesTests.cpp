// Password guessing is slowed down by account and by the caller's address, by the sandbox's clock;
// it never locks an account for good, nor keeps a student out of a place they signed in from.
#include "SandboxFixture.h"

#include "Platform/Net/HttpClient.h"

#include "Sandbox/base/Catalogue.h"
#include "Sandbox/base/Crypto.h"
#include "Sandbox/base/Database.h"
#include "Sandbox/base/SchoolClock.h"
#include "Sandbox/hub/Service.h"
#include "Sandbox/relay/Relay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace kestro::testing {
namespace {

const char* const kWrongPasswordText = "账号或密码错误";

std::string passwordWaitText(int minutes)
{
    return "密码错误次数过多，请" + std::to_string(minutes) + "分钟后再试";
}

// The cookies a phone keeps from the sandbox's answers and sends back with its next requests, as the
// app's cookie store does: name to value.
using CookieJar = std::map<std::string, std::string>;

// Adds the cookie of a Set-Cookie header's value ("name=value; Max-Age=...") to the jar, or takes it
// out when it has expired ("Max-Age=0").
void keepCookie(CookieJar& jar, const std::string& setCookie)
{
    std::string pair = setCookie.substr(0, setCookie.find(';'));
    auto equals = pair.find('=');
    if (equals == std::string::npos)
        return;
    if (setCookie.find("; Max-Age=0") != std::string::npos)
        jar.erase(pair.substr(0, equals));
    else
        jar[pair.substr(0, equals)] = pair.substr(equals + 1);
}

class SandboxPasswordTries : public SandboxTest {
protected:
    // A call sent from `source`: another loopback address stands for a client elsewhere than the
    // student's phone (the fixture's own calls come from 127.0.0.1). With a jar, the call sends its
    // cookies (and `cookieHeader`, when given, instead) and keeps those the answer sets.
    core::Value callFrom(const char* source, const std::string& function, core::Value param, CookieJar* jar = nullptr,
        const std::optional<std::string>& cookieHeader = std::nullopt)
    {
        param["Source_PlatForm"] = "1";
        std::string body = "interface=" + formEscape(interfaceField(function, param));
        std::string base = baseFor(function);
        std::string path = base.substr(base.find('/', base.find("//") + 2)) + "SerApi/v01";
        std::string cookies;
        if (cookieHeader) {
            cookies = *cookieHeader;
        } else if (jar) {
            for (const auto& [name, value] : *jar)
                cookies += (cookies.empty() ? "" : "; ") + name + "=" + value;
        }
        auto reply = rawExchange(m_server->port(),
            "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                + (cookies.empty() ? std::string() : "Cookie: " + cookies + "\r\n")
                + "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
            source);
        EXPECT_EQ(reply.status, 200) << function << " from " << source << ": " << reply.text;
        auto end = reply.text.find("\r\n\r\n");
        if (jar) {
            std::string head = reply.text.substr(0, end);
            for (size_t at = head.find("\r\nSet-Cookie: "); at != std::string::npos; at = head.find("\r\nSet-Cookie: ", at + 2)) {
                size_t start = at + 14;
                keepCookie(*jar, head.substr(start, head.find("\r\n", start) - start));
            }
        }
        return core::parseJson(end == std::string::npos ? "" : reply.text.substr(end + 4)).value_or(core::Value());
    }
    core::Value tryLogin(const std::string& user, const std::string& password, const char* source = "127.0.0.2", CookieJar* jar = nullptr,
        const std::optional<std::string>& cookieHeader = std::nullopt)
    {
        return callFrom(source, "Member_Login", { { "userid", user }, { "userpwd", pw(password) }, { "client_local_id", "" } }, jar, cookieHeader);
    }
    // "signed in", or the refusal's text.
    std::string loginAnswer(const std::string& user, const std::string& password, const char* source, CookieJar* jar = nullptr,
        const std::optional<std::string>& cookieHeader = std::nullopt)
    {
        auto reply = tryLogin(user, password, source, jar, cookieHeader);
        return core::intAt(reply, "state") == 1 ? std::string("signed in") : core::textAt(reply, "info");
    }
    // Twenty guesses at names that are no account, from `source`: its tries wait from now on.
    void makeWait(const char* source)
    {
        for (int i = 0; i < 20; ++i)
            ASSERT_EQ(loginAnswer("nobody" + std::to_string(i), "guess1", source), kWrongPasswordText) << i;
        ASSERT_EQ(loginAnswer("20150310", "abc123", source), passwordWaitText(1));
    }
};

// Guesses from a place the account has not signed in from, made through either function that checks
// a password: a few are answered, then every try from such a place waits, a right password too; the
// wait doubles with each further wrong one up to 15 minutes, and a right password after it signs in
// and starts the count again. The student's phone, which signed in before, is let in meanwhile.
TEST_F(SandboxPasswordTries, AnAccountsTriesWaitLongerWithEachWrongPasswordUpToABound)
{
    auto token = login("20150101", "abc123");
    struct Guesser {
        const char* what;
        const char* source; // where the guesses come from
        const char* fresh; // a place that never guessed nor signed in
        std::function<std::string(const char* source)> wrong;
    } guessers[] = {
        { "login", "127.0.0.2", "127.0.0.4", [&](const char* source) { return core::textAt(tryLogin("20150101", "guess1", source), "info"); } },
        { "password change with a session taken elsewhere", "127.0.0.3", "127.0.0.5",
            [&](const char* source) {
                auto reply = callFrom(source, "Member_ChangePassWord",
                    { { "oldpassword", pw("guess1") }, { "password", pw("guess22") }, { "sms_code", "" }, { "userKey", token } });
                std::string info = core::textAt(reply, "info");
                return info == "原密码错误" ? std::string(kWrongPasswordText) : info;
            } },
    };
    for (const auto& g : guessers) {
        SCOPED_TRACE(g.what);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(g.wrong(g.source), kWrongPasswordText) << i;
        EXPECT_EQ(core::textAt(tryLogin("20150101", "abc123", g.source), "info"), passwordWaitText(1));
        EXPECT_EQ(core::textAt(tryLogin("20150101", "abc123", g.fresh), "info"), passwordWaitText(1));
        EXPECT_FALSE(login("20150101", "abc123").empty()) << "the student's phone, which signed in before, was held back";
        m_clock->advance(59);
        EXPECT_EQ(core::textAt(tryLogin("20150101", "abc123", g.source), "info"), passwordWaitText(1));
        // Each wrong password after a wait doubles the next one, up to a quarter of an hour.
        double wait = 60;
        for (int minutes : { 2, 4, 8, 15, 15 }) {
            m_clock->advance(wait);
            EXPECT_EQ(g.wrong(g.source), kWrongPasswordText) << minutes;
            EXPECT_EQ(core::textAt(tryLogin("20150101", "abc123", g.source), "info"), passwordWaitText(minutes));
            wait = minutes * 60;
        }
        m_clock->advance(wait);
        EXPECT_EQ(core::intAt(tryLogin("20150101", "abc123", g.fresh), "state"), 1);
        // That place is one the account signed in from now: the count starts again for the others.
        EXPECT_EQ(core::textAt(tryLogin("20150101", "guess1", g.source), "info"), kWrongPasswordText) << "a right password starts the count again";
        ASSERT_EQ(core::intAt(tryLogin("20150101", "abc123", g.source), "state"), 1);
    }
}

// Over HTTP the caller's address is counted: guesses spread over many accounts (too few for any one
// of them to wait) make this address's next try wait.
TEST_F(SandboxPasswordTries, GuessesOverManyAccountsMakeTheCallersAddressWait)
{
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(core::textAt(tryLogin("2015030" + std::to_string(1 + i % 5), "guess1"), "info"), kWrongPasswordText) << i;
    EXPECT_EQ(core::textAt(tryLogin("20150309", "abc123"), "info"), passwordWaitText(1));
    m_clock->advance(60);
    EXPECT_EQ(core::intAt(tryLogin("20150309", "abc123"), "state"), 1);
}

// Tries sent side by side learn no more than tries one after another: a burst of guesses has only a
// few answered, while right passwords sent side by side (one account on several phones) all sign in.
TEST_F(SandboxPasswordTries, ABurstOfGuessesHasOnlyAFewAnswered)
{
    auto burst = [&](const std::string& user, const std::function<std::string(int)>& password) {
        std::map<std::string, int> answers;
        std::mutex mutex;
        std::vector<std::thread> senders;
        for (int t = 0; t < 4; ++t)
            senders.emplace_back([&, t] {
                KeptConnection connection;
                for (int i = 0; i < 25; ++i) {
                    auto reply = send(connection, "Member_Login", { { "userid", user }, { "userpwd", pw(password(t * 25 + i)) }, { "client_local_id", "" } });
                    std::lock_guard lock(mutex);
                    ++answers[core::intAt(reply.json, "state") == 1 ? "signed in" : core::textAt(reply.json, "info")];
                }
            });
        for (auto& s : senders)
            s.join();
        return answers;
    };
    EXPECT_EQ(burst("20150102", [](int) { return "abc123"; }), (std::map<std::string, int> { { "signed in", 100 } }));
    // The right password, sent by one sender after its own 24 wrong ones, is refused like them.
    auto guessed = burst("demo2015", [](int i) { return i == 99 ? std::string("abc123") : "guess" + std::to_string(i); });
    EXPECT_EQ(guessed, (std::map<std::string, int> { { kWrongPasswordText, 5 }, { passwordWaitText(1), 95 } }));
    EXPECT_EQ(core::textAt(tryLogin("demo2015", "abc123"), "info"), passwordWaitText(1));
    m_clock->advance(60);
    EXPECT_FALSE(login("demo2015", "abc123").empty());
}

// A campus reaches the platform through one address, where someone guesses at names that are no
// account, one a minute, for six hours. The phones that signed in before (there or elsewhere) bring
// back the device cookie their sign-in left and are let in at once every time; a phone that never
// signed in waits with the guesser, who has only a handful of tries checked an hour. All on the
// sandbox's clock.
TEST_F(SandboxPasswordTries, AStudentsPhoneSignsInAtOnceWhereAGuesserMakesTheAddressWait)
{
    const char* campus = "127.0.0.2";
    CookieJar onCampus, fromHome;
    ASSERT_EQ(loginAnswer("20150101", "abc123", campus, &onCampus), "signed in");
    ASSERT_EQ(loginAnswer("20150102", "abc123", "127.0.0.3", &fromHome), "signed in");
    ASSERT_EQ(onCampus.size(), 1u);
    std::vector<int> checkedInHour(6);
    int phonesKeptOut = 0, newPhoneLetIn = 0;
    for (int minute = 0; minute < 6 * 60; ++minute, m_clock->advance(60)) {
        checkedInHour[minute / 60] += loginAnswer("nobody" + std::to_string(minute), "guess1", campus) == kWrongPasswordText;
        if (minute % 15 != 14)
            continue;
        phonesKeptOut += loginAnswer("20150101", "abc123", campus, &onCampus) != "signed in";
        phonesKeptOut += loginAnswer("20150102", "abc123", campus, &fromHome) != "signed in";
        // A new phone every time: it keeps no cookie.
        newPhoneLetIn += loginAnswer("20150103", "abc123", campus) == "signed in";
    }
    EXPECT_EQ(phonesKeptOut, 0);
    EXPECT_EQ(newPhoneLetIn, 1) << "only before the guesser's twentieth wrong password";
    EXPECT_LE(checkedInHour[0], 25);
    EXPECT_LE(*std::max_element(checkedInHour.begin() + 1, checkedInHour.end()), 4) << ::testing::PrintToString(checkedInHour);
    // The phone's password change goes past the address's wait as its sign-in does.
    const std::string token = core::textAt(tryLogin("20150101", "abc123", campus, &onCampus), "token");
    ASSERT_FALSE(token.empty());
    auto change = [&](CookieJar* jar) {
        return core::textAt(callFrom(campus, "Member_ChangePassWord",
                                { { "oldpassword", pw("abc123") }, { "password", pw("abc456") }, { "sms_code", "" }, { "userKey", token } }, jar),
            "info");
    };
    EXPECT_EQ(change(nullptr).rfind("密码错误次数过多", 0), 0u) << "the address did not wait";
    EXPECT_EQ(change(&onCampus), "密码修改成功");
}

// What a guesser on the campus's address might send instead of the student's own cookie, at an
// address that waits: none of it lets the try past the address's wait, and none of it ends the
// address's count. Only the cookie of a phone the account signed in on, as its sign-in set it, does.
TEST_F(SandboxPasswordTries, OnlyTheAccountsOwnCookieLetsATryPastTheAddresssWait)
{
    const char* campus = "127.0.0.2";
    CookieJar student, classmate, guessed;
    ASSERT_EQ(loginAnswer("20150102", "abc123", "127.0.0.3", &student), "signed in");
    ASSERT_EQ(loginAnswer("20150101", "abc123", "127.0.0.4", &classmate), "signed in");
    // An account whose password the guesser found, signed in to from the campus.
    ASSERT_EQ(loginAnswer("20150301", "abc123", campus, &guessed), "signed in");
    makeWait(campus);
    ASSERT_EQ(student.size(), 1u);
    const auto [name, value] = *student.begin();
    const std::string classmateValue = classmate.at(name), guessedValue = guessed.at(name);
    std::string resigned = value;
    resigned.back() = resigned.back() == '0' ? '1' : '0';
    // The student's phone's id with the moment and signature of the classmate's cookie.
    const std::string studentIdInClassmates = value.substr(0, value.find('.')) + classmateValue.substr(classmateValue.find('.'));
    // Cookies named for an account, as earlier sandboxes gave them, among them the student's value.
    std::string flood;
    for (int i = 0; i < 40; ++i)
        flood += "kestro_device_" + std::to_string(1000000000000000 + i) + "=" + value + "; ";
    ASSERT_LT(flood.size(), 7000u) << "a request's header line may take 8 KB";
    struct Case {
        const char* what;
        std::string user, cookies;
    };
    const Case cases[] = {
        { "no cookie", "20150102", "" },
        { "a cookie made up", "20150102", name + "=" + std::string(32, 'a') + ".1772409600." + std::string(64, 'b') },
        { "the student's cookie with another signature", "20150102", name + "=" + resigned },
        { "the student's phone's id in a classmate's cookie", "20150102", name + "=" + studentIdInClassmates },
        { "a classmate's cookie", "20150102", name + "=" + classmateValue },
        { "the cookie of the phone the guessed account signed in on", "20150102", name + "=" + guessedValue },
        { "that cookie at a name that is no account", "nobody99", name + "=" + guessedValue },
        { "the student's cookie after another of its name", "20150102", name + "=" + resigned + "; " + name + "=" + value },
        { "the student's cookie under names of their own", "20150102", flood },
    };
    for (const auto& c : cases)
        EXPECT_EQ(loginAnswer(c.user, "abc123", campus, nullptr, c.cookies), passwordWaitText(1)) << c.what;
    EXPECT_EQ(loginAnswer("20150310", "abc123", campus), passwordWaitText(1)) << "the address's count was ended";
    EXPECT_EQ(loginAnswer("20150102", "abc123", campus, nullptr, flood + name + "=" + value), "signed in");
}

// A phone's cookie counts its own wrong passwords and nothing else's: five mistyped on it make it
// wait, while the account's count (the student's new phone elsewhere) and the address's count (a
// classmate's new phone on the same network) are left as they were.
TEST_F(SandboxPasswordTries, APhonesCookieCountsItsOwnWrongPasswordsAlone)
{
    const char* campus = "127.0.0.2";
    CookieJar phone;
    ASSERT_EQ(loginAnswer("20150101", "abc123", "127.0.0.3", &phone), "signed in");
    for (int i = 0; i < 15; ++i)
        ASSERT_EQ(loginAnswer("nobody" + std::to_string(i), "guess1", campus), kWrongPasswordText);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(loginAnswer("20150101", "abc124", campus, &phone), kWrongPasswordText) << i;
    EXPECT_EQ(loginAnswer("20150101", "abc123", campus, &phone), passwordWaitText(1));
    EXPECT_EQ(loginAnswer("20150101", "abc123", "127.0.0.4"), "signed in") << "the account counted the phone's mistakes";
    EXPECT_EQ(loginAnswer("20150102", "abc123", campus), "signed in") << "the address counted the phone's mistakes";
    m_clock->advance(60);
    EXPECT_EQ(loginAnswer("20150101", "abc123", campus, &phone), "signed in");
}

// A student mistypes the password on their own phone until it waits, then resets it there with the
// code sent to them by SMS. The code proves the phone: the new password signs in at once on the
// cookie the reset renewed, whether the phone's wait was the first one, one grown to a quarter of an
// hour, or one that tries from a copy of the phone's cookie elsewhere made.
TEST_F(SandboxPasswordTries, APhoneThatResetThePasswordSignsInAtOnceAfterItsOwnWrongTries)
{
    const char* home = "127.0.0.3";
    struct Case {
        const char* what;
        std::string account, phoneNumber;
        bool fromCopy; // the wrong passwords come from a copy of the phone's cookie, elsewhere
        std::vector<double> waits; // let pass before each wrong password after the first five
        std::string waitBefore; // what the right password meets on the phone before the reset
    };
    const Case cases[] = {
        { "five wrong passwords on the phone", "20150101", "13800000001", false, {}, passwordWaitText(1) },
        { "nine over the growing waits", "demo2015", "13800000002", false, { 60, 120, 240, 480 }, passwordWaitText(15) },
        { "six from a copy of the phone's cookie elsewhere", "20150102", "13800000003", true, { 60 }, passwordWaitText(2) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CookieJar phone;
        ASSERT_EQ(loginAnswer(c.account, "abc123", home, &phone), "signed in");
        CookieJar copy = phone;
        CookieJar& typing = c.fromCopy ? copy : phone;
        const char* typedAt = c.fromCopy ? "127.0.0.4" : home;
        for (int i = 0; i < 5; ++i)
            ASSERT_EQ(loginAnswer(c.account, "abc124", typedAt, &typing), kWrongPasswordText) << i;
        for (double wait : c.waits) {
            m_clock->advance(wait);
            ASSERT_EQ(loginAnswer(c.account, "abc124", typedAt, &typing), kWrongPasswordText) << wait;
        }
        ASSERT_EQ(loginAnswer(c.account, "abc123", home, &phone), c.waitBefore);
        auto sent = callFrom(home, "Member_CheckUserAndSendSms", { { "user_code", c.account } }, &phone);
        ASSERT_EQ(core::intAt(sent, "state"), 1) << sent.dump();
        auto code = m_server->smsCodeFor(c.phoneNumber);
        ASSERT_TRUE(code);
        auto reset = callFrom(home, "Member_ForgetPassWord", { { "user_code", c.account }, { "password", pw("xyz789") }, { "sms_code", *code } }, &phone);
        ASSERT_EQ(core::textAt(reset, "info"), "密码重置成功");
        EXPECT_EQ(loginAnswer(c.account, "xyz789", home, &phone), "signed in");
    }
}

// A device cookie lasts half a year of the sandbox's clock from the sign-in that last renewed it, and
// an account's mark on the phone half a year from that account's last sign-in there: on a shared
// phone whose cookie another account keeps fresh, an account last seen there longer ago waits.
TEST_F(SandboxPasswordTries, ADeviceCookieLastsHalfAYearFromTheLastSignIn)
{
    const char* campus = "127.0.0.2";
    CookieJar renewed, forgotten;
    ASSERT_EQ(loginAnswer("20150101", "abc123", campus, &renewed), "signed in");
    ASSERT_EQ(loginAnswer("20150103", "abc123", campus, &renewed), "signed in");
    ASSERT_EQ(loginAnswer("20150102", "abc123", campus, &forgotten), "signed in");
    m_clock->advance(100 * 86400.0);
    ASSERT_EQ(loginAnswer("20150101", "abc123", campus, &renewed), "signed in");
    m_clock->advance(81 * 86400.0);
    makeWait(campus);
    EXPECT_EQ(loginAnswer("20150101", "abc123", campus, &renewed), "signed in");
    EXPECT_EQ(loginAnswer("20150103", "abc123", campus, &renewed), passwordWaitText(1)) << "an account last seen on the phone half a year ago";
    EXPECT_EQ(loginAnswer("20150102", "abc123", campus, &forgotten), passwordWaitText(1));
}

// A school of two classes beside the demo one: eighty accounts to sign in on one phone.
class SandboxSharedPhone : public SandboxPasswordTries {
protected:
    sandbox::Options options() override
    {
        auto o = SandboxPasswordTries::options();
        o.schoolClasses = 2;
        return o;
    }
};

// A phone that many accounts sign in on (a lab computer, a shared phone, the console's tests): every
// request is answered however many sign in, for the phone keeps one device cookie whichever accounts
// sign in on it, and forgets those an earlier sandbox gave it for each account. Both the app's own HTTP
// client and cookie store (its cookie file still holding such cookies) and a client that sends back
// every cookie it keeps, as a browser does. After a start of the app, whose store is read back from its
// file, each of those accounts is let in past its address's wait.
TEST_F(SandboxSharedPhone, EveryRequestOfAPhoneManyAccountsSignedInOnIsAnswered)
{
    auto& http = net::HttpClient::shared();
    CookieJar browser;
    std::vector<std::string> earlier;
    for (int i = 0; i < 20; ++i) {
        std::string name = "kestro_device_" + std::to_string(1000000000000000 + i);
        std::string value = std::string(32, 'a') + ".1772409600." + std::string(64, 'b');
        earlier.push_back("127.0.0.1\tFALSE\t/\tFALSE\t4102444800\t" + name + "\t" + value);
        browser[name] = value;
    }
    http.importCookies(earlier);
    ASSERT_EQ(http.cookies().size(), 20u);
    const std::string url = m_server->campusBaseUrl() + "SerApi/v01";
    auto signIn = [&](const std::string& user) {
        core::Value param { { "userid", user }, { "userpwd", pw("abc123") }, { "client_local_id", "" }, { "Source_PlatForm", "1" } };
        net::HttpError error;
        auto reply = http.postFormSync(url, { { "interface", interfaceField("Member_Login", param) } }, &error);
        if (!reply)
            return "not answered: " + std::to_string(error.code) + " " + error.description;
        return core::intAt(*reply, "state") == 1 ? std::string("signed in") : core::textAt(*reply, "info");
    };
    for (int n = 0; n < 80; ++n) {
        const std::string user = sandbox::Service::schoolStudentCode(n);
        ASSERT_EQ(signIn(user), "signed in") << n;
        ASSERT_EQ(loginAnswer(user, "abc123", "127.0.0.1", &browser), "signed in") << n;
    }
    auto cookies = http.cookies();
    ASSERT_EQ(cookies.size(), 1u) << ::testing::PrintToString(cookies);
    EXPECT_EQ(cookies[0].rfind("kestro_device=", 0), 0u) << cookies[0];
    EXPECT_EQ(browser.size(), 1u);

    relaunch();
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(loginAnswer("nobody" + std::to_string(i), "guess1", "127.0.0.1"), kWrongPasswordText);
    EXPECT_EQ(loginAnswer(sandbox::Service::schoolStudentCode(1), "abc123", "127.0.0.1"), passwordWaitText(1)) << "a phone without the cookie";
    for (int n : { 0, 41, 79 }) {
        EXPECT_EQ(signIn(sandbox::Service::schoolStudentCode(n)), "signed in") << n;
        EXPECT_EQ(loginAnswer(sandbox::Service::schoolStudentCode(n), "abc123", "127.0.0.1", &browser), "signed in") << n;
    }
}

// The address a request came from reaches the service from the HTTP layer; here the service is asked
// directly, as a client at one address and another.
class ServicePasswordTries : public DirectServiceTest {
protected:
    std::string tryLogin(const std::string& user, const std::string& password, const std::string& address)
    {
        core::Value param { { "userid", user }, { "userpwd", sandbox::encryptPasswordField(m_key->publicKeyText(), password) }, { "client_local_id", "" } };
        auto reply = m_service->call(*sandbox::findFunction("Member_Login"), param, std::nullopt, {}, address);
        return core::intAt(reply, "state") == 1 ? std::string("signed in") : core::textAt(reply, "info");
    }
    // The same from a phone that keeps the cookies it is given.
    std::string tryLogin(sandbox::Service& service, const std::string& user, const std::string& password, const std::string& address, CookieJar& jar)
    {
        core::Value param { { "userid", user }, { "userpwd", sandbox::encryptPasswordField(m_key->publicKeyText(), password) }, { "client_local_id", "" } };
        sandbox::Service::Caller caller { address, jar, {} };
        auto reply = service.call(*sandbox::findFunction("Member_Login"), param, std::nullopt, {}, caller);
        for (const auto& cookie : caller.setCookies)
            keepCookie(jar, cookie);
        return core::intAt(reply, "state") == 1 ? std::string("signed in") : core::textAt(reply, "info");
    }
    // A function called from a phone that keeps the cookies it is given: its reply.
    core::Value callWith(const std::string& function, const core::Value& param, const std::optional<sandbox::Session>& session,
        const std::string& address, CookieJar& jar)
    {
        sandbox::Service::Caller caller { address, jar, {} };
        auto reply = m_service->call(*sandbox::findFunction(function), param, session, {}, caller);
        for (const auto& cookie : caller.setCookies)
            keepCookie(jar, cookie);
        return reply;
    }
    // The password of `user` changed from abc123 to `newPassword` by the user signed in on this phone.
    void changePassword(const std::string& user, const std::string& newPassword, const std::string& address, CookieJar& jar)
    {
        auto session = m_service->sessionAs(user);
        ASSERT_TRUE(session) << user;
        core::Value param { { "oldpassword", sandbox::encryptPasswordField(m_key->publicKeyText(), "abc123") },
            { "password", sandbox::encryptPasswordField(m_key->publicKeyText(), newPassword) }, { "sms_code", "" } };
        auto reply = callWith("Member_ChangePassWord", param, session, address, jar);
        ASSERT_EQ(core::textAt(reply, "info"), "密码修改成功");
    }
    // The password of `user` reset to `newPassword` with the code sent to its phone, from a client
    // at `address` (none: one that comes from no client) keeping the cookies it is given.
    void resetPassword(const std::string& user, const std::string& newPassword, const std::string& address = {}, CookieJar* jar = nullptr)
    {
        auto sent = m_service->call(*sandbox::findFunction("Member_CheckUserAndSendSms"), { { "user_code", user } }, std::nullopt);
        ASSERT_EQ(core::intAt(sent, "state"), 1) << sent.dump();
        auto phone = m_db->queryOne("SELECT user_phone FROM users WHERE user_code = ?", { user });
        ASSERT_TRUE(phone);
        auto code = m_service->smsCodeFor(core::textAt(*phone, "user_phone"));
        ASSERT_TRUE(code);
        core::Value param { { "user_code", user }, { "password", sandbox::encryptPasswordField(m_key->publicKeyText(), newPassword) },
            { "sms_code", *code } };
        CookieJar none;
        auto reply = callWith("Member_ForgetPassWord", param, std::nullopt, address, jar ? *jar : none);
        ASSERT_EQ(core::textAt(reply, "info"), "密码重置成功");
    }
    // A password replaced by a change or by a reset, each of an account of its own.
    struct Replacement {
        const char* what;
        std::string account;
        bool reset;
    };
    static std::vector<Replacement> changeAndReset(const std::string& changed, const std::string& reset)
    {
        return { { "a change", changed, false }, { "a reset", reset, true } };
    }
    // The password of `user` replaced by `newPassword`, by a change or by a reset, from this phone.
    void replacePassword(bool reset, const std::string& user, const std::string& newPassword, const std::string& address, CookieJar& jar)
    {
        if (reset)
            resetPassword(user, newPassword, address, &jar);
        else
            changePassword(user, newPassword, address, jar);
    }
    // Five wrong passwords from addresses of their own: the account's tries wait from now on, but for
    // its places and phones.
    void makeAccountWait(const std::string& user)
    {
        for (int i = 0; i < 5; ++i)
            ASSERT_EQ(tryLogin(user, "guess" + std::to_string(i), "203.0.113." + std::to_string(100 + i)), kWrongPasswordText) << i;
    }
    // A password change with the old password `old`, by the user signed in elsewhere.
    std::string tryChange(const std::string& user, const std::string& old, const std::string& address)
    {
        auto session = m_service->sessionAs(user);
        EXPECT_TRUE(session) << user;
        core::Value param { { "oldpassword", sandbox::encryptPasswordField(m_key->publicKeyText(), old) },
            { "password", sandbox::encryptPasswordField(m_key->publicKeyText(), "abc123") }, { "sms_code", "" } };
        auto reply = m_service->call(*sandbox::findFunction("Member_ChangePassWord"), param, session, {}, address);
        std::string info = core::textAt(reply, "info");
        return core::intAt(reply, "state") == 1 ? std::string("changed") : info == "原密码错误" ? std::string(kWrongPasswordText) : info;
    }
};

// One address guessing at many accounts (each too few times to make it wait), and at names that are
// no account: after twenty wrong passwords its tries wait, another address's do not, and a right
// password of an account of its own clears none of its guesses.
TEST_F(ServicePasswordTries, AnAddressGuessingAtManyAccountsWaits)
{
    const std::string guesser = "127.0.0.2", other = "127.0.0.3";
    for (int i = 0; i < 19; ++i) {
        std::string account = i < 16 ? "2015030" + std::to_string(1 + i % 4) : "nobody" + std::to_string(i);
        EXPECT_EQ(tryLogin(account, "guess1", guesser), kWrongPasswordText) << i;
    }
    EXPECT_EQ(tryLogin("20150309", "abc123", guesser), "signed in");
    EXPECT_EQ(tryLogin("20150305", "guess1", guesser), kWrongPasswordText);
    EXPECT_EQ(tryLogin("20150309", "abc123", guesser), passwordWaitText(1));
    EXPECT_EQ(tryLogin("20150309", "abc123", other), "signed in");
    EXPECT_EQ(tryLogin("20150301", "abc123", other), "signed in") << "four wrong passwords are not enough to make an account wait";
    m_clock->advance(60);
    EXPECT_EQ(tryLogin("20150309", "abc123", guesser), "signed in");
}

// A guesser trying one password every five minutes, each from an address of its own, at the account
// of a student who signs in as often from their phone: the student is let in every time, also when
// their try comes just as a wait ends, and the guesser has a password checked no more than once a
// quarter of an hour once its waits have grown.
TEST_F(ServicePasswordTries, AGuesserElsewhereDoesNotKeepTheStudentOut)
{
    const std::string phone = "10.20.30.40";
    ASSERT_EQ(tryLogin("20150103", "abc123", phone), "signed in");
    std::vector<int> checkedInHour(24);
    int refusedToTheStudent = 0, firstRefused = -1;
    for (int minute = 0; minute < 24 * 60; minute += 5, m_clock->advance(5 * 60)) {
        if (tryLogin("20150103", "abc123", phone) != "signed in" && refusedToTheStudent++ == 0)
            firstRefused = minute;
        std::string guesser = "198.51." + std::to_string(minute / 5 / 250) + "." + std::to_string(1 + minute / 5 % 250);
        checkedInHour[minute / 60] += tryLogin("20150103", "guess" + std::to_string(minute), guesser) == kWrongPasswordText;
    }
    EXPECT_EQ(refusedToTheStudent, 0) << "the first time at minute " << firstRefused;
    // Five answered, then waits of 1, 2, 4 and 8 minutes, then a quarter of an hour each.
    EXPECT_LE(checkedInHour[0], 10);
    EXPECT_LE(*std::max_element(checkedInHour.begin() + 1, checkedInHour.end()), 4);
}

// Which tries an account's wait holds back once a guesser made it wait: those from every place but
// the few the account signed in from lately. Wrong passwords do not make a place known, nor does
// signing in to another account there, and a known place still meets its own address's wait.
TEST_F(ServicePasswordTries, OnlyThePlacesAnAccountSignedInFromAreKeptClearOfItsWait)
{
    const std::string guesser = "203.0.113.9";
    struct Case {
        const char* what;
        std::function<void(const std::string& account)> before; // besides the guesser's five wrong passwords
        std::string address, password;
        std::string expected;
    };
    auto signIns = [&](std::vector<std::string> addresses) {
        return [&, addresses](const std::string& account) {
            for (const auto& a : addresses) {
                ASSERT_EQ(tryLogin(account, "abc123", a), "signed in") << a;
                m_clock->advance(1);
            }
        };
    };
    std::vector<std::string> nine;
    for (int i = 1; i <= 9; ++i)
        nine.push_back("10.0.0." + std::to_string(i));
    const Case cases[] = {
        { "the student's phone", signIns({ "10.0.0.1" }), "10.0.0.1", "abc123", "signed in" },
        { "the student's phone, mistyped", signIns({ "10.0.0.1" }), "10.0.0.1", "abc124", kWrongPasswordText },
        { "a new place", signIns({ "10.0.0.1" }), "10.0.0.2", "abc123", passwordWaitText(1) },
        { "the guesser's place", signIns({ "10.0.0.1" }), guesser, "abc123", passwordWaitText(1) },
        { "where the guesser signed in to an account of its own",
            [&](const std::string&) { ASSERT_EQ(tryLogin("20150322", "abc123", "203.0.113.10"), "signed in"); }, "203.0.113.10", "abc123",
            passwordWaitText(1) },
        { "the latest of nine places", signIns(nine), "10.0.0.9", "abc123", "signed in" },
        { "the eighth latest of nine places", signIns(nine), "10.0.0.2", "abc123", "signed in" },
        { "the first of nine places, forgotten", signIns(nine), "10.0.0.1", "abc123", passwordWaitText(1) },
        // Signing in again at the everyday place makes it the latest: one-off places push out others.
        { "the everyday place among eight one-off places",
            signIns({ "10.0.0.1", "10.0.1.1", "10.0.1.2", "10.0.1.3", "10.0.1.4", "10.0.1.5", "10.0.1.6", "10.0.1.7", "10.0.0.1", "10.0.1.8" }),
            "10.0.0.1", "abc123", "signed in" },
        { "the student's phone on a network whose address waits",
            [&](const std::string& account) {
                signIns({ "10.0.0.1" })(account);
                for (int i = 0; i < 20; ++i)
                    ASSERT_EQ(tryLogin("nobody" + std::to_string(i), "guess1", "10.0.0.1"), kWrongPasswordText);
            },
            "10.0.0.1", "abc123", passwordWaitText(1) },
    };
    int n = 0;
    for (const auto& c : cases) {
        // An account of its own for each case: 20150301, 20150302...
        char account[16];
        std::snprintf(account, sizeof account, "201503%02d", ++n);
        c.before(account);
        for (int i = 0; i < 5; ++i)
            ASSERT_EQ(tryLogin(account, "guess" + std::to_string(i), guesser), kWrongPasswordText) << c.what;
        EXPECT_EQ(tryLogin(account, c.password, c.address), c.expected) << c.what;
        m_clock->advance(86400); // the guesser's address has forgotten its wrong passwords
    }
}

// At a place the account signed in from, the student's own mistakes count against the address only
// (their new phone elsewhere is not held back), and their signing in there ends no guesser's count.
TEST_F(ServicePasswordTries, AKnownPlaceNeitherAddsToNorEndsTheAccountsCount)
{
    ASSERT_EQ(tryLogin("20150101", "abc123", "10.0.0.1"), "signed in");
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(tryLogin("20150101", "abc124", "10.0.0.1"), kWrongPasswordText) << i;
    EXPECT_EQ(tryLogin("20150101", "abc123", "10.0.0.2"), "signed in") << "a new phone";

    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(tryLogin("20150101", "guess" + std::to_string(i), "203.0.113." + std::to_string(i)), kWrongPasswordText);
    m_clock->advance(60);
    ASSERT_EQ(tryLogin("20150101", "abc123", "10.0.0.1"), "signed in");
    ASSERT_EQ(tryLogin("20150101", "guess5", "203.0.113.5"), kWrongPasswordText);
    EXPECT_EQ(tryLogin("20150101", "abc123", "10.0.0.3"), passwordWaitText(2)) << "the sixth wrong password doubled the wait";
}

// An old password mistyped in the password change counts as a sign-in's wrong password from the same
// place: at a place the account signed in from, against that address alone (the student's new
// phone elsewhere is let in), and guesses through it at several accounts make their address wait.
TEST_F(ServicePasswordTries, APasswordChangeCountsAgainstTheCallersAddress)
{
    ASSERT_EQ(tryLogin("20150101", "abc123", "10.0.0.1"), "signed in");
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(tryChange("20150101", "abc124", "10.0.0.1"), kWrongPasswordText) << i;
    EXPECT_EQ(tryLogin("20150101", "abc123", "10.0.0.2"), "signed in") << "the student's new phone";

    const std::string guesser = "203.0.113.7";
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(tryChange("2015030" + std::to_string(1 + i % 5), "guess1", guesser), kWrongPasswordText) << i;
    EXPECT_EQ(tryLogin("20150309", "abc123", guesser), passwordWaitText(1));
    EXPECT_EQ(tryChange("20150309", "abc123", guesser), passwordWaitText(1));
    EXPECT_EQ(tryLogin("20150309", "abc123", "203.0.113.8"), "signed in");
}

// A former holder of the password (a roommate, a thief) signed in on phone after phone, each from a
// place of its own, before the student changed the password, or had it reset. What the old password
// earned ends with it: the holder's guesses at the new one, on those phones and from those places,
// are answered no more often than a guesser's with no phone or place of the account's (five at once,
// then a few an hour). The phone that changed the password is let past the account's wait as before.
TEST_F(ServicePasswordTries, WhatTheOldPasswordEarnedEndsWithIt)
{
    struct Case {
        const char* what;
        std::string account;
        bool reset;
        bool holderSignedIn; // false: the guesser to compare with, who never had the password
    };
    const Case cases[] = {
        { "a change, a guesser who never had the password", "20150103", false, false },
        { "a change", "20150101", false, true },
        { "a reset, a guesser who never had the password", "demo2015", true, false },
        { "a reset", "20150102", true, true },
    };
    constexpr int kPhones = 40;
    auto holderAddress = [](int n, int phone) { return "198.51." + std::to_string(n) + "." + std::to_string(1 + phone); };
    // What the guesser who never had the password had answered: at once, and in the hour after.
    std::pair<int, int> answeredWithout;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ++n;
        CookieJar studentPhone;
        ASSERT_EQ(tryLogin(*m_service, c.account, "abc123", "10.9.0.1", studentPhone), "signed in");
        std::vector<CookieJar> holder(kPhones);
        if (c.holderSignedIn) {
            for (int phone = 0; phone < kPhones; ++phone) {
                ASSERT_EQ(tryLogin(*m_service, c.account, "abc123", holderAddress(n, phone), holder[phone]), "signed in") << phone;
                m_clock->advance(1);
            }
        }
        if (c.reset) {
            resetPassword(c.account, "xyz789");
        } else {
            changePassword(c.account, "xyz789", "10.9.0.1", studentPhone);
        }
        // Every phone guesses five times at once, then one of them once a minute for an hour.
        int atOnce = 0, inTheHour = 0;
        for (int phone = 0; phone < kPhones; ++phone)
            for (int guess = 0; guess < 5; ++guess)
                atOnce += tryLogin(*m_service, c.account, "guess" + std::to_string(guess), holderAddress(n, phone), holder[phone]) == kWrongPasswordText;
        for (int minute = 0; minute < 60; ++minute) {
            m_clock->advance(60);
            int phone = minute % kPhones;
            inTheHour += tryLogin(*m_service, c.account, "later" + std::to_string(minute), holderAddress(n, phone), holder[phone]) == kWrongPasswordText;
        }
        if (!c.holderSignedIn) {
            answeredWithout = { atOnce, inTheHour };
            EXPECT_EQ(atOnce, 5);
            EXPECT_LE(inTheHour, 8);
        } else {
            EXPECT_LE(atOnce, answeredWithout.first);
            EXPECT_LE(inTheHour, answeredWithout.second);
        }
        if (!c.reset) {
            // Elsewhere, while the guesses make the account wait.
            EXPECT_EQ(tryLogin(*m_service, c.account, "xyz789", "10.9.0.2", studentPhone), "signed in") << "the phone that changed it";
        }
        m_clock->advance(86400);
    }
}

// Holds the first call that reaches a chosen step of a password's check or change there, through
// the service's hook, until it is released: the other side of a race runs meanwhile.
class PasswordStepHold {
public:
    using Step = sandbox::Service::PasswordStep;
    PasswordStepHold(sandbox::Service& service, Step step)
        : m_service(service)
        , m_step(step)
    {
        service.setPasswordStepHook([this](Step reached, const std::string&) {
            std::unique_lock lock(m_mutex);
            if (reached != m_step || m_held)
                return;
            m_held = true;
            m_changed.notify_all();
            m_changed.wait(lock, [&] { return m_released; });
        });
    }
    ~PasswordStepHold()
    {
        finish();
        m_service.setPasswordStepHook({});
    }
    // Runs `call` on a thread of its own until it is held (true), or until it ends without reaching
    // the step (false).
    bool start(std::function<void()> call)
    {
        m_thread = std::thread([this, call = std::move(call)] {
            call();
            std::lock_guard lock(m_mutex);
            m_ended = true;
            m_changed.notify_all();
        });
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_held || m_ended; });
        return m_held;
    }
    // Lets the held call go on and waits for its end.
    void finish()
    {
        {
            std::lock_guard lock(m_mutex);
            m_released = true;
            m_changed.notify_all();
        }
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    sandbox::Service& m_service;
    Step m_step;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false, m_released = false, m_ended = false;
    std::thread m_thread;
};

// A race on one account's password: one side held at a step while the other runs.
struct PasswordRace {
    const char* what;
    std::string account;
    sandbox::Service::PasswordStep held;
    bool reset; // the student's side replaces the password by a reset (else by a change)
    const char* answer; // what the side the test asks about (the holder's sign-in, the change) hears
};

// A former holder of the password signs in while the student changes it, or has it reset: the
// sign-in held between its password check and its writes while the change or reset runs, and the
// change held so while the sign-in runs. Whichever goes first, the holder keeps no session that
// works (nor can open a messaging session with it), no place and no phone the account is let past
// its wait from, and the student's new password stands.
TEST_F(ServicePasswordTries, ASignInRacingAPasswordChangeKeepsNothingFromTheOldPassword)
{
    using Step = sandbox::Service::PasswordStep;
    const PasswordRace cases[] = {
        { "a sign-in held while a change runs", "20150101", Step::SignInChecked, false, kWrongPasswordText },
        { "a sign-in held while a reset runs", "20150102", Step::SignInChecked, true, kWrongPasswordText },
        { "a change held while a sign-in runs", "20150103", Step::ChangeChecked, false, "signed in" },
    };
    sandbox::Relay relay(*m_db, *m_service, *m_schoolClock, m_home->path() / "im-files");
    const std::string home = "10.9.0.1", holderPlace = "198.51.100.7";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CookieJar studentPhone, holderPhone;
        ASSERT_EQ(tryLogin(*m_service, c.account, "abc123", home, studentPhone), "signed in");
        std::string holderToken, holderAnswer;
        auto holderSignsIn = [&] {
            core::Value param { { "userid", c.account }, { "userpwd", sandbox::encryptPasswordField(m_key->publicKeyText(), "abc123") },
                { "client_local_id", "" } };
            auto reply = callWith("Member_Login", param, std::nullopt, holderPlace, holderPhone);
            holderToken = core::textAt(reply, "token");
            holderAnswer = core::intAt(reply, "state") == 1 ? std::string("signed in") : core::textAt(reply, "info");
        };
        auto studentReplaces = [&] { replacePassword(c.reset, c.account, "xyz789", home, studentPhone); };
        {
            PasswordStepHold hold(*m_service, c.held);
            bool holderHeld = c.held == Step::SignInChecked;
            ASSERT_TRUE(hold.start(holderHeld ? std::function<void()>(holderSignsIn) : studentReplaces));
            (holderHeld ? std::function<void()>(studentReplaces) : holderSignsIn)();
            hold.finish();
        }
        EXPECT_EQ(holderAnswer, c.answer);
        EXPECT_FALSE(m_service->session(holderToken)) << "the holder's session lives";
        auto messaging = relay.handle("login", { { "username", "im" + c.account }, { "platformToken", holderToken }, { "device", "holder" } }, "");
        EXPECT_TRUE(core::textAt(messaging, "session").empty()) << messaging.dump();
        makeAccountWait(c.account);
        CookieJar none;
        EXPECT_EQ(tryLogin(*m_service, c.account, "xyz789", holderPlace, none), passwordWaitText(1)) << "the holder's place";
        EXPECT_EQ(tryLogin(*m_service, c.account, "xyz789", "192.0.2.1", holderPhone), passwordWaitText(1)) << "the holder's phone";
        EXPECT_EQ(tryLogin(*m_service, c.account, "xyz789", home, studentPhone), "signed in") << "the student's phone";
    }
}

// A change and a reset of one account race: the change held after its old password was checked, or
// after it was written and before its phone earns its cookie, while the reset runs from the
// student's other phone. The reset's password stands, and its phone, not the change's, is let in
// beside a guesser.
TEST_F(ServicePasswordTries, APasswordChangeRacingAResetLeavesTheResetsPhoneItsCookie)
{
    using Step = sandbox::Service::PasswordStep;
    const PasswordRace cases[] = {
        { "the change held before it writes", "demo2015", Step::ChangeChecked, true, "原密码错误" },
        { "the change held before its phone earns its cookie", "20150201", Step::Replaced, true, "密码修改成功" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CookieJar changing, resetting;
        ASSERT_EQ(tryLogin(*m_service, c.account, "abc123", "10.9.0.1", changing), "signed in");
        ASSERT_EQ(tryLogin(*m_service, c.account, "abc123", "10.9.1.1", resetting), "signed in");
        std::string changeAnswer;
        {
            PasswordStepHold hold(*m_service, c.held);
            ASSERT_TRUE(hold.start([&] {
                auto session = m_service->sessionAs(c.account);
                core::Value param { { "oldpassword", sandbox::encryptPasswordField(m_key->publicKeyText(), "abc123") },
                    { "password", sandbox::encryptPasswordField(m_key->publicKeyText(), "chg456") }, { "sms_code", "" } };
                changeAnswer = core::textAt(callWith("Member_ChangePassWord", param, session, "10.9.0.1", changing), "info");
            }));
            replacePassword(c.reset, c.account, "rst789", "10.9.1.1", resetting);
            hold.finish();
        }
        EXPECT_EQ(changeAnswer, c.answer);
        makeAccountWait(c.account);
        EXPECT_EQ(tryLogin(*m_service, c.account, "rst789", "192.0.2.1", resetting), "signed in") << "the reset's phone";
        EXPECT_EQ(tryLogin(*m_service, c.account, "rst789", "192.0.2.2", changing), passwordWaitText(1)) << "the change's phone";
        m_clock->advance(86400);
        EXPECT_EQ(tryLogin(c.account, "chg456", "192.0.2.3"), kWrongPasswordText) << "the change's password";
    }
}

// A guesser makes the account wait; the student changes the password, or resets it with the code
// sent to their phone, from the phone and place they signed in from. Then the phone is let in with
// the new password at once, with its cookie anywhere and without it at that place.
TEST_F(ServicePasswordTries, ThePhoneThatReplacedThePasswordSignsInAtOnceBesideAGuesser)
{
    const std::string home = "10.9.0.1";
    for (const auto& c : changeAndReset("20150101", "20150102")) {
        SCOPED_TRACE(c.what);
        CookieJar phone;
        ASSERT_EQ(tryLogin(*m_service, c.account, "abc123", home, phone), "signed in");
        makeAccountWait(c.account);
        ASSERT_EQ(tryLogin(*m_service, c.account, "abc123", home, phone), "signed in");
        replacePassword(c.reset, c.account, "xyz789", home, phone);
        CookieJar copy = phone, none;
        EXPECT_EQ(tryLogin(*m_service, c.account, "xyz789", "192.0.2.1", copy), "signed in") << "with its cookie elsewhere";
        EXPECT_EQ(tryLogin(*m_service, c.account, "xyz789", home, none), "signed in") << "without a cookie at its place";
    }
}

// A copy of a phone's cookie taken before the password of an account on it was changed or reset
// there lets nothing past a wait, for that account or for another that signed in on the phone; the
// phone's own cookie, as the change or reset renewed it, lets both in, and still counts the wrong
// passwords made on the phone at a third account.
TEST_F(ServicePasswordTries, ACopyOfAPhonesCookieFromBeforeAPasswordChangeIsWorthNothing)
{
    const std::string other = "20150301", mistyped = "20150302";
    int n = 0;
    for (const auto& c : changeAndReset("20150103", "demo2015")) {
        SCOPED_TRACE(c.what);
        const std::string campus = "198.51.100." + std::to_string(++n);
        CookieJar phone;
        for (const auto& account : { c.account, other, mistyped })
            ASSERT_EQ(tryLogin(*m_service, account, "abc123", campus, phone), "signed in") << account;
        for (int i = 0; i < 5; ++i)
            ASSERT_EQ(tryLogin(*m_service, mistyped, "abc124", campus, phone), kWrongPasswordText) << i;
        const CookieJar copy = phone;
        replacePassword(c.reset, c.account, "xyz789", campus, phone);
        for (int i = 0; i < 20; ++i)
            ASSERT_EQ(tryLogin("nobody" + std::to_string(i), "guess1", campus), kWrongPasswordText) << i;
        for (const auto& [account, password] : { std::pair { c.account, "xyz789" }, std::pair { other, "abc123" } }) {
            CookieJar oldCopy = copy;
            EXPECT_EQ(tryLogin(*m_service, account, password, campus, oldCopy), passwordWaitText(1)) << account << " with the old copy";
            EXPECT_EQ(tryLogin(*m_service, account, password, campus, phone), "signed in") << account << " on the phone";
        }
        EXPECT_EQ(tryLogin(*m_service, mistyped, "abc123", campus, phone), passwordWaitText(1)) << "the phone's mistakes were forgotten";
    }
}

// An account is let past its waits on the few phones it last signed in on: forty sign-ins on forty
// phones leave the latest eight let in while a guesser makes the account wait, and the others meet the
// wait as a phone that never signed in does. The owner's phone, pushed out so by whoever else has the
// password (a roommate on the same home network), fares as a phone without a cookie does, at home
// and elsewhere: no worse.
TEST_F(ServicePasswordTries, AnAccountIsLetPastItsWaitOnItsLatestPhonesAlone)
{
    const std::string owner = "20150101", home = "10.9.0.1";
    CookieJar ownersPhone;
    ASSERT_EQ(tryLogin(*m_service, owner, "abc123", home, ownersPhone), "signed in");
    m_clock->advance(1);
    std::vector<CookieJar> phones(40);
    for (size_t i = 0; i < phones.size(); ++i) {
        ASSERT_EQ(tryLogin(*m_service, owner, "abc123", home, phones[i]), "signed in") << i;
        m_clock->advance(1);
    }
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(tryLogin(owner, "guess" + std::to_string(i), "203.0.113.1"), kWrongPasswordText);
    // Each phone tries from a place the account never signed in from: only its cookie may let it in.
    std::vector<std::string> letIn;
    for (size_t i = 0; i < phones.size(); ++i) {
        CookieJar copy = phones[i];
        letIn.push_back(tryLogin(*m_service, owner, "abc123", "192.0.2." + std::to_string(1 + i), copy));
    }
    std::vector<std::string> expected(40, passwordWaitText(1));
    std::fill(expected.end() - 8, expected.end(), "signed in");
    EXPECT_EQ(letIn, expected);
    for (const std::string& place : { home, std::string("192.0.2.200") }) {
        CookieJar none, copy = ownersPhone;
        std::string withoutCookie = tryLogin(*m_service, owner, "abc123", place, none);
        EXPECT_EQ(tryLogin(*m_service, owner, "abc123", place, copy), withoutCookie) << place;
    }
}

// A phone's right password ends its own count of wrong ones at that account: four mistyped, the right
// one, four mistyped again, and the phone is let in, also where the address waits. On a phone several
// accounts signed in on (a lab computer), one student's mistakes do not hold back another's.
TEST_F(ServicePasswordTries, APhonesRightPasswordEndsItsOwnCount)
{
    const std::string lab = "10.8.0.1";
    CookieJar phone;
    ASSERT_EQ(tryLogin(*m_service, "20150101", "abc123", lab, phone), "signed in");
    ASSERT_EQ(tryLogin(*m_service, "20150102", "abc123", lab, phone), "signed in");
    ASSERT_EQ(phone.size(), 1u) << "one cookie for the phone, whichever accounts sign in on it";
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(tryLogin("nobody" + std::to_string(i), "guess1", lab), kWrongPasswordText);
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(tryLogin(*m_service, "20150101", "abc124", lab, phone), kWrongPasswordText) << round << " " << i;
        EXPECT_EQ(tryLogin(*m_service, "20150101", "abc123", lab, phone), "signed in") << round;
    }
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(tryLogin(*m_service, "20150101", "abc124", lab, phone), kWrongPasswordText) << i;
    EXPECT_EQ(tryLogin(*m_service, "20150101", "abc123", lab, phone), passwordWaitText(1));
    EXPECT_EQ(tryLogin(*m_service, "20150102", "abc123", lab, phone), "signed in") << "another student on the same phone";
}

// The device cookies are signed with a secret of the data folder's own: a cookie one sandbox made is
// taken by it after a restart and by no other sandbox.
TEST_F(ServicePasswordTries, ADeviceCookieIsTakenByTheDataFolderThatMadeItAlone)
{
    CookieJar phone;
    ASSERT_EQ(tryLogin(*m_service, "20150101", "abc123", "10.0.0.1", phone), "signed in");
    ASSERT_EQ(phone.size(), 1u);
    auto other = sandbox::Database::open(m_home->path() / "other.sqlite", false);
    ASSERT_TRUE(other);
    sandbox::Service elsewhere(*other, *m_schoolClock, m_home->path() / "pictures");
    elsewhere.prepare();
    elsewhere.setKey(*m_key);
    startServiceAgain();
    for (auto* service : { m_service.get(), &elsewhere })
        for (int i = 0; i < 20; ++i) {
            CookieJar guesser;
            ASSERT_EQ(tryLogin(*service, "nobody" + std::to_string(i), "guess1", "10.0.0.9", guesser), kWrongPasswordText);
        }
    CookieJar copy = phone;
    EXPECT_EQ(tryLogin(*m_service, "20150101", "abc123", "10.0.0.9", phone), "signed in");
    EXPECT_EQ(tryLogin(elsewhere, "20150101", "abc123", "10.0.0.9", copy), passwordWaitText(1));
}

// Wrong passwords are forgotten a day after the last of them, an account's and an address's alike:
// one more wrong password a quiet day later makes no try wait, one a little earlier doubles the wait.
TEST_F(ServicePasswordTries, WrongPasswordsAreForgottenADayAfterTheLast)
{
    struct Case {
        const char* what;
        std::string account; // the one guessed at (and then signed in to)
        bool oneAddress; // the guesses come from one address at names that are no account
        double quiet;
        std::string expected;
    };
    const Case cases[] = {
        { "an account, a day later", "20150301", false, 86400 + 1, "signed in" },
        { "an account, a minute short of a day", "20150302", false, 86400 - 60, passwordWaitText(2) },
        { "an address, a day later", "20150303", true, 86400 + 1, "signed in" },
        { "an address, a minute short of a day", "20150304", true, 86400 - 60, passwordWaitText(2) },
    };
    int n = 0;
    for (const auto& c : cases) {
        ++n;
        auto guesser = [&](int i) { return "203.0." + std::to_string(n) + "." + std::to_string(c.oneAddress ? 0 : i); };
        for (int i = 0; i < (c.oneAddress ? 20 : 5); ++i)
            ASSERT_EQ(tryLogin(c.oneAddress ? "nobody" + std::to_string(i) : c.account, "guess1", guesser(i)), kWrongPasswordText) << c.what;
        ASSERT_EQ(tryLogin(c.account, "abc123", guesser(99)), passwordWaitText(1)) << c.what;
        m_clock->advance(c.quiet);
        EXPECT_EQ(tryLogin(c.account, "guess2", guesser(100)), kWrongPasswordText) << c.what;
        EXPECT_EQ(tryLogin(c.account, "abc123", guesser(101)), c.expected) << c.what;
        m_clock->advance(86400);
    }
}

// A data folder of an earlier version, which kept no places, gets the table when it opens.
TEST_F(ServicePasswordTries, AnEarlierDataFolderLearnsPlacesFromItsNextSignIns)
{
    m_service.reset();
    m_db->exec("DROP TABLE password_places");
    startServiceAgain();
    ASSERT_EQ(tryLogin("20150101", "abc123", "10.0.0.1"), "signed in");
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(tryLogin("20150101", "guess" + std::to_string(i), "203.0.113.1"), kWrongPasswordText);
    EXPECT_EQ(tryLogin("20150101", "abc123", "10.0.0.1"), "signed in");
}

} // namespace
} // namespace kestro::testing
