/*
 * Runs a lesson sign-in as a chain of callbacks and copies server lists into the lesson store.
 * courseSignIn keeps the time and the lesson, beaconsScanning starts the scan, and the scanner
 * answers through the ciBeacons methods; a sighting sends the request, and an accepted reply is
 * written by updateDBAfterSignInOK. An attempt is closed in finish, while m_signing and m_attempt
 * decide which late callbacks still count. Reading the open lessons is a separate path that
 * depends on the day and time kept from an earlier requestDateTime reply.
 */
#include "Class/Unreached/CourseSignManeger.h"

#include "Class/Service/CPHttpManager.h"
#include "Class/Service/LessonSign.h"
#include "Class/Service/LessonStore.h"
#include "Class/Service/UserDefaultsKeys.h"

#include "Platform/Core/Dates.h"
#include "Platform/Core/Files.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/Log.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/UI/Action.h"

#include <cstdlib>

namespace kestro {
namespace {

constexpr const char* kCourseSignManegerArea = "course-sign";
constexpr const char* kRecordKey = "pk_kestro_syllabus_user";
constexpr const char* kCourseSignManegerDayPattern = "yyyy-MM-dd";

// The identifiers of a lesson's "uuid" list; empty when it is missing, not text or blank.
std::vector<std::string> beaconIdentifiers(const core::Value& lesson)
{
    std::vector<std::string> out;
    const core::Value* uuid = core::member(lesson, "uuid");
    if (!uuid || !uuid->is_string())
        return out;
    const std::string& text = uuid->get_ref<const std::string&>();
    size_t start = 0;
    // The bound includes text.size() so that the piece after a trailing comma is still a valid,
    // empty substr. Blank pieces are dropped: " A1, ,B2," gives "A1" and "B2".
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        size_t first = part.find_first_not_of(' ');
        size_t last = part.find_last_not_of(' ');
        if (first != std::string::npos)
            out.push_back(part.substr(first, last - first + 1));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return out;
}

std::string hhmm(int secondsOfDay)
{
    // Seconds are cut off, not rounded: 29220 and 29259 both give "08:07".
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d", secondsOfDay / 3600, secondsOfDay / 60 % 60);
    return buffer;
}

} // namespace

std::shared_ptr<CourseSignManeger> CourseSignManeger::sharedInstance()
{
    static std::mutex mutex;
    static std::shared_ptr<CourseSignManeger> shared;
    static uint64_t generation = 0;
    std::lock_guard lock(mutex);
    // A changed home generation replaces the instance, so state from the earlier home is not
    // carried over. Callers that still hold the old pointer keep the old object alive, so fetch
    // the instance anew rather than storing it for long.
    if (!shared || generation != core::AppHome::generation()) {
        // The constructor is private, which rules out make_shared; the object must still be owned
        // by a shared_ptr, because beaconsScanning hands out weak_from_this().
        shared = std::shared_ptr<CourseSignManeger>(new CourseSignManeger());
        generation = core::AppHome::generation();
    }
    return shared;
}

std::optional<core::Value> CourseSignManeger::getCourseWillBeSignIn()
{
    m_signType = 0;
    requestDateTime();
    return std::nullopt;
}

void CourseSignManeger::requestDateTime()
{
    CPHttpManager::getSystemDateTime(ui::weakly(*this, [](CourseSignManeger& self, const Reply& reply) {
        if (!reply.received())
            return;
        std::optional<core::Date> time;
        if (reply.ok())
            time = str2Date(reply.info(), "yyyy-MM-dd HH:mm:ss");
        // A refusal, or a time that does not read: the phone's clock serves.
        if (!time)
            time = core::Date::now();
        // All three fields come from the same moment, so the day and the time of day used in the
        // store query belong together.
        self.m_nowTime = time;
        self.m_nowDayStr = date2Str(*time, kCourseSignManegerDayPattern);
        self.m_nowTimeStr = date2Str(*time, "HH:mm:ss");
    }));
}

std::optional<core::Value> CourseSignManeger::getCourseRecordInfoFromDB()
{
    // An empty time string means that no time has arrived yet. The kept list is emptied too, so
    // canBeSignedInCourse() does not go on showing an earlier result.
    if (m_nowTimeStr.empty()) {
        m_canBeSignedInCourse = core::Value::array();
        return std::nullopt;
    }
    m_canBeSignedInCourse = LessonStore::selectCourseWillSignIn(m_nowTimeStr, m_nowDayStr);
    if (!m_canBeSignedInCourse.is_array())
        m_canBeSignedInCourse = core::Value::array();
    if (m_canBeSignedInCourse.empty())
        return std::nullopt;
    return m_canBeSignedInCourse;
}

void CourseSignManeger::requestUserDaySourceListInfo(const std::string& day)
{
    CPHttpManager::getUserSourceListWithDate(day, ui::weakly(*this, [](CourseSignManeger& self, const Reply& reply) {
        if (reply.ok())
            self.saveSourceList2DB(reply.json());
    }));
}

void CourseSignManeger::requestUserSourceSignListInfo(const std::string& day, const std::string& syllabusPK)
{
    auto stamp = core::UserDefaults::standard().stringForKey(kTodayRecordKey);
    // While no time has arrived, m_nowDayStr is empty and the stamp cannot be compared, so the
    // download goes ahead.
    if (stamp && !m_nowDayStr.empty() && *stamp == m_nowDayStr)
        return;
    CPHttpManager::getUserSourceSignListWithDate(day, syllabusPK, ui::weakly(*this, [](CourseSignManeger& self, const Reply& reply) {
        if (reply.ok())
            self.saveRecordList2DB(reply.json());
    }));
}

namespace {

// Rows are stored one by one: an entry that is not an object, or that the store does not take, is
// left uncounted and the rest still go in. A missing list counts as 0.
int insertRows(const core::Value& reply, const char* listKey, const char* table)
{
    const core::Value* list = core::member(reply, listKey);
    if (!list || !list->is_array())
        return 0;
    int stored = 0;
    for (const auto& row : *list) {
        if (row.is_object() && LessonStore::insertData(LessonStore::createInsertSql(row, table)))
            ++stored;
    }
    return stored;
}

} // namespace

int CourseSignManeger::saveSourceList2DB(const core::Value& reply)
{
    return insertRows(reply, "sourcelist", LessonStore::kCourseTable);
}

int CourseSignManeger::saveRecordList2DB(const core::Value& reply)
{
    return insertRows(reply, "sign_record_list", LessonStore::kRecordTable);
}

void CourseSignManeger::courseSignIn(const std::string& signInTime, const core::Value& courseInfo)
{
    m_signInTime = signInTime;
    // Anything but an object becomes an empty one, which lists no beacons, so the attempt ends
    // with the no-beacon message.
    m_signInCourseInfo = courseInfo.is_object() ? courseInfo : core::Value::object();
    // Must be set before beaconsScanning, which may call finish at once; finish does nothing while
    // this is false, and the loading view would stay up.
    m_signing = true;
    ++m_attempt;
    if (auto d = delegate())
        d->startLoadingView();
    beaconsScanning();
}

void CourseSignManeger::beaconsScanning()
{
    auto identifiers = beaconIdentifiers(m_signInCourseInfo);
    if (identifiers.empty()) {
        finish(core::L("CP_NOBEACON_LESSON"));
        return;
    }
    CiBeacons::startScanningAdvertisingWithUUIDArray(identifiers, {}, {}, weak_from_this());
}

void CourseSignManeger::ciBeaconsScanTo()
{
    // A sighting reported after the attempt has ended must not send a sign-in.
    if (!m_signing)
        return;
    const auto& lesson = m_signInCourseInfo;
    requestUserSignInSourceInfo(core::textAt(lesson, kRecordKey), core::textAt(lesson, "sign_in_type"), m_signInTime,
        core::textAt(lesson, "late_time_length"), core::textAt(lesson, "late_num"), core::textAt(lesson, "ask_leave_num"),
        "", "");
}

void CourseSignManeger::ciBeaconsNotToScan()
{
    // Needs no check of its own: finish ignores the report when no sign-in is in progress.
    finish(core::L("CP_NOSEARCH_CALLGOD"));
}

void CourseSignManeger::ciBeaconsErrorScan()
{
    // The scanner's time-out report follows; stopping this scan here ends the sign-in at once.
    if (!m_signing)
        return;
    CiBeacons::standardCiBeacons()->stopScanningAdvertisingOf(this);
    finish(core::L("CP_SCAN_FAIL"));
}

void CourseSignManeger::requestUserSignInSourceInfo(const std::string& pk, const std::string& signType,
    const std::string& uBeginTime, const std::string& lateTimeLength, const std::string& lateNum,
    const std::string& askLeaveNum, const std::string& longitude, const std::string& latitude)
{
    // Copied into the callback to tie the reply to its attempt. If attempt 1 is still waiting when
    // courseSignIn starts attempt 2, the late reply carries 1 and is dropped; otherwise it would
    // write the second lesson's record and end the second attempt.
    unsigned attempt = m_attempt;
    CPHttpManager::sendUserSignInSourceWithPk(pk, signType, uBeginTime, lateTimeLength, lateNum, askLeaveNum, longitude,
        latitude, ui::weakly(*this, [attempt](CourseSignManeger& self, const Reply& reply) {
            if (attempt != self.m_attempt)
                return;
            if (reply.ok()) {
                // The server has already accepted at this point, so a failed write gets its own
                // message instead of being reported as a refused sign-in.
                if (self.updateDBAfterSignInOK())
                    self.finish(core::LF("CP_V_SIGNSUCCESS", { core::textAt(self.m_signInCourseInfo, "lesson_name") }));
                else
                    self.finish(core::L("CP_SIGN_SAVEFAIL"));
            } else if (reply.refused()) {
                self.finish(reply.info().empty() ? core::L("CP_DATAEXCEPTION") : reply.info());
            } else {
                self.finish(core::L("CP_DATAEXCEPTION"));
            }
        }));
}

std::optional<core::Value> CourseSignManeger::signInRecordValues(const core::Value& lesson, const std::string& time)
{
    auto t = LessonSign::secondsOfDay(time);
    auto begin = LessonSign::secondsOfDay(core::textAt(lesson, "begin_time"));
    std::string pk = core::textAt(lesson, kRecordKey);
    // Without the key the values could not name the record they belong to, so an empty one is
    // treated like an unreadable time.
    if (!t || !begin || pk.empty())
        return std::nullopt;
    core::Value values = core::Value::object();
    values[kRecordKey] = pk;
    values["sign_in_type"] = "2";
    values["u_begin_time"] = hhmm(*t);
    // With a begin time of 08:00 (28800 seconds), 08:00 gives status 1 and no late minutes.
    // 08:07:59 is 479 seconds later and gives status 2 with "7"; 08:00:30 is already status 2,
    // with "0".
    if (*t <= *begin) {
        values["course_signed_in_status"] = 1;
    } else {
        // Late, also when the server accepted a time at or after the lesson's end.
        values["course_signed_in_status"] = 2;
        values["late_time_length"] = std::to_string((*t - *begin) / 60);
    }
    // Copied with its original type, and left out of the values altogether when the lesson does
    // not have it.
    if (const core::Value* leave = core::member(lesson, "ask_leave_num"))
        values["ask_leave_num"] = *leave;
    return values;
}

bool CourseSignManeger::updateDBAfterSignInOK()
{
    // Works from the members set by courseSignIn, so it has to run before another sign-in replaces
    // them; the attempt check in the reply handler sees to that.
    auto values = signInRecordValues(m_signInCourseInfo, m_signInTime);
    if (!values) {
        core::log::error(kCourseSignManegerArea, "the accepted sign-in cannot be written: unreadable time \"" + m_signInTime + "\"");
        return false;
    }
    bool stored = LessonStore::operateDBWithData(LessonStore::createUpdateSql(*values, LessonStore::kRecordTable));
    if (!stored)
        core::log::error(kCourseSignManegerArea, "the accepted sign-in could not be stored on the phone");
    return stored;
}

void CourseSignManeger::finish(const std::string& message)
{
    if (!m_signing)
        return;
    // Cleared before the delegate is called, so that a delegate starting a new sign-in from one of
    // these calls does not have its flag wiped afterwards.
    m_signing = false;
    // The locked pointer keeps the delegate alive across both calls. If it is already gone, the
    // attempt still ends, just without a message.
    if (auto d = delegate()) {
        d->endLoadingView();
        d->showToastView(message);
    }
}

bool CourseSignManeger::isToday(core::Date date)
{
    // Compares calendar days, not elapsed time: 23:59 and 00:01 two minutes later are different
    // days.
    return date2Str(date, kCourseSignManegerDayPattern) == date2Str(core::Date::now(), kCourseSignManegerDayPattern);
}

std::string CourseSignManeger::date2Str(core::Date date, const std::string& format)
{
    return core::DateFormatter(format).string(date);
}

std::optional<core::Date> CourseSignManeger::str2Date(const std::string& text, const std::string& format)
{
    return core::DateFormatter(format).date(text);
}

std::string CourseSignManeger::getDifferenceBetween(core::Date a, core::Date b)
{
    // The order of the arguments does not matter, and part minutes are cut off: 150 seconds either
    // way give "2".
    long long seconds = std::llabs(core::Calendar::secondsBetween(a, b));
    std::string text = std::to_string(seconds / 60);
    core::log::debug(kCourseSignManegerArea, text);
    return text;
}

} // namespace kestro
