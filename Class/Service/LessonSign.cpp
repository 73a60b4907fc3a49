#include "Class/Service/LessonSign.h"

#include "Class/Service/CPHttpManager.h"
#include "Class/Service/LessonStore.h"

#include "Platform/Core/Dates.h"
#include "Platform/Core/Log.h"

#include <cmath>

namespace kestro {

namespace {

constexpr const char* kLessonSignArea = "sign";
constexpr const char* kKey = "pk_kestro_syllabus_user";

std::optional<int> timeAt(const core::Value& row, const char* key)
{
    return LessonSign::secondsOfDay(core::textAt(row, key));
}

// A count as the request sends it: its decimal text, "" for an absent or null one (sent as 0).
std::string countText(const core::Value& row, const char* key)
{
    auto* v = core::member(row, key);
    if (!v || v->is_null())
        return "";
    return std::to_string(core::intOf(*v));
}

bool present(const core::Value& row, const char* key)
{
    auto* v = core::member(row, key);
    return v && !v->is_null() && !core::textOf(*v).empty();
}

// Whether the server holds the user's sign of the record: its sign-in ("u_begin_time") or sign-out
// ("u_end_time") time is set there. Asked after a refused upload: a sign the server took once (an
// earlier upload whose reply was lost, a sign-out that carried the sign-in) is refused when it comes
// again, and sending it once more can never succeed.
bool serverHolds(const core::Value& row, const char* timeKey)
{
    std::string pk = core::textAt(row, kKey);
    Reply reply = CPHttpManager::requestFunctionSync("RollCall_SourceSignList", { core::textAt(row, "lesson_date"), pk });
    if (!reply.ok())
        return false;
    auto* list = core::member(reply.json(), "sign_record_list");
    if (!list || !list->is_array())
        return false;
    for (const auto& r : *list)
        if (core::textAt(r, kKey) == pk)
            return present(r, timeKey);
    return false;
}

// Whether the phone's record holds a sign-in made without a network that waits for its upload.
bool signInWaitsForUpload(const std::string& pk)
{
    auto rows = LessonStore::selectData(
        LessonStore::createSelectSql(core::Value { { "key", kKey }, { "value", pk } }, LessonStore::kRecordTable));
    return !rows.empty() && core::intAt(rows[0], "course_signed_in_off_line") == 1;
}

} // namespace

std::string LessonSign::SignTime::day() const
{
    return core::DateFormatter::format(date, "yyyy-MM-dd");
}

std::string LessonSign::SignTime::time() const
{
    return core::DateFormatter::format(date, "HH:mm:ss");
}

LessonSign::SignTime LessonSign::phoneTime()
{
    return SignTime { core::Clock::current().now(), false };
}

void LessonSign::requestSignTime(std::function<void(const SignTime&)> done)
{
    CPHttpManager::getSystemDateTime([done = std::move(done)](const Reply& reply) {
        SignTime at = phoneTime();
        if (reply.ok()) {
            if (auto server = core::DateFormatter::parse(reply.info(), "yyyy-MM-dd HH:mm:ss"))
                at = SignTime { *server, true };
            else
                core::log::info(kLessonSignArea, "the server time is unreadable: " + reply.info());
        }
        if (done)
            done(at);
    });
}

std::optional<int> LessonSign::secondsOfDay(const std::string& text)
{
    auto digits = [&](size_t at, int& out) {
        if (at + 2 > text.size() || !std::isdigit(static_cast<unsigned char>(text[at]))
            || !std::isdigit(static_cast<unsigned char>(text[at + 1])))
            return false;
        out = (text[at] - '0') * 10 + (text[at + 1] - '0');
        return true;
    };
    int h = 0, m = 0, s = 0;
    if ((text.size() != 5 && text.size() != 8) || !digits(0, h) || text[2] != ':' || !digits(3, m) || h > 23 || m > 59)
        return std::nullopt;
    if (text.size() == 8 && (text[5] != ':' || !digits(6, s) || s > 59))
        return std::nullopt;
    return h * 3600 + m * 60 + s;
}

long long LessonSign::wholeMinutesBetween(const std::string& from, const std::string& to)
{
    auto a = secondsOfDay(from);
    auto b = secondsOfDay(to);
    if (!a || !b || *b <= *a)
        return 0;
    return (*b - *a) / 60;
}

core::Value LessonSign::lessonsOpenForSignIn(const SignTime& at)
{
    return LessonStore::selectCourseWillSignIn(at.time(), at.day());
}

core::Value LessonSign::lessonsOpenForSignOut(const SignTime& at)
{
    return LessonStore::selectCourseWillSignOut(at.time(), at.day());
}

std::optional<core::Value> LessonSign::signInParameter(const core::Value& row, const std::string& time)
{
    auto t = secondsOfDay(time);
    auto opens = timeAt(row, "before_class_time");
    auto lateFrom = timeAt(row, "after_class_time");
    auto closes = timeAt(row, "end_time");
    if (!t || !lateFrom || !closes || (opens && *t < *opens) || *t >= *closes)
        return std::nullopt;
    bool late = *t >= *lateFrom;
    return core::Value {
        { kKey, core::textAt(row, kKey) },
        { "sign_in_type", 2 },
        { "u_begin_time", time },
        { "late_time_length", late ? (*t - *lateFrom) / 60 : 0 },
        { "late_num", late ? 1 : 0 },
        { "ask_leave_num", core::intAt(row, "ask_leave_num") },
        { "in_longitude", "" },
        { "in_latitude", "" },
    };
}

std::optional<core::Value> LessonSign::signInRecord(const core::Value& row, const core::Value& parameter, bool offline)
{
    std::string time = core::textAt(parameter, "u_begin_time");
    auto t = secondsOfDay(time);
    auto begins = timeAt(row, "begin_time");
    auto closes = timeAt(row, "end_time");
    if (!t || !begins || !closes || *t >= *closes)
        return std::nullopt;
    core::Value record {
        { kKey, core::textAt(parameter, kKey) },
        { "sign_in_type", "2" },
        { "u_begin_time", time.substr(0, 5) },
    };
    if (*t < *begins) {
        record["course_signed_in_status"] = 1;
        record["course_signed_in_off_line"] = offline ? 1 : 0;
        record["ok_num"] = 1;
        record["late_time_length"] = 0;
    } else {
        record["late_time_length"] = core::intAt(parameter, "late_time_length");
        record["course_signed_in_status"] = 2;
        record["course_signed_in_off_line"] = offline ? 1 : 0;
        record["late_num"] = 1;
    }
    record["ask_leave_num"] = core::intAt(parameter, "ask_leave_num");
    return record;
}

bool LessonSign::storeRecord(const core::Value& record)
{
    return LessonStore::operateDBWithData(LessonStore::createUpdateSql(record, LessonStore::kRecordTable));
}

void LessonSign::sendSignIn(const core::Value& row, const core::Value& parameter,
    std::function<void(const Reply&, const core::Value& record, bool stored)> done)
{
    CPHttpManager::sendUserSignInSourceWithPk(core::textAt(parameter, kKey), core::textAt(parameter, "sign_in_type"),
        core::textAt(parameter, "u_begin_time"), core::textAt(parameter, "late_time_length"),
        core::textAt(parameter, "late_num"), core::textAt(parameter, "ask_leave_num"), core::textAt(parameter, "in_longitude"),
        core::textAt(parameter, "in_latitude"), [row, parameter, done = std::move(done)](const Reply& reply) {
            core::Value record;
            bool stored = false;
            if (reply.ok()) {
                // Accepted by the server: recorded as sent, never queued for an upload.
                if (auto r = signInRecord(row, parameter, false)) {
                    record = *r;
                    stored = storeRecord(record);
                }
                if (!stored)
                    core::log::error(kLessonSignArea, "an accepted sign-in could not be stored on the phone");
            }
            if (done)
                done(reply, record, stored);
        });
}

std::optional<core::Value> LessonSign::signOutRecord(const core::Value& row, const std::string& time, double score,
    const std::string& comment, bool offline)
{
    auto t = secondsOfDay(time);
    auto normalFrom = timeAt(row, "before_class_over_time");
    auto closes = timeAt(row, "after_class_over_time");
    if (!t || !normalFrom || !closes || *t >= *closes)
        return std::nullopt;
    bool early = *t < *normalFrom;
    core::Value record;
    record["course_signed_out_status"] = early ? 3 : 1;
    record["leave_num"] = early ? 1 : 0;
    if (early)
        record["leave_ago_time_length"] = std::to_string((*normalFrom - *t) / 60);
    else if (offline)
        record["leave_ago_time_length"] = "0";
    else
        record["leave_ago_time_length"] = 0;
    record["u_end_time"] = time;
    record["sign_out_type"] = "2";
    record[kKey] = core::textAt(row, kKey);
    record["course_signed_out_off_line"] = offline ? 1 : 0;
    record["reviewscore"] = score;
    record["reviewcontent"] = comment;
    return record;
}

core::Value LessonSign::storedSignOut(const core::Value& report)
{
    core::Value record;
    if (core::intAt(report, "leave_ago_time_length") != 0) {
        record["leave_num"] = 1;
        record["ok_num"] = 0;
    } else {
        record["leave_num"] = 0;
    }
    for (const char* key : { kKey, "course_signed_out_status", "leave_ago_time_length", "u_end_time", "sign_out_type",
             "reviewscore", "reviewcontent" })
        if (auto* v = core::member(report, key))
            record[key] = *v;
    record["course_signed_out_off_line"] = core::intAt(report, "course_signed_out_off_line") == 1 ? 1 : 0;
    // The store keeps the rating as text, so a fraction is not lost.
    if (auto* v = core::member(report, "reviewscore"); v && v->is_number_float())
        record["reviewscore"] = core::textOf(*v);
    return record;
}

void LessonSign::sendSignOut(const core::Value& row, const core::Value& record, std::function<void(const Reply&, bool stored)> done)
{
    std::string time = core::textAt(record, "u_end_time");
    std::string signInType = present(row, "sign_in_type") ? core::textAt(row, "sign_in_type") : "2";
    std::string beginTime = core::textAt(row, "u_begin_time");
    std::string lateNum = countText(row, "late_num");
    // A student who never signed in signs in with the sign-out, late.
    if (!present(row, "u_begin_time")) {
        lateNum = "1";
        beginTime = time;
        signInType = "2";
    }
    auto score = static_cast<long long>(std::trunc(core::doubleAt(record, "reviewscore")));
    CPHttpManager::sendUserSignOutSourceWithPk(core::textAt(row, kKey), "2", time,
        core::textAt(record, "leave_ago_time_length"), core::textAt(record, "leave_num"), "", "", std::to_string(score),
        core::textAt(record, "reviewcontent"), signInType, beginTime, countText(row, "late_time_length"), lateNum,
        countText(row, "ask_leave_num"), "", "",
        [record, carriesOfflineSignIn = present(row, "u_begin_time") && signInWaitsForUpload(core::textAt(row, kKey)),
            done = std::move(done)](const Reply& reply) {
            bool stored = false;
            if (reply.ok()) {
                auto local = storedSignOut(record);
                // The sign-out carried the sign-in made without a network, and the server took both:
                // nothing of it waits for an upload any more.
                if (carriesOfflineSignIn)
                    local["course_signed_in_off_line"] = 0;
                stored = storeRecord(local);
                if (!stored)
                    core::log::error(kLessonSignArea, "an accepted sign-out could not be stored on the phone");
            }
            if (done)
                done(reply, stored);
        });
}

int LessonSign::uploadOffline(const core::Value& rows)
{
    int failed = 0;
    if (!rows.is_array())
        return 0;
    for (const auto& row : rows) {
        std::string pk = core::textAt(row, kKey);
        std::string begin = core::textAt(row, "u_begin_time");
        std::string end = core::textAt(row, "u_end_time");
        std::string signInType = core::textAt(row, "sign_in_type", "2");
        if (signInType.empty())
            signInType = "2";
        std::string lateLength = countText(row, "late_time_length");
        std::string lateNum = countText(row, "late_num");
        // The server hears the class the online request would have sent: the stored time against
        // the late limit, whatever the phone's own status word says.
        if (!begin.empty() && secondsOfDay(begin) && secondsOfDay(core::textAt(row, "after_class_time"))) {
            auto t = *secondsOfDay(begin);
            auto lateFrom = *secondsOfDay(core::textAt(row, "after_class_time"));
            bool late = t >= lateFrom;
            lateNum = late ? "1" : "0";
            lateLength = std::to_string(late ? (t - lateFrom) / 60 : 0);
        }
        std::string askLeave = countText(row, "ask_leave_num");
        auto clear = [&pk](const char* flag) { storeRecord(core::Value { { kKey, pk }, { flag, 0 } }); };

        bool signInWaits = core::intAt(row, "course_signed_in_off_line") == 1;
        bool signOutWaits = core::intAt(row, "course_signed_out_off_line") == 1;
        if (signInWaits) {
            Reply reply = CPHttpManager::sendUserSignInSourceWithPk(pk, signInType, begin, lateLength, lateNum, askLeave, "", "");
            // A refusal because the server holds the sign-in already counts as uploaded.
            if (reply.ok() || (reply.refused() && serverHolds(row, "u_begin_time"))) {
                clear("course_signed_in_off_line");
                signInWaits = false;
            }
        }
        if (signOutWaits) {
            bool carriesSignIn = !begin.empty();
            if (begin.empty()) {
                lateNum = "1";
                begin = end;
                signInType = "2";
            }
            Reply reply = CPHttpManager::sendUserSignOutSourceWithPk(pk, "2", end, countText(row, "leave_ago_time_length"),
                countText(row, "leave_num"), "", "", core::textAt(row, "reviewscore"), core::textAt(row, "reviewcontent"),
                signInType, begin, lateLength, lateNum, askLeave, "", "");
            if (reply.ok() || (reply.refused() && serverHolds(row, "u_end_time"))) {
                clear("course_signed_out_off_line");
                signOutWaits = false;
                // The server records a sign-out with the sign-in it carried, so that waits no longer either.
                if (signInWaits && carriesSignIn) {
                    clear("course_signed_in_off_line");
                    signInWaits = false;
                }
            }
        }
        failed += (signInWaits ? 1 : 0) + (signOutWaits ? 1 : 0);
    }
    return failed;
}

} // namespace kestro
