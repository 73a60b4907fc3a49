/*
 * Turns a lesson's sign record into a word key and two colours. ofRecord reads the fields through
 * present and count, which accept absent ones, and takes the point's colour from colorOfKey. Both
 * methods must spell the keys alike, since an unknown key comes out black.
 */
#include "Class/UI/CourseSignStatus.h"

namespace kestro {

namespace {
bool present(const core::Value& record, const char* key)
{
    const core::Value* v = core::member(record, key);
    return v && !v->is_null() && !core::textOf(*v).empty();
}

// Counters arrive as numbers or as text; an absent one counts as 0.
long long count(const core::Value& record, const char* key)
{
    const core::Value* v = core::member(record, key);
    if (!v)
        return 0;
    return v->is_string() ? core::intValue(v->get<std::string>()) : core::intOf(*v);
}
}

ui::Color CourseSignStatus::colorOfKey(const std::string& key)
{
    if (key == "CP_NORMAL")
        return ui::Color::rgb(130, 221, 100);
    if (key == "CP_LATE")
        return ui::Color::rgb(247, 156, 89);
    if (key == "CP_LEAVE_EARLY")
        return ui::Color::rgb(255, 141, 255);
    if (key == "CP_LEAVE")
        return ui::Color::rgb(255, 50, 121);
    if (key == "CP_ABSENTEEISM")
        return ui::Color::rgb(255, 0, 0);
    if (key == "CP_STAYIN")
        return ui::Color::rgb(255, 216, 0);
    if (key == "CP_ALREADY_SIGN")
        return ui::Color::rgb(60, 174, 208);
    return ui::Color::black();
}

CourseSignStatus CourseSignStatus::ofRecord(const core::Value& record)
{
    auto make = [](const char* key) { return CourseSignStatus { key, colorOfKey(key), ui::Color::black() }; };
    if (count(record, "ask_leave_num") != 0)
        return CourseSignStatus { "CP_LEAVE", colorOfKey("CP_LEAVE"), colorOfKey("CP_LEAVE") };
    bool in = present(record, "u_begin_time");
    bool out = present(record, "u_end_time");
    bool timedOut = count(record, "isCourseTimeOut") != 0;
    bool late = count(record, "late_time_length") != 0;
    bool early = count(record, "leave_ago_time_length") != 0;
    // With no sign time at all, the late and early lengths are not looked at.
    if (!in && !out)
        return make(timedOut ? "CP_ABSENTEEISM" : "CP_STAYIN");
    // Early is tested before late, so a record with both lengths above 0 gives CP_LEAVE_EARLY.
    if (in && out)
        return make(early ? "CP_LEAVE_EARLY" : late ? "CP_LATE" : "CP_NORMAL");
    // Without an end time the early length is ignored; a time-out takes its place and wins over
    // late.
    if (in)
        return make(timedOut ? "CP_LEAVE_EARLY" : late ? "CP_LATE" : "CP_ALREADY_SIGN");
    return make(early ? "CP_LEAVE_EARLY" : "CP_LATE");
}

} // namespace kestro
