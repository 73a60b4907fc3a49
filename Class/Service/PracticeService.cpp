/*
 * Keeps the phone's stored default company in step with the server. A change or deletion is sent
 * first, and the user defaults are touched in the reply handler once the reply is ok; the caller's
 * completion runs after that, so it already sees the new state. The look for a lost add works the
 * other way round: it reads the company list and hands on the keys of the records that equal the
 * request.
 */
#include "Class/Service/PracticeService.h"

#include "Class/Service/PracticeModels.h"

#include "Platform/Core/UserDefaults.h"


namespace kestro {

std::optional<DefaultCompany> PracticeService::defaultCompany()
{
    auto& d = core::UserDefaults::standard();
    auto pk = d.stringForKey(kPracticeDefaultPkKey);
    auto name = d.stringForKey(kPracticeDefaultUnitNameKey);
    auto addr = d.stringForKey(kPracticeDefaultAddrKey);
    if (!pk || !name || !addr)
        return std::nullopt;
    return DefaultCompany { *pk, *name, *addr };
}

void PracticeService::storeDefaultCompany(const DefaultCompany& company)
{
    auto& d = core::UserDefaults::standard();
    d.setString(company.pk, kPracticeDefaultPkKey);
    d.setString(company.unitName, kPracticeDefaultUnitNameKey);
    d.setString(company.addr, kPracticeDefaultAddrKey);
    d.synchronize();
}

void PracticeService::removeDefaultCompany()
{
    auto& d = core::UserDefaults::standard();
    d.removeObjectForKey(kPracticeDefaultPkKey);
    d.removeObjectForKey(kPracticeDefaultUnitNameKey);
    d.removeObjectForKey(kPracticeDefaultAddrKey);
    d.synchronize();
}

bool PracticeService::hasCompanyFields(const core::Value& r)
{
    if (!r.is_object())
        return false;
    // Presence is what counts: an empty text passes, a missing key or null does not. The default
    // flag is not asked for, as changeCompanyDefault takes it as its own argument.
    for (const char* k : { "pk_exer_addrs", "corp_name", "corp_manager", "corp_dept", "corp_cont", "corp_addr", "user_station",
             "corp_post", "station_none" }) {
        auto* v = core::member(r, k);
        if (!v || v->is_null())
            return false;
    }
    return true;
}

namespace {
void removeIfDefault(const std::string& pk)
{
    auto stored = PracticeService::defaultCompany();
    // The key is also read alone, because defaultCompany() gives nothing when the name or address
    // is missing; a leftover "pk" of this company would otherwise stay behind.
    auto storedPk = core::UserDefaults::standard().stringForKey(kPracticeDefaultPkKey);
    if ((stored && stored->pk == pk) || (storedPk && *storedPk == pk))
        PracticeService::removeDefaultCompany();
}
} // namespace

void PracticeService::changeCompanyDefault(const core::Value& r, const std::string& isDefault, Completion done)
{
    // Copied out of the record before sending, so what is stored later is what was sent.
    DefaultCompany company { core::textAt(r, "pk_exer_addrs"), core::textAt(r, "corp_name"), core::textAt(r, "corp_addr") };
    CPHttpManager::sendUserRollCallPracticeAddrsChangeWithPkExerAddrs(company.pk, company.unitName,
        core::textAt(r, "corp_manager"), core::textAt(r, "corp_dept"), core::textAt(r, "corp_cont"), company.addr,
        core::textAt(r, "user_station"), core::textAt(r, "corp_post"), core::textAt(r, "station_none"), isDefault,
        [company, isDefault, done = std::move(done)](const Reply& reply) {
            // A refused or lost answer leaves the stored default as it was.
            if (reply.ok()) {
                if (isDefault == "1")
                    storeDefaultCompany(company);
                else
                    removeIfDefault(company.pk); // clearing another company's flag keeps the stored one
            }
            if (done)
                done(reply);
        });
}

void PracticeService::deleteCompany(const std::string& pk, Completion done)
{
    CPHttpManager::sendUserRollCallPracticeAddrsDeleteWithPkExerAddrs(pk, [pk, done = std::move(done)](const Reply& reply) {
        // Deleting a company that is not the default leaves the stored one alone.
        if (reply.ok())
            removeIfDefault(pk);
        if (done)
            done(reply);
    });
}

namespace {

// Whether a company on the list is one the request would add (the default flag aside, which another
// company's change may have turned since).
bool companyMatches(const PracticeCompanyInfo& c, const LostAnswerCheck::Request& r)
{
    // The indexes follow the order of the request's arguments. A field the reply lacks is an empty
    // text here, so it equals an argument sent empty.
    return c.corp_name == r.arg(0) && c.corp_manager == r.arg(1) && c.corp_dept == r.arg(2) && c.corp_cont == r.arg(3)
        && c.corp_addr == r.arg(4) && c.user_station == r.arg(5) && c.corp_post == r.arg(6) && c.station_none == r.arg(7);
}

void readCompanies(std::function<void(const Reply&)> got)
{
    CPHttpManager::getUserRollCallPracticeAddrsList(std::move(got));
}

} // namespace

LostAnswerCheck::Look PracticeService::companyLook()
{
    return LostAnswerCheck::newRecordLook([](const LostAnswerCheck::Request& r, auto got) {
        readCompanies([r, got = std::move(got)](const Reply& reply) {
            if (!reply.ok()) {
                // A failed read gives nullopt, which differs from an empty vector: the list was
                // read and no company matched.
                got(std::nullopt, reply);
                return;
            }
            // All matches are kept, since an identical company may have been there before and the
            // fields cannot tell old from new.
            std::vector<std::string> alike;
            for (const auto& c : reply.model<PracticeCompanyInfoList>().list)
                if (companyMatches(c, r))
                    alike.push_back(c.pk_exer_addrs);
            got(std::move(alike), reply);
        });
    });
}

} // namespace kestro
