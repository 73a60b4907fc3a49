// The sign-in that is built for a lesson row at a time of day: nothing before the row's opening
// ("before_class_time") or from its close ("end_time"), on time before "after_class_time" and late
// from it, with the whole minutes of lateness. The store's window query finds only open lessons, so
// these are the rule itself, for any row and time a caller hands over.

#include <gtest/gtest.h>

#include "Class/Service/LessonSign.h"

#include <optional>

using kestro::LessonSign;

namespace {

core::Value signRulesLessonRow()
{
    return core::Value {
        { "pk_kestro_syllabus_user", "R1" },
        { "before_class_time", "07:50" },
        { "begin_time", "08:00" },
        { "after_class_time", "08:05" },
        { "end_time", "09:40" },
        { "ask_leave_num", 0 },
    };
}

TEST(LessonSignRules, ASignInIsBuiltOnlyInsideTheLessonsWindow)
{
    struct Case {
        const char* time;
        std::optional<int> lateMinutes; // nothing: no sign-in is built
    };
    const Case cases[] = {
        { "00:00:00", std::nullopt },
        { "07:49:00", std::nullopt },
        { "07:49:59", std::nullopt }, // the last second before the opening
        { "07:50:00", 0 },            // its first
        { "07:50", 0 },
        { "08:04:59", 0 },
        { "08:05:00", 0 }, // late from the limit, by no whole minute yet
        { "08:17:30", 12 },
        { "09:39:59", 94 },
        { "09:40:00", std::nullopt },
        { "23:59:59", std::nullopt },
        { "7:55:00", std::nullopt }, // not a time of day
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        auto parameter = LessonSign::signInParameter(signRulesLessonRow(), c.time);
        ASSERT_EQ(parameter.has_value(), c.lateMinutes.has_value());
        if (!parameter)
            continue;
        bool late = std::string(c.time) >= "08:05";
        EXPECT_EQ(core::intAt(*parameter, "late_num"), late ? 1 : 0);
        EXPECT_EQ(core::intAt(*parameter, "late_time_length"), *c.lateMinutes);
        EXPECT_EQ(core::textAt(*parameter, "u_begin_time"), c.time);
        EXPECT_EQ(core::textAt(*parameter, "pk_kestro_syllabus_user"), "R1");
    }
}

TEST(LessonSignRules, ARowWithoutAReadableOpeningHasNoSignIn)
{
    for (const char* opening : { "", "7:50", "later" }) {
        SCOPED_TRACE(opening);
        auto row = signRulesLessonRow();
        row["before_class_time"] = opening;
        EXPECT_FALSE(LessonSign::signInParameter(row, "08:00:00"));
    }
    auto row = signRulesLessonRow();
    row.erase("before_class_time");
    EXPECT_FALSE(LessonSign::signInParameter(row, "08:00:00"));
    row["before_class_time"] = nullptr;
    EXPECT_FALSE(LessonSign::signInParameter(row, "08:00:00"));
}

} // namespace
