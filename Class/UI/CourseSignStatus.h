#pragma once
// The status point and word of a lesson's sign record, shared by every list and detail that shows
// one. The first rule that matches decides:
//   on leave (ask_leave_num not 0)                          "CP_LEAVE"
//   neither signed in nor out: timed out / not              "CP_ABSENTEEISM" / "CP_STAYIN"
//   signed in and out: left early / late / otherwise        "CP_LEAVE_EARLY" / "CP_LATE" / "CP_NORMAL"
//   signed in only: timed out / late / otherwise            "CP_LEAVE_EARLY" / "CP_LATE" / "CP_ALREADY_SIGN"
//   signed out only: left early / otherwise                 "CP_LEAVE_EARLY" / "CP_LATE"
// Signed in means "u_begin_time" is present (not absent, empty or null), signed out likewise
// "u_end_time"; timed out means "isCourseTimeOut" is not 0. The sign status codes are not consulted.

#include "Platform/Core/Value.h"
#include "Platform/UI/Color.h"

#include <string>

namespace kestro {

struct CourseSignStatus {
    std::string key;     // the localisation key of the word
    ui::Color point;     // the dot's colour
    ui::Color word;      // the word's colour (black except on leave)

    bool operator==(const CourseSignStatus&) const = default;

    // The status of a lesson row (a row of the local store, or a lesson record of the server).
    static CourseSignStatus ofRecord(const core::Value& record);
    // The colour that belongs to a status word's key; black for any other key.
    static ui::Color colorOfKey(const std::string& key);
};

} // namespace kestro
