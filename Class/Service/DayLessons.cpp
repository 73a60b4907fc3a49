#include "Class/Service/DayLessons.h"

#include "Class/Service/CPHttpManager.h"
#include "Class/Service/LessonStore.h"
#include "Class/Service/LoginUserInfo.h"
#include "Class/Service/LostAnswerCheck.h"
#include "Class/Service/UserDefaultsKeys.h"
#include "Platform/Core/Dates.h"
#include "Platform/Core/Files.h"
#include "Platform/Core/NotificationCenter.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Core/UserDefaults.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace kestro {

namespace {

using Sign = DayLessons::Sign;

// The signs of this run by record key and sign: how many of its requests are out, and when the last
// was answered, on a count that also numbers the record downloads as they are sent; and the latest
// moment one of its requests was sent whose answer never came (this run's that failed or were let go
// unanswered, or the earlier run's a note stood for as this run sent the sign again): such a request
// may still be on its way. A run is one launch on the app home: a noted sign this run knows nothing
// of was sent by an earlier one.
struct Sent {
    int out = 0;
    std::uint64_t answeredAt = 0;
    std::optional<double> unheard;
};
struct Run {
    std::uint64_t generation = 0;
    std::map<std::string, Sent> sent;
    // When this run first looked at the notes: a note without the moment it was sent (written by an
    // earlier version) was sent before it.
    std::optional<double> began;
};
// The handler of an answer may be let go on another thread than the main one.
std::mutex g_sentMutex;
std::uint64_t g_count = 0;
// This run's signs; with the lock held.
Run& thisRun()
{
    static Run run;
    if (run.generation != core::AppHome::generation())
        run = Run { core::AppHome::generation() };
    return run;
}
double runBegan(Run& run)
{
    if (!run.began)
        run.began = core::Clock::current().now().seconds;
    return *run.began;
}
std::uint64_t countOn()
{
    std::lock_guard lock(g_sentMutex);
    return ++g_count;
}
std::string idOf(const std::string& key, Sign sign)
{
    return key + (sign == Sign::In ? " in" : " out");
}

// A note of the account: {day: [entry, ...]}, an entry {"key", "sign": "in" | "out", "sent": seconds
// since 1970 on the app's clock, and for a sign-out that carried the sign-in waiting on the phone for
// its upload "carries": "in"}, or as earlier versions wrote it: with "closes" (when the lesson's sign
// window closed, which no longer counts), or the record key alone.
struct Note {
    std::string key;
    std::optional<Sign> sign;
    std::optional<double> sent;
    bool carriesSignIn = false;
};
Note noteOf(const core::Value& entry)
{
    if (!entry.is_object())
        return Note { core::textOf(entry) };
    Note note { core::textAt(entry, "key") };
    std::string sign = core::textAt(entry, "sign");
    if (sign == "in" || sign == "out")
        note.sign = sign == "in" ? Sign::In : Sign::Out;
    if (const auto* sent = core::member(entry, "sent"); sent && sent->is_number())
        note.sent = sent->get<double>();
    note.carriesSignIn = note.sign == Sign::Out && core::textAt(entry, "carries") == "in";
    return note;
}

// The signed-in account's notes: {day: [entry, ...]}.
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
void dropUnheard(const std::string& account, const std::string& day, const std::function<bool(const Note&)>& gone)
{
    auto days = unheardOfAccount(account);
    auto* entries = core::member(days, day);
    if (!entries || !entries->is_array())
        return;
    core::Value kept = core::Value::array();
    for (const auto& entry : *entries)
        if (!gone(noteOf(entry)))
            kept.push_back(entry);
    if (kept.size() == entries->size())
        return;
    if (kept.empty())
        days.erase(day);
    else
        days[day] = std::move(kept);
    storeUnheard(account, days);
}

// Whether the records of a download (a sign-record reply) hold the noted sign (its sign-in too, with
// `andSignIn`).
bool shows(const core::Value& reply, const Note& note, bool andSignIn = false)
{
    const auto* list = core::member(reply, "sign_record_list");
    if (!note.sign || !list || !list->is_array())
        return false;
    const char* time = *note.sign == Sign::In ? "u_begin_time" : "u_end_time";
    return std::any_of(list->begin(), list->end(), [&](const core::Value& record) {
        return core::textAt(record, "pk_kestro_syllabus_user") == note.key && !core::textAt(record, time).empty()
            && (!andSignIn || !core::textAt(record, "u_begin_time").empty());
    });
}

// What a download of the day's records, sent at `madeAt` as number `count` and stored with `reply`,
// makes of a note: settled, or not, and then when the day is worth a look again unless a request of
// this run that is awaited answers first. A download that shows the sign settles it; else one sent
// after this run's requests of it were answered by the server, when those are all it had out. A
// request whose answer never came may still reach the server, held on the way by a gateway or a
// proxy, until LostAnswerCheck::kMayStillLand after it went out: records settle it only when asked
// once that has passed. Whether the lesson's sign window has closed tells nothing (the platform
// takes a sign by the time it carries, and the window as the phone reads it is in the phone's zone).
// Until then the day is looked at again at the time-out, when most such requests have landed, then
// at the bound.
struct Verdict {
    bool settled = false;
    std::optional<double> lookAt;
};
Verdict verdictOn(const Note& note, const core::Value& reply, double madeAt, std::uint64_t count)
{
    if (shows(reply, note))
        return { true };
    double sent;
    {
        std::lock_guard lock(g_sentMutex);
        auto& run = thisRun();
        auto mine = note.sign ? run.sent.find(idOf(note.key, *note.sign)) : run.sent.end();
        if (mine == run.sent.end()) {
            sent = note.sent.value_or(runBegan(run));
        } else if (mine->second.out > 0 || mine->second.answeredAt > count) {
            return {};
        } else if (!mine->second.unheard) {
            return { true };
        } else {
            sent = *mine->second.unheard;
        }
    }
    double mayStillLand = sent + LostAnswerCheck::kMayStillLand;
    if (madeAt >= mayStillLand)
        return { true };
    double timedOut = sent + net::HttpClient::shared().timeout();
    return { false, madeAt < timedOut ? timedOut : mayStillLand };
}

// The one look of each account's day whose notes wait for a request's time-out or the moment it can
// no longer land; on the main loop.
struct Looks {
    std::uint64_t generation = 0;
    std::map<std::pair<std::string, std::string>, core::TimerRef> timers;
};
void lookAgainAt(const std::string& account, const std::string& day, double at)
{
    static Looks looks;
    if (looks.generation != core::AppHome::generation())
        looks = Looks { core::AppHome::generation() };
    // The earliest look stands: the download it makes puts the next one, if any is still needed.
    auto& timer = looks.timers[{ account, day }];
    if (timer && timer->isValid() && timer->fireDate().seconds <= at + 1)
        return;
    if (timer)
        timer->invalidate();
    // A second after, so that the look's own moment is past it whatever the rounding.
    double in = at + 1 - core::Clock::current().now().seconds;
    timer = core::RunLoop::main().postAfter(in, [account, day] {
        if (LoginUserInfo::text("pk_user") != account || !DayLessons::hasUnheardSigns(day))
            return;
        DayLessons::downloadRecords(day, day == DayLessons::dayText(core::Clock::current().now()), nullptr);
    });
}

// Settles the account's notes of `day` by a download of its records (see verdictOn); when one cannot
// be settled yet, the day is looked at once more at the first moment one may be: each look is a
// download of its own, which puts the next, so a note has at most two (its time-out, its bound).
void settleByRecords(
    const std::string& account, const std::string& day, const core::Value& reply, double madeAt, std::uint64_t count)
{
    std::optional<double> lookAt;
    std::vector<std::string> carried;
    dropUnheard(account, day, [&](const Note& note) {
        auto verdict = verdictOn(note, reply, madeAt, count);
        if (verdict.lookAt)
            lookAt = std::min(lookAt.value_or(*verdict.lookAt), *verdict.lookAt);
        if (note.carriesSignIn && shows(reply, note, true))
            carried.push_back(note.key);
        return verdict.settled;
    });
    // The server holds the sign-out that carried the sign-in kept on the phone, and that sign-in with
    // it: nothing of it waits for an upload any more (sent again, it would be refused as made).
    for (const auto& key : carried)
        LessonStore::operateDBWithData(LessonStore::createUpdateSql(
            core::Value { { "pk_kestro_syllabus_user", key }, { "course_signed_in_off_line", 0 } }, LessonStore::kRecordTable));
    if (lookAt)
        lookAgainAt(account, day, *lookAt);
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
    double madeAt;
    {
        std::lock_guard lock(g_sentMutex);
        runBegan(thisRun());
        madeAt = core::Clock::current().now().seconds;
    }
    std::string account = LoginUserInfo::text("pk_user");
    auto answered = [day, sent, madeAt, account, todayStamp, done = std::move(done)](const Reply& reply) {
        // What the server holds of the day as this request found it, once stored, settles the notes
        // it can (settleByRecords).
        if (reply.ok() && saveRecordList(reply.json(), todayStamp, core::Clock::current().now()))
            settleByRecords(account, day, reply.json(), madeAt, sent);
        if (done)
            done(reply);
    };
    CPHttpManager::getUserSourceSignListWithDate(day, "", std::move(answered));
}

DayLessons::SentSign::SentSign(std::string day, std::string key, Sign sign, bool carriesSignIn)
    : m_day(std::move(day))
    , m_key(std::move(key))
    , m_sign(sign)
    , m_generation(core::AppHome::generation())
    , m_sentAt(core::Clock::current().now().seconds)
{
    std::string account = LoginUserInfo::text("pk_user");
    auto days = unheardOfAccount(account);
    auto& entries = days[m_day];
    if (!entries.is_array())
        entries = core::Value::array();
    core::Value kept = core::Value::array();
    {
        std::lock_guard lock(g_sentMutex);
        auto& run = thisRun();
        bool known = run.sent.contains(idOf(m_key, m_sign));
        // The note of the same sign an earlier run left (an earlier version's names no sign) gives
        // way to this one; the request it stood for may still be on its way.
        std::optional<double> earlier;
        for (auto& entry : entries) {
            Note note = noteOf(entry);
            if (note.key != m_key || (note.sign && *note.sign != m_sign)) {
                kept.push_back(std::move(entry));
                continue;
            }
            if (!known)
                earlier = std::max(earlier.value_or(0), note.sent.value_or(runBegan(run)));
        }
        auto& sent = run.sent[idOf(m_key, m_sign)];
        ++sent.out;
        if (earlier)
            sent.unheard = std::max(sent.unheard.value_or(*earlier), *earlier);
    }
    core::Value entry { { "key", m_key }, { "sign", m_sign == Sign::In ? "in" : "out" }, { "sent", m_sentAt } };
    if (m_sign == Sign::Out && carriesSignIn)
        entry["carries"] = "in";
    kept.push_back(std::move(entry));
    entries = std::move(kept);
    storeUnheard(account, days);
}

DayLessons::SentSign::~SentSign()
{
    // Dropped unanswered: nothing of this run waits for the answer any more (the note stays).
    if (m_out)
        end(false, false);
}

void DayLessons::SentSign::answered(bool settled, bool heard)
{
    // No answer came: once the request can no longer land, the day is looked at again by itself, so
    // that the row shows a sign it brought however late.
    if (end(settled, heard) && !heard && !settled)
        lookAgainAt(LoginUserInfo::text("pk_user"), m_day, m_sentAt + LostAnswerCheck::kMayStillLand);
}

bool DayLessons::SentSign::end(bool settled, bool heard)
{
    if (!m_out)
        return false;
    m_out = false;
    bool thisRuns = false;
    {
        std::lock_guard lock(g_sentMutex);
        // A sign of a run that has ended (a launch since) is none of this run's.
        if (m_generation == core::AppHome::generation()) {
            thisRuns = true;
            auto& sent = thisRun().sent[idOf(m_key, m_sign)];
            sent.out = std::max(0, sent.out - 1);
            sent.answeredAt = ++g_count;
            // No answer came: the request may reach the server yet.
            if (!heard)
                sent.unheard = std::max(sent.unheard.value_or(m_sentAt), m_sentAt);
        }
    }
    // From the notes of the account signed in now: one answered after a logout stays noted for its
    // own account, whose next start settles it.
    if (settled)
        dropUnheard(LoginUserInfo::text("pk_user"), m_day,
            [this](const Note& note) { return note.key == m_key && note.sign == m_sign; });
    return thisRuns;
}

std::shared_ptr<DayLessons::SentSign> DayLessons::signSent(
    const std::string& day, const std::string& key, Sign sign, bool carriesSignIn)
{
    return std::make_shared<SentSign>(day, key, sign, carriesSignIn);
}

bool DayLessons::signOutCarriesSignIn(const std::string& day, const std::string& key)
{
    auto days = unheardOfAccount(LoginUserInfo::text("pk_user"));
    auto* entries = core::member(days, day);
    if (!entries || !entries->is_array())
        return false;
    return std::any_of(entries->begin(), entries->end(), [&](const core::Value& entry) {
        Note note = noteOf(entry);
        return note.key == key && note.carriesSignIn;
    });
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
