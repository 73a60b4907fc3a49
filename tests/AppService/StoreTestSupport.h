#pragma once
// Rows as the server sends them and a signed-in session, shared by the local store and calendar tests.

#include "Class/Service/LoginUserInfo.h"
#include "Platform/Core/Value.h"

#include <string>

namespace kestro::testing {

// Writes the cached login record the way a student login leaves it.
inline void signInAs(const std::string& pkUser, long long role = 2)
{
    LoginUserInfo::store(core::Value { { "state", 1 }, { "info", "ok" }, { "token", "t-" + pkUser },
        { "pk_user", pkUser }, { "user_role", role }, { "user_code", "2026" + pkUser } });
}

// One element of "sourcelist": a lesson.
inline core::Value lessonRow(const std::string& key, const std::string& day, const std::string& name = "Calculus")
{
    return core::Value {
        { "lesson_date", day }, { "selective", 0 }, { "week_num", 3 }, { "week_item", 1 }, { "week_name", "Monday" },
        { "begin_time", "08:50" }, { "end_time", "09:40" }, { "section_num", 2 }, { "pk_kestro_semester", "sem1" },
        { "pk_kestro_organize", "org1" }, { "pk_group", "g1" }, { "pk_kestro_timezone", "tz1" }, { "campus", "North" },
        { "lesson_name", name }, { "pk_kestro_lesson", "course-" + key }, { "teacher_id", "T01" },
        { "teacher_name", "Ms Lin" }, { "pk_teacher", "pt1" }, { "class_room_name", "A101" },
        { "pk_kestro_classroom", "room1" }, { "class_name", "CS-1" }, { "pk_kestro_team", "team1" },
        { "pk_kestro_syllabus", key }, { "cur_count", "30" }, { "max_count", 40 },
        // Keys the server sends that the table has no column for.
        { "batch_id", "b1" }, { "singlekey", "sk" },
    };
}

// One element of "sign_record_list": a user's sign record of a lesson.
inline core::Value recordRow(const std::string& key, const std::string& lessonKey, const std::string& pkUser,
    const std::string& day)
{
    return core::Value {
        { "pk_kestro_syllabus_user", key }, { "lesson_date", day }, { "user_id", "2026" + pkUser },
        { "user_name", "Student " + pkUser }, { "before_class_time", "08:00" }, { "begin_time", "08:50" },
        { "after_class_time", "08:10" }, { "u_begin_time", "" }, { "before_class_over_time", "09:30" },
        { "end_time", "09:40" }, { "after_class_over_time", "10:00" }, { "u_end_time", "" },
        { "section_num", 2 }, { "sign_in_type", 2 }, { "sign_out_type", 2 }, { "uuid", "B1-UUID,B2-UUID" },
        { "pk_user", pkUser }, { "pk_class", "c1" }, { "pk_lesson", "course-" + lessonKey },
        { "pk_teacher", "pt1" }, { "pk_class_room", "room1" }, { "campus", "North" },
        { "pk_kestro_syllabus", lessonKey }, { "teacher_pic", "http://127.0.0.1/t.png" },
    };
}

} // namespace kestro::testing
