/*
 * Checks how an attendance record is turned into a text key and two colours, one for the point and
 * one for the word. Each row of a table is passed to ofRecord alone, and several rows satisfy more
 * than one rule, so together they fix the order in which the rules apply. The colour looked up
 * from the key must agree with the one in the status.
 */
#include "Class/UI/CourseSignStatus.h"

#include <gtest/gtest.h>

using kestro::CourseSignStatus;

namespace {
const ui::Color kBlack = ui::Color::black();
}

TEST(CourseSignStatusTest, TheFirstMatchingRuleGivesTheWordAndColours)
{
    struct Case {
        const char* what;
        // Numbers occur both as text and as integers, such as "7" and 7, and must read alike. An
        // empty text, a null and an absent sign time all count as not signed.
        core::Value record;
        const char* key;
        ui::Color point;
        // Black in each row except leave, where the word takes the colour of the point.
        ui::Color word;
    } cases[] = {
        { "on leave, even with sign times", { { "ask_leave_num", "1" }, { "u_begin_time", "08:01" }, { "u_end_time", "09:50" } },
            "CP_LEAVE", ui::Color::rgb(255, 50, 121), ui::Color::rgb(255, 50, 121) },
        { "no signs, timed out", { { "u_begin_time", "" }, { "u_end_time", nullptr }, { "isCourseTimeOut", 1 } }, "CP_ABSENTEEISM",
            ui::Color::rgb(255, 0, 0), kBlack },
        { "no signs, not timed out", { { "ask_leave_num", "0" }, { "isCourseTimeOut", 0 } }, "CP_STAYIN",
            ui::Color::rgb(255, 216, 0), kBlack },
        { "in and out, left early and late", { { "u_begin_time", "08:12" }, { "u_end_time", "09:00" },
            { "leave_ago_time_length", "35" }, { "late_time_length", "7" } }, "CP_LEAVE_EARLY", ui::Color::rgb(255, 141, 255), kBlack },
        { "in and out, late", { { "u_begin_time", "08:12" }, { "u_end_time", "09:50" }, { "late_time_length", 7 } }, "CP_LATE",
            ui::Color::rgb(247, 156, 89), kBlack },
        { "in and out, on time", { { "u_begin_time", "07:55" }, { "u_end_time", "09:50" }, { "late_time_length", "0" },
            { "isCourseTimeOut", 1 } }, "CP_NORMAL", ui::Color::rgb(130, 221, 100), kBlack },
        { "in only, timed out", { { "u_begin_time", "07:55" }, { "late_time_length", "7" }, { "isCourseTimeOut", 1 } },
            "CP_LEAVE_EARLY", ui::Color::rgb(255, 141, 255), kBlack },
        { "in only, late", { { "u_begin_time", "08:12" }, { "late_time_length", "7" } }, "CP_LATE", ui::Color::rgb(247, 156, 89),
            kBlack },
        { "in only, on time", { { "u_begin_time", "07:55" } }, "CP_ALREADY_SIGN", ui::Color::rgb(60, 174, 208), kBlack },
        { "out only, left early", { { "u_end_time", "09:00" }, { "leave_ago_time_length", "35" }, { "isCourseTimeOut", 1 } },
            "CP_LEAVE_EARLY", ui::Color::rgb(255, 141, 255), kBlack },
        { "out only, not early: the time-out is not looked at", { { "u_end_time", "09:50" }, { "isCourseTimeOut", 1 } }, "CP_LATE",
            ui::Color::rgb(247, 156, 89), kBlack },
        { "status codes alone say nothing", { { "course_signed_in_status", 2 }, { "course_signed_out_status", 3 } }, "CP_STAYIN",
            ui::Color::rgb(255, 216, 0), kBlack },
    };
    // The order shows where rules overlap: with 35 early and 7 late the key is CP_LEAVE_EARLY, and
    // with only a sign-in, a time-out also beats lateness.
    for (const auto& c : cases) {
        auto status = CourseSignStatus::ofRecord(c.record);
        EXPECT_EQ(status.key, c.key) << c.what;
        EXPECT_EQ(status.point, c.point) << c.what;
        EXPECT_EQ(status.word, c.word) << c.what;
        EXPECT_EQ(CourseSignStatus::colorOfKey(c.key), c.point) << c.what;
    }
}
