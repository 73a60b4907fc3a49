#include "Class/Service/LessonSign.h"

#include "Class/Service/CPHttpManager.h"
#include "Class/Service/DayLessons.h"
#include "Class/Service/LessonStore.h"
#include "Class/Service/LostAnswerCheck.h"

#include "Platform/Core/Dates.h"
#include "Platform/Core/Log.h"

#include <cmath>
#include <memory>
#include <utility>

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

// What the server's record of a sign shows.
enum class Holds { Yes, No, NotKnown };

// Asks whether the server holds the user's sign of the record: its sign-in ("u_begin_time") or
// sign-out ("u_end_time") time is set there (NotKnown when the records cannot be read). Asked after a
// refused upload: a sign the server took once (an earlier upload whose reply was lost, a sign-out that
// carried the sign-in) is refused when it comes again, and sending it once more can never succeed.
// Asked too after an upload whose answer was lost on the way, which the server may have taken.
void askServerHolds(const core::Value& row, const char* timeKey, std::function<void(Holds)> done)
{
    std::string pk = core::textAt(row, kKey);
    CPHttpManager::getUserSourceSignListWithDate(core::textAt(row, "lesson_date"), pk,
        [pk, timeKey, done = std::move(done)](const Reply& reply) {
            auto* list = reply.ok() ? core::member(reply.json(), "sign_record_list") : nullptr;
            if (!list || !list->is_array()) {
                done(Holds::NotKnown);
                return;
            }
            bool holds = false;
            for (const auto& r : *list)
                if (core::textAt(r, kKey) == pk) {
                    holds = present(r, timeKey);
                    break;
                }
            done(holds ? Holds::Yes : Holds::No);
        });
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
    // A row whose opening cannot be read has no window to sign in: the store never offers one.
    if (!t || !opens || !lateFrom || !closes || *t < *opens || *t >= *closes)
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

void LessonSign::sendSignIn(const core::Value& row, const core::Value& parameter, const std::string& account,
    std::function<void(const Reply&, const core::Value& record, bool stored)> done)
{
    // Until its answer is heard the server may hold the sign while the phone's record does not.
    std::string key = core::textAt(parameter, kKey);
    auto sent = DayLessons::signSent(core::textAt(row, "lesson_date"), key, DayLessons::Sign::In);
    CPHttpManager::sendUserSignInSourceWithPk(key, core::textAt(parameter, "sign_in_type"),
        core::textAt(parameter, "u_begin_time"), core::textAt(parameter, "late_time_length"),
        core::textAt(parameter, "late_num"), core::textAt(parameter, "ask_leave_num"), core::textAt(parameter, "in_longitude"),
        core::textAt(parameter, "in_latitude"), [row, parameter, sent, done = std::move(done)](const Reply& reply) {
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
            sent->answered(stored, reply.ok() || reply.refused());
            if (done)
                done(reply, record, stored);
        },
        account);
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

void LessonSign::sendSignOut(const core::Value& row, const core::Value& record, const std::string& account,
    std::function<void(const Reply&, bool stored)> done)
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
    std::string key = core::textAt(row, kKey);
    // The sign-out carries the sign-in made without a network: the server takes both.
    bool carriesOfflineSignIn = present(row, "u_begin_time") && signInWaitsForUpload(key);
    // Until its answer is heard the server may hold the sign while the phone's record does not.
    auto sent = DayLessons::signSent(core::textAt(row, "lesson_date"), key, DayLessons::Sign::Out, carriesOfflineSignIn);
    CPHttpManager::sendUserSignOutSourceWithPk(key, "2", time,
        core::textAt(record, "leave_ago_time_length"), core::textAt(record, "leave_num"), "", "", std::to_string(score),
        core::textAt(record, "reviewcontent"), signInType, beginTime, countText(row, "late_time_length"), lateNum,
        countText(row, "ask_leave_num"), "", "",
        [record, sent, carriesOfflineSignIn, done = std::move(done)](const Reply& reply) {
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
            sent->answered(stored, reply.ok() || reply.refused());
            if (done)
                done(reply, stored);
        },
        account);
}

namespace {

// One upload: the rows taken one after another, each row's sign-in before its sign-out, every request
// waiting for the reply of the one before. The object holds itself through its callbacks.
class OfflineUpload : public std::enable_shared_from_this<OfflineUpload> {
public:
    OfflineUpload(core::Value rows, std::string account, std::function<void(LessonSign::UploadEnd)> done)
        : m_rows(std::move(rows)), m_account(std::move(account)), m_done(std::move(done)) { }
    void next();

private:
    struct Sign {
        core::Value row;
        std::string pk, begin, end, signInType, lateLength, lateNum, askLeave;
        bool signInWaits = false;
        bool signOutWaits = false;
    };
    void sendSignIn();
    void sendSignOut();
    void signInDone(Holds taken);
    void signOutDone(Holds taken, bool carriesSignIn);
    void rowDone();
    // Whether a reply means the server has the sign: accepted, refused because it holds it already,
    // or its answer lost on the way after the server took it.
    void settle(const Reply& reply, const char* timeKey, std::function<void(Holds)> then);
    static void clear(const std::string& pk, const char* flag)
    {
        LessonSign::storeRecord(core::Value { { kKey, pk }, { flag, 0 } });
    }

    core::Value m_rows;
    // Whose signs they are: sent under that account's session only.
    std::string m_account;
    std::function<void(LessonSign::UploadEnd)> m_done;
    size_t m_index = 0;
    LessonSign::UploadEnd m_end;
    Sign m_sign;
    // Whether the server's records could not tell if it took the row's sign whose answer was lost.
    bool m_signInNotKnown = false;
    // Whether the row's sign-in was looked for in the server's records before it was sent.
    bool m_signInLooked = false;
    bool m_signOutNotKnown = false;
};

void OfflineUpload::next()
{
    if (!m_rows.is_array() || m_index >= m_rows.size()) {
        if (auto done = std::exchange(m_done, nullptr))
            done(m_end);
        return;
    }
    const core::Value& row = m_rows[m_index];
    Sign sign;
    sign.row = row;
    sign.pk = core::textAt(row, kKey);
    sign.begin = core::textAt(row, "u_begin_time");
    sign.end = core::textAt(row, "u_end_time");
    sign.signInType = core::textAt(row, "sign_in_type", "2");
    if (sign.signInType.empty())
        sign.signInType = "2";
    sign.lateLength = countText(row, "late_time_length");
    sign.lateNum = countText(row, "late_num");
    // The server hears the class the online request would have sent: the stored time against the
    // late limit, whatever the phone's own status word says.
    auto t = LessonSign::secondsOfDay(sign.begin);
    auto lateFrom = LessonSign::secondsOfDay(core::textAt(row, "after_class_time"));
    if (t && lateFrom) {
        bool late = *t >= *lateFrom;
        sign.lateNum = late ? "1" : "0";
        sign.lateLength = std::to_string(late ? (*t - *lateFrom) / 60 : 0);
    }
    sign.askLeave = countText(row, "ask_leave_num");
    sign.signInWaits = core::intAt(row, "course_signed_in_off_line") == 1;
    sign.signOutWaits = core::intAt(row, "course_signed_out_off_line") == 1;
    m_sign = std::move(sign);
    sendSignIn();
}

void OfflineUpload::settle(const Reply& reply, const char* timeKey, std::function<void(Holds)> then)
{
    if (reply.ok()) {
        then(Holds::Yes);
        return;
    }
    if (reply.refused()) {
        // A refusal the records cannot explain is a refusal still.
        askServerHolds(m_sign.row, timeKey, [then = std::move(then)](Holds holds) { then(holds == Holds::Yes ? Holds::Yes : Holds::No); });
        return;
    }
    if (LostAnswerCheck::mayHaveReached(reply)) {
        core::log::warning(kLessonSignArea, "the answer to an offline sign's upload may have been lost after the server took it: looking at its records");
        askServerHolds(m_sign.row, timeKey, std::move(then));
        return;
    }
    then(Holds::No);
}

void OfflineUpload::sendSignIn()
{
    if (!m_sign.signInWaits) {
        sendSignOut();
        return;
    }
    // A sign-out sent with a network carried this sign-in, and its answer never came: the server may
    // hold the sign-in already. Its record is read first, and the sign-in sent only when it lacks it.
    if (!m_sign.signOutWaits && !m_signInLooked
        && DayLessons::signOutCarriesSignIn(core::textAt(m_sign.row, "lesson_date"), m_sign.pk)) {
        m_signInLooked = true;
        askServerHolds(m_sign.row, "u_begin_time", [self = shared_from_this()](Holds holds) {
            if (holds == Holds::Yes)
                self->signInDone(Holds::Yes);
            else
                self->sendSignIn();
        });
        return;
    }
    const Sign& s = m_sign;
    CPHttpManager::sendUserSignInSourceWithPk(s.pk, s.signInType, s.begin, s.lateLength, s.lateNum, s.askLeave, "", "",
        [self = shared_from_this()](const Reply& reply) {
            self->settle(reply, "u_begin_time", [self](Holds taken) { self->signInDone(taken); });
        },
        m_account);
}

void OfflineUpload::signInDone(Holds taken)
{
    if (taken == Holds::Yes) {
        clear(m_sign.pk, "course_signed_in_off_line");
        m_sign.signInWaits = false;
    }
    m_signInNotKnown = taken == Holds::NotKnown;
    sendSignOut();
}

void OfflineUpload::sendSignOut()
{
    if (!m_sign.signOutWaits) {
        rowDone();
        return;
    }
    Sign& s = m_sign;
    bool carriesSignIn = !s.begin.empty();
    // A sign-out without a sign-in signs in with it, late.
    if (s.begin.empty()) {
        s.lateNum = "1";
        s.begin = s.end;
        s.signInType = "2";
    }
    CPHttpManager::sendUserSignOutSourceWithPk(s.pk, "2", s.end, countText(s.row, "leave_ago_time_length"),
        countText(s.row, "leave_num"), "", "", core::textAt(s.row, "reviewscore"), core::textAt(s.row, "reviewcontent"),
        s.signInType, s.begin, s.lateLength, s.lateNum, s.askLeave, "", "",
        [self = shared_from_this(), carriesSignIn](const Reply& reply) {
            self->settle(reply, "u_end_time", [self, carriesSignIn](Holds taken) { self->signOutDone(taken, carriesSignIn); });
        },
        m_account, CPHttpManager::SignOutForm::OfflineUpload);
}

void OfflineUpload::signOutDone(Holds taken, bool carriesSignIn)
{
    m_signOutNotKnown = taken == Holds::NotKnown;
    if (taken == Holds::Yes) {
        clear(m_sign.pk, "course_signed_out_off_line");
        m_sign.signOutWaits = false;
        // The server records a sign-out with the sign-in it carried, so that waits no longer either.
        if (m_sign.signInWaits && carriesSignIn) {
            clear(m_sign.pk, "course_signed_in_off_line");
            m_sign.signInWaits = false;
        }
    }
    rowDone();
}

void OfflineUpload::rowDone()
{
    m_end.waiting += (m_sign.signInWaits ? 1 : 0) + (m_sign.signOutWaits ? 1 : 0);
    m_end.notKnown += (m_sign.signInWaits && m_signInNotKnown ? 1 : 0) + (m_sign.signOutWaits && m_signOutNotKnown ? 1 : 0);
    m_signInNotKnown = m_signOutNotKnown = m_signInLooked = false;
    ++m_index;
    next();
}

} // namespace

void LessonSign::uploadOffline(const core::Value& rows, const std::string& account, std::function<void(UploadEnd)> done)
{
    std::make_shared<OfflineUpload>(rows, account, std::move(done))->next();
}

} // namespace kestro
