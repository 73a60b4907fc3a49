#include "Class/Service/DayLessons.h"

#include "Class/Service/CPHttpManager.h"
#include "Class/Service/LessonStore.h"
#include "Class/Service/UserDefaultsKeys.h"
#include "Platform/Core/Dates.h"
#include "Platform/Core/NotificationCenter.h"
#include "Platform/Core/UserDefaults.h"

#include <algorithm>

namespace kestro {

std::string DayLessons::dayText(core::Date date)
{
    return core::DateFormatter::format(date, "yyyy-MM-dd");
}

DayLessons::Day DayLessons::dayOf(core::Date date, core::Date now)
{
    if (dayText(date) == dayText(now))
        return Day::Today;
    return date < now ? Day::Past : Day::Future;
}

std::string DayLessons::todayCourseStamp()
{
    return core::UserDefaults::standard().stringForKey(kTodayCourseKey).value_or("");
}

std::string DayLessons::todayRecordStamp()
{
    return core::UserDefaults::standard().stringForKey(kTodayRecordKey).value_or("");
}

core::Value DayLessons::storedRows(const std::string& day, bool future)
{
    auto rows = LessonStore::getCourseInfo(day, future);
    return rows.is_array() ? rows : core::Value::array();
}

bool DayLessons::hasStoredRecords(const std::string& day)
{
    auto rows = LessonStore::selectData(
        LessonStore::createSelectSql(core::Value { { "key", "lesson_date" }, { "value", day } }, LessonStore::kRecordTable));
    return rows.is_array() && !rows.empty();
}

bool DayLessons::storeRows(const core::Value& rows, const char* table, const char* keyColumn, core::Value* signsTaken)
{
    if (!rows.is_array())
        return rows.is_null();
    bool all = true;
    for (const auto& row : rows) {
        if (LessonStore::insertData(LessonStore::createInsertSql(row, table)))
            continue;
        // Refused: fine when the row is stored already (it is kept as it is), a loss otherwise.
        std::string key = core::textAt(row, keyColumn);
        auto stored = key.empty() ? core::Value::array()
                                  : LessonStore::selectData(LessonStore::createSelectSql(
                                      core::Value { { "key", keyColumn }, { "value", key } }, table));
        if (!stored.is_array() || stored.empty()) {
            all = false;
            continue;
        }
        // A sign record kept as it is, but for a sign the server holds and it lacks (asked of the
        // store only then: the write itself checks again).
        auto lacks = [&](const char* time) {
            return !core::textAt(row, time).empty() && core::textAt(stored[0], time).empty();
        };
        if (signsTaken && (lacks("u_begin_time") || lacks("u_end_time")) && LessonStore::takeServerSigns(row)) {
            core::Value day = core::textAt(stored[0], "lesson_date");
            if (std::find(signsTaken->begin(), signsTaken->end(), day) == signsTaken->end())
                signsTaken->push_back(std::move(day));
        }
    }
    return all;
}

bool DayLessons::saveRecords(const core::Value& records)
{
    core::Value days = core::Value::array();
    bool all = storeRows(records, LessonStore::kRecordTable, "pk_kestro_syllabus_user", &days);
    if (!days.empty())
        core::NotificationCenter::defaultCenter().post(kSignsFromServerNotification, nullptr, core::Value { { "days", days } });
    return all;
}

bool DayLessons::saveSourceList(const core::Value& reply, const std::string& selectedDay, core::Date now)
{
    const core::Value* list = core::member(reply, "sourcelist");
    bool all = storeRows(list ? *list : core::Value(), LessonStore::kCourseTable, "pk_kestro_syllabus");
    std::string today = dayText(now);
    if (all && selectedDay == today && todayCourseStamp() != today) {
        auto& defaults = core::UserDefaults::standard();
        defaults.setString(today, kTodayCourseKey);
        defaults.synchronize();
    }
    return all;
}

bool DayLessons::saveRecordList(const core::Value& reply, bool todayStamp, core::Date now)
{
    const core::Value* list = core::member(reply, "sign_record_list");
    bool all = saveRecords(list ? *list : core::Value());
    if (all && todayStamp) {
        auto& defaults = core::UserDefaults::standard();
        defaults.setString(dayText(now), kTodayRecordKey);
        defaults.synchronize();
    }
    return all;
}

void DayLessons::downloadLessons(const std::string& day, const std::string& selectedDay, std::function<void(const Reply&)> done)
{
    CPHttpManager::getUserSourceListWithDate(day, [selectedDay, done = std::move(done)](const Reply& reply) {
        if (reply.ok())
            saveSourceList(reply.json(), selectedDay, core::Clock::current().now());
        if (done)
            done(reply);
    });
}

void DayLessons::downloadRecords(const std::string& day, bool todayStamp, std::function<void(const Reply&)> done)
{
    CPHttpManager::getUserSourceSignListWithDate(day, "", [todayStamp, done = std::move(done)](const Reply& reply) {
        if (reply.ok())
            saveRecordList(reply.json(), todayStamp, core::Clock::current().now());
        if (done)
            done(reply);
    });
}

std::optional<core::Value> DayLessons::sequenceCourseList(const core::Value& rows, core::Date now)
{
    if (!rows.is_array() || rows.empty())
        return std::nullopt;
    // Times of day compare on one reference day; a lesson time stands for the start of its minute.
    auto nowTime = core::DateFormatter::parse(core::DateFormatter::format(now, "HH:mm:ss"), "HH:mm:ss");
    core::Value open = core::Value::array();
    core::Value over = core::Value::array();
    for (auto row : rows) {
        auto closes = core::DateFormatter::parse(core::textAt(row, "after_class_over_time") + ":00", "HH:mm:ss");
        if (nowTime && closes && *nowTime > *closes) {
            row["isCourseTimeOut"] = 1;
            over.push_back(std::move(row));
            continue;
        }
        if (core::intAt(row, "absent_num") != 0) {
            row["absent_num"] = 0;
            LessonStore::operateDBWithData(LessonStore::createUpdateSql(
                core::Value { { "pk_kestro_syllabus_user", core::textAt(row, "pk_kestro_syllabus_user") }, { "absent_num", 0 } },
                LessonStore::kRecordTable));
        }
        row["isCourseTimeOut"] = 0;
        open.push_back(std::move(row));
    }
    for (auto& row : over)
        open.push_back(std::move(row));
    return open;
}

core::Value* DayLessons::getCourseBeSignedOK(core::Value& rows, const std::string& key)
{
    if (!rows.is_array())
        return nullptr;
    for (auto& row : rows)
        if (core::textAt(row, "pk_kestro_syllabus_user") == key)
            return &row;
    return nullptr;
}

} // namespace kestro
