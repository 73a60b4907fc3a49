#pragma once
// Display texts of the leave and lesson sign states.

#include <string>

namespace kestro {

class StatusInfo {
public:
    StatusInfo() = delete;
    // 1 pending, 2 approved, 3 refused.
    static std::string getLeaveStatusWithType(long long type);
    // 1 normal, 2 late, 3 left early, 4 absent, 5 on leave.
    static std::string getCourseSignStatusWithType(long long type);
};

} // namespace kestro
