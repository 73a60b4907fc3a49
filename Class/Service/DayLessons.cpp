#include "Class/Service/DayLessons.h"

#include "Class/Service/CPHttpManager.h"
#include "Class/Service/LessonStore.h"
#include "Class/Service/LoginUserInfo.h"
#include "Class/Service/UserDefaultsKeys.h"
#include "Platform/Core/Dates.h"
#include "Platform/Core/NotificationCenter.h"
#include "Platform/Core/UserDefaults.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>

namespace kestro {

namespace {

// The signs of this run by record key: how many of its requests are out, and when the last was
// answered, on a count that also numbers the record downloads as they are sent. A noted sign this
// run knows nothing of was sent by an earlier run, whose requests ended with it.
struct Sent {
    int out = 0;
    std::uint64_t answeredAt = 0;
};
// The handler of an answer may be let go on another thread than the main one.
std::mutex g_sentMutex;
std::uint64_t g_count = 0;
std::map<std::string, Sent>& sentSigns()
{
    static std::map<std::string, Sent> sent;
    return sent;
}
std::uint64_t countOn()
{
    std::lock_guard lock(g_sentMutex);
    return ++g_count;
}
// Whether the record key has no request out that was sent before `sent` or is still unanswered.
bool answeredBefore(const std::string& key, std::uint64_t sent)
{
    std::lock_guard lock(g_sentMutex);
    auto it = sentSigns().find(key);
    return it == sentSigns().end() || (it->second.out == 0 && it->second.answeredAt < sent);
}

// The signed-in account's notes: {day: [key, ...]}.
core::Value unheardOfAccount(const std::string& account)
{
    auto all = core::UserDefaults::standard().objectForKey(kUnheardSignsKey);
    const core::Value* mine = all && all->is_object() ? core::member(*all, account) : nullptr;
    return mine && mine->is_object() ? *mine : core::Value::object();
}

void storeUnheard(const std::string& account, const core::Value& days)
{
    auto& defaults = core::UserDefaults::standard();
    auto all = defaults.objectForKey(kUnheardSignsKey).value_or(core::Value::object());
    if (!all.is_object())
        all = core::Value::object();
    if (days.empty())
        all.erase(account);
    else
        all[account] = days;
    if (all.empty())
        defaults.removeObjectForKey(kUnheardSignsKey);
    else
        defaults.setObject(all, kUnheardSignsKey);
    // On the disk at once: the app may be killed while the request is out.
    defaults.synchronize();
}

// Removes the account's notes of `day` for which `gone` holds.
void dropUnheard(const std::string& account, const std::string& day, const std::function<bool(const std::string&)>& gone)
{
    auto days = unheardOfAccount(account);
    auto* keys = core::member(days, day);
    if (!keys || !keys->is_array())
        return;
    core::Value kept = core::Value::array();
    for (const auto& key : *keys)
        if (!gone(core::textOf(key)))
            kept.push_back(key);
    if (kept.size() == keys->size())
        return;
    if (kept.empty())
        days.erase(day);
    else
        days[day] = std::move(kept);
    storeUnheard(account, days);
}

} // namespace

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
    std::uint64_t sent = countOn();
    std::string account = LoginUserInfo::text("pk_user");
    CPHttpManager::getUserSourceSignListWithDate(day, "", [day, sent, account, todayStamp, done = std::move(done)](const Reply& reply) {
        // What the server holds of the day as this request found it: the signs answered before it
        // went out are settled by it once stored.
        if (reply.ok() && saveRecordList(reply.json(), todayStamp, core::Clock::current().now()))
            dropUnheard(account, day, [sent](const std::string& key) { return answeredBefore(key, sent); });
        if (done)
            done(reply);
    });
}

DayLessons::SentSign::SentSign(std::string day, std::string key) : m_day(std::move(day)), m_key(std::move(key))
{
    {
        std::lock_guard lock(g_sentMutex);
        ++sentSigns()[m_key].out;
    }
    std::string account = LoginUserInfo::text("pk_user");
    auto days = unheardOfAccount(account);
    auto& keys = days[m_day];
    if (!keys.is_array())
        keys = core::Value::array();
    if (std::find(keys.begin(), keys.end(), core::Value(m_key)) == keys.end()) {
        keys.push_back(m_key);
        storeUnheard(account, days);
    }
}

DayLessons::SentSign::~SentSign()
{
    // Dropped unanswered: nothing of this run waits for the answer any more (the note stays).
    if (m_out)
        answered(false);
}

void DayLessons::SentSign::answered(bool settled)
{
    if (!m_out)
        return;
    m_out = false;
    {
        std::lock_guard lock(g_sentMutex);
        auto& sent = sentSigns()[m_key];
        sent.out = std::max(0, sent.out - 1);
        sent.answeredAt = ++g_count;
    }
    // From the notes of the account signed in now: one answered after a logout stays noted for its
    // own account, whose next start settles it.
    if (settled)
        dropUnheard(LoginUserInfo::text("pk_user"), m_day, [this](const std::string& k) { return k == m_key; });
}

std::shared_ptr<DayLessons::SentSign> DayLessons::signSent(const std::string& day, const std::string& key)
{
    return std::make_shared<SentSign>(day, key);
}

bool DayLessons::hasUnheardSigns(const std::string& day)
{
    auto days = unheardOfAccount(LoginUserInfo::text("pk_user"));
    auto* keys = core::member(days, day);
    return keys && keys->is_array() && !keys->empty();
}

void DayLessons::settleUnheardSigns()
{
    auto days = unheardOfAccount(LoginUserInfo::text("pk_user"));
    std::string today = dayText(core::Clock::current().now());
    for (auto it = days.begin(); it != days.end(); ++it)
        downloadRecords(it.key(), it.key() == today, nullptr);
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
