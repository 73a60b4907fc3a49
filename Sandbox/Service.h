#pragma once
// The platform's functions on the sandbox's data: accounts and sessions, SMS codes, lessons and
// sign records, pictures, the face service stand-in. The HTTP layer (Server) decodes requests and
// hands each one here; every method is safe to call from several threads at once.

#include "Platform/Core/Value.h"
#include "Sandbox/Catalogue.h"
#include "Sandbox/Crypto.h"
#include "Sandbox/Database.h"
#include "Sandbox/SchoolClock.h"

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace sandbox {

struct Session {
    long long userId = 0;
    std::string token;
    std::string pkUser;
    std::string userCode;
    int role = 2;
};

class Service {
public:
    Service(Database& db, SchoolClock& clock, const KeyPair& key, std::filesystem::path picturesDir);

    // Creates the tables and the demo school when the database is new; lessons around the clock.
    void prepare();
    // Lessons and sign records for the current and next week of `now` (kept once made).
    void ensureLessonsAround(core::Date now);

    // Where pictures are served from ("http://host:port/pic/").
    void setPictureBaseUrl(std::string url);
    // The fixed web site ("http://host:port/campus"), whose home page is the admission guide.
    void setWebSiteUrl(std::string url) { m_webSiteUrl = std::move(url); }
    void setFaceCheck(bool on) { m_faceCheck = on; }

    // The session of a token, or nothing when it is unknown or has ended.
    std::optional<Session> session(const std::string& token);

    // Runs one function whose session (where it carries one) was already checked.
    core::Value call(const FunctionInfo& f, const core::Value& param, const std::optional<Session>& session);

    // Names of the functions with a real implementation.
    static std::vector<std::string> implemented();

    // The latest SMS code sent to a phone number (development only).
    std::optional<std::string> smsCodeFor(const std::string& phone);

    // The face service stand-in: "sst" = "reg" or "verify" with the image bytes.
    core::Value face(const std::map<std::string, std::string>& fields, const std::string& image);

    // A stored picture by file name: bytes and content type.
    std::optional<std::pair<std::string, std::string>> picture(const std::string& name);

private:
    using Handler = core::Value (Service::*)(const core::Value&, const Session*);
    static const std::map<std::string, Handler, std::less<>>& handlers();

    void createSchema();
    void seed();
    void makeWeek(core::Date monday, core::Date seenAt);

    std::optional<std::string> password(const core::Value& param, std::string_view key);
    std::string sendSms(const std::string& address, const std::string& type);
    bool checkSms(const std::string& address, const std::vector<std::string>& types, const std::string& code, bool consume);
    std::optional<core::Value> userByCode(const std::string& code);
    std::optional<core::Value> userById(long long id);
    core::Value lessonRecords(const std::string& sqlWhere, const Database::Params& params);

    // System_
    core::Value getVersion(const core::Value&, const Session*);
    core::Value sendSmsCode(const core::Value&, const Session*);
    core::Value verifySms(const core::Value&, const Session*);
    core::Value dateTime(const core::Value&, const Session*);
    core::Value uploadPicture(const core::Value&, const Session*);
    // Member_
    core::Value checkUser(const core::Value&, const Session*);
    core::Value registerUser(const core::Value&, const Session*);
    core::Value login(const core::Value&, const Session*);
    core::Value logout(const core::Value&, const Session*);
    core::Value changePassword(const core::Value&, const Session*);
    core::Value checkUserAndSendSms(const core::Value&, const Session*);
    core::Value forgetPassword(const core::Value&, const Session*);
    core::Value detailInfo(const core::Value&, const Session*);
    core::Value boundPhone(const core::Value&, const Session*);
    core::Value changeInfo(const core::Value&, const Session*);
    core::Value getFace(const core::Value&, const Session*);
    core::Value updateFace(const core::Value&, const Session*);
    core::Value rookiePersonInfo(const core::Value&, const Session*);
    core::Value rookieGuide(const core::Value&, const Session*);
    core::Value friendUpdate(const core::Value&, const Session*);
    // Organization_
    core::Value powerCheck(const core::Value&, const Session*);
    core::Value trialApp(const core::Value&, const Session*);
    // RollCall_
    core::Value sourceListDay(const core::Value&, const Session*);
    core::Value sourceSignList(const core::Value&, const Session*);
    core::Value signIn(const core::Value&, const Session*);
    core::Value signOut(const core::Value&, const Session*);

    Database& m_db;
    SchoolClock& m_clock;
    const KeyPair& m_key;
    std::filesystem::path m_picturesDir;
    std::string m_pictureBaseUrl;
    std::string m_webSiteUrl;
    std::mutex m_weeksMutex;
    std::set<std::string> m_weeks;
    std::atomic<bool> m_faceCheck { false };
};

core::Value accepted(const std::string& info);
core::Value refused(const std::string& info);

} // namespace sandbox
