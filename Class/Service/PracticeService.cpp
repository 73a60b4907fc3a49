#include "Class/Service/PracticeService.h"

#include "Class/Service/PracticeModels.h"

#include "Platform/Core/UserDefaults.h"

#include <set>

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
    auto storedPk = core::UserDefaults::standard().stringForKey(kPracticeDefaultPkKey);
    if ((stored && stored->pk == pk) || (storedPk && *storedPk == pk))
        PracticeService::removeDefaultCompany();
}
} // namespace

void PracticeService::changeCompanyDefault(const core::Value& r, const std::string& isDefault, Completion done)
{
    DefaultCompany company { core::textAt(r, "pk_exer_addrs"), core::textAt(r, "corp_name"), core::textAt(r, "corp_addr") };
    CPHttpManager::sendUserRollCallPracticeAddrsChangeWithPkExerAddrs(company.pk, company.unitName,
        core::textAt(r, "corp_manager"), core::textAt(r, "corp_dept"), core::textAt(r, "corp_cont"), company.addr,
        core::textAt(r, "user_station"), core::textAt(r, "corp_post"), core::textAt(r, "station_none"), isDefault,
        [company, isDefault, done = std::move(done)](const Reply& reply) {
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
    LostAnswerCheck::Look look;
    look.before = [](const LostAnswerCheck::Request& r, std::function<void(LostAnswerCheck::Before)> done) {
        readCompanies([r, done = std::move(done)](const Reply& reply) {
            LostAnswerCheck::Before before;
            if (reply.ok()) {
                core::Value keys = core::Value::array();
                for (const auto& c : reply.model<PracticeCompanyInfoList>().list)
                    if (companyMatches(c, r))
                        keys.push_back(c.pk_exer_addrs);
                before.held = core::Value { { "alike", std::move(keys) } };
            } else {
                before.instead = reply;
            }
            done(std::move(before));
        });
    };
    look.after = [](const LostAnswerCheck::Request& r, const core::Value& before, std::function<void(LostAnswerCheck::Finding)> found) {
        readCompanies([r, before, found = std::move(found)](const Reply& reply) {
            using Held = LostAnswerCheck::Held;
            if (!reply.ok()) {
                found(Held::NotKnown);
                return;
            }
            std::set<std::string> older;
            if (const auto* alike = core::member(before, "alike"); alike && alike->is_array())
                for (const auto& k : *alike)
                    older.insert(k.is_string() ? k.get<std::string>() : k.dump());
            for (const auto& c : reply.model<PracticeCompanyInfoList>().list)
                if (companyMatches(c, r) && !older.contains(c.pk_exer_addrs)) {
                    found(Held::Yes);
                    return;
                }
            found(Held::No);
        });
    };
    return look;
}

} // namespace kestro
