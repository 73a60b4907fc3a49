#pragma once
// What the internship screens keep beyond a screen: the default internship company in the user
// defaults ("pk", "unitName", "addr"), written and removed here when the server has accepted the
// change, so that leaving the company list early never leaves the phone out of step.

#include "Class/Service/LostAnswerCheck.h"
#include "Class/Service/Reply.h"

#include "Platform/Core/Value.h"

#include <optional>
#include <string>

namespace kestro {

// User-default keys of the default internship company.
inline constexpr const char* kPracticeDefaultPkKey = "pk";
inline constexpr const char* kPracticeDefaultUnitNameKey = "unitName";
inline constexpr const char* kPracticeDefaultAddrKey = "addr";

struct DefaultCompany {
    std::string pk;
    std::string unitName;
    std::string addr;
};

class PracticeService {
public:
    using Completion = CPHttpManager::Completion;

    // The stored default company, when all three keys are there.
    static std::optional<DefaultCompany> defaultCompany();
    static void storeDefaultCompany(const DefaultCompany& company);
    static void removeDefaultCompany();

    // The nine company keys the change function sends again; nothing when the record lacks one.
    static bool hasCompanyFields(const core::Value& record);

    // Sends "RollCall_Practice_Addrs_Change" with the record and the new flag; once accepted, "1"
    // stores the record as the default and "0" removes the stored default when it is this company.
    static void changeCompanyDefault(const core::Value& record, const std::string& isDefault, Completion done);
    // Sends "RollCall_Practice_Addrs_Delete"; once accepted, removes the stored default when it is
    // this company.
    static void deleteCompany(const std::string& pk, Completion done);

    // "RollCall_Practice_Addrs_Add" (arguments the nine company fields): a company on the student's
    // list with these fields that was not on it before the request went out.
    static LostAnswerCheck::Look companyLook();
};

} // namespace kestro
