/*
 * Maps numeric leave and lesson sign states to their display texts, with a number outside the
 * listed cases, such as 0 or 6, giving the default text.
 */
#include "Class/Service/StatusInfo.h"

namespace kestro {

std::string StatusInfo::getLeaveStatusWithType(long long type)
{
    switch (type) {
    case 1:
        return "审批中";
    case 2:
        return "已通过";
    case 3:
        return "已拒绝";
    default:
        return "默认";
    }
}

std::string StatusInfo::getCourseSignStatusWithType(long long type)
{
    switch (type) {
    case 1:
        return "正常";
    case 2:
        return "迟到";
    case 3:
        return "早退";
    case 4:
        return "旷课";
    case 5:
        return "请假";
    default:
        return "默认";
    }
}

} // namespace kestro
