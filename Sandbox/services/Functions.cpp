// Where the hub calls up into the areas: which area answers a function, each area's tables as the data
// opens, and the seeded pictures an area draws. Every area includes the hub (Sandbox/hub/Service.h);
// this file alone includes the areas.

#include "Sandbox/hub/Service.h"

#include "Platform/Core/Files.h"
#include "Sandbox/base/Pictures.h"
#include "Sandbox/services/Apps.h"
#include "Sandbox/services/Community.h"
#include "Sandbox/services/Console.h"
#include "Sandbox/services/Contacts.h"
#include "Sandbox/services/Mine.h"
#include "Sandbox/services/Practice.h"
#include "Sandbox/services/Record.h"

namespace sandbox {

void Service::prepareTables()
{
    createSchema();
    bool empty = !m_db.queryOne("SELECT 1 AS one FROM users LIMIT 1");
    if (empty)
        m_db.transaction([&] { seed(); });
    preparePractice(m_db, m_clock);
    prepareRecord(m_db, m_clock);
    prepareCommunity(m_db, m_clock);
    prepareApps(m_db, m_clock);
    prepareMine(m_db, m_clock);
    prepareContacts(m_db, m_clock);
    // After the demo school's own seeding, which hands out its topics, friends and medals to the
    // first students.
    if (empty && m_schoolClasses > 0)
        seedSchool(m_schoolClasses);
    seedUserPictures(m_db, m_clock.dateTimeText(m_clock.now()));
    seedCollegePictures(m_db, m_clock.dateTimeText(m_clock.now()));
    // Databases of earlier runs hold the addresses of that run's port. A school seeded just now holds
    // its pictures by name already: only an older database is searched, column by column.
    if (!m_db.queryOne("SELECT 1 AS one FROM settings WHERE key = 'pictures_by_name'")) {
        if (!empty)
            storePictureAddressesByName(m_db);
        m_db.run("INSERT INTO settings (key, value) VALUES ('pictures_by_name', '1')");
    }
    for (const auto& row : m_db.query("SELECT monday FROM weeks")) {
        std::lock_guard lock(m_weeksMutex);
        m_weeks.emplace(core::textAt(row, "monday"), 0);
    }
    ensureLessonsAround(m_clock.now());
}

const std::map<std::string, Service::Handler, std::less<>>& Service::handlers()
{
    static const std::map<std::string, Handler, std::less<>> table = {
        { "System_GetVersion", &Service::getVersion },
        { "System_SendSmsVCode", &Service::sendSmsCode },
        { "System_SmsVerify", &Service::verifySms },
        { "System_DateTime", &Service::dateTime },
        { "System_Up_Pic", &Service::uploadPicture },
        { "Member_Check_User", &Service::checkUser },
        { "Member_Register", &Service::registerUser },
        { "Member_Login", &Service::login },
        { "Member_LoginOut", &Service::logout },
        { "Member_ChangePassWord", &Service::changePassword },
        { "Member_CheckUserAndSendSms", &Service::checkUserAndSendSms },
        { "Member_ForgetPassWord", &Service::forgetPassword },
        { "Member_DetailInfo", &Service::detailInfo },
        { "Member_Friend_Update", &Service::friendUpdate },
        { "Member_BoundPhone", &Service::boundPhone },
        { "Member_ChangeInfo", &Service::changeInfo },
        { "Member_Get_Face", &Service::getFace },
        { "Member_Update_Face", &Service::updateFace },
        { "Member_Rookie_PersonInfo", &Service::rookiePersonInfo },
        { "Member_Rookie_Guide", &Service::rookieGuide },
        { "Organization_PowerCheck", &Service::powerCheck },
        { "Organization_Trial_App", &Service::trialApp },
        { "RollCall_SourceListDay", &Service::sourceListDay },
        { "RollCall_SourceSignList", &Service::sourceSignList },
        { "RollCall_SignInSource", &Service::signIn },
        { "RollCall_SignOutSource", &Service::signOut },
    };
    return table;
}

std::vector<std::string> Service::implemented()
{
    std::vector<std::string> out;
    for (const auto& [name, handler] : handlers())
        out.push_back(name);
    for (const auto& name : practiceFunctions())
        out.push_back(name);
    for (const auto& name : recordFunctions())
        out.push_back(name);
    for (const auto& name : consoleFunctions())
        out.push_back(name);
    for (const auto& name : communityFunctions())
        out.push_back(name);
    for (const auto& name : appsFunctions())
        out.push_back(name);
    for (const auto& name : contactsFunctions())
        out.push_back(name);
    for (const auto& name : mineFunctions())
        out.push_back(name);
    return out;
}

core::Value Service::dispatch(const FunctionInfo& f, const Params& param, const std::optional<Session>& session, Caller& caller)
{
    auto it = handlers().find(f.name);
    // Wrong passwords count against the client they came from too.
    if (it != handlers().end() && it->second == &Service::login)
        return loginFrom(param, caller);
    if (it != handlers().end() && it->second == &Service::changePassword && session)
        return changePasswordFrom(param, *session, caller);
    // A reset's phone earns its device cookie as a change's does.
    if (it != handlers().end() && it->second == &Service::forgetPassword)
        return forgetPasswordFrom(param, caller);
    if (it == handlers().end()) {
        if (auto reply = callPractice(m_db, m_clock, f.name, param, session ? &*session : nullptr))
            return *reply;
        if (auto reply = callRecord(m_db, m_clock, f.name, param, session ? &*session : nullptr))
            return *reply;
        if (auto reply = callConsole(m_db, m_clock, f.name, param, session ? &*session : nullptr))
            return *reply;
        if (auto reply = callCommunity(m_db, m_clock, kPicturePath, f.name, param, session ? &*session : nullptr))
            return *reply;
        if (auto reply = callApps(m_db, m_clock, AppsSite { m_webSiteUrl, kPicturePath }, f.name, param,
                session ? &*session : nullptr))
            return *reply;
        if (auto reply = callContacts(m_db, f.name, param, session ? &*session : nullptr))
            return *reply;
        if (auto reply = callMine(m_db, m_clock, f.name, param, session ? &*session : nullptr))
            return *reply;
        return refused("not available in the sandbox");
    }
    return (this->*(it->second))(param, session ? &*session : nullptr);
}

// ---- Pictures ----------------------------------------------------------------------------------

std::optional<std::pair<std::string, std::string>> Service::picture(const std::string& name)
{
    auto row = m_db.queryOne("SELECT content_type FROM pictures WHERE name = ?", { name });
    if (!row)
        return std::nullopt;
    auto bytes = core::files::read(m_picturesDir / name);
    if (!bytes) {
        // A seeded picture is drawn the first time somebody looks at it, then kept.
        bytes = seedPicture(name);
        if (!bytes)
            bytes = seededDrawnPicture(name);
        if (!bytes)
            return std::nullopt;
        core::files::ensureDirectory(m_picturesDir);
        core::files::writeAtomically(m_picturesDir / name, *bytes);
    }
    return std::make_pair(*bytes, core::textAt(*row, "content_type"));
}

} // namespace sandbox
