#pragma once
// The rules of the study tab's day list on the local lesson store: which day is today, a past or a
// future day; storing downloaded lessons and sign records without replacing what is stored (a sign
// made on the phone is never overwritten by a later download, while a sign the server holds and the
// phone's record lacks is taken into it: a sign whose reply never came back, the app killed while it
// waited, shows as the server holds it); the two day stamps that say today's lessons and today's sign
// records are stored already; today's order (lessons that are over go last, an open lesson's absence
// mark is cleared); and finding a row by its record key.
//
// A day stamp is written only once every downloaded row is in the store (stored now or already
// there): when an insert fails the stamp stays old, so the next load downloads the day again instead
// of hiding the lesson for the rest of the day.
//
// A sign whose answer the phone never heard (the app was killed while it waited, or the answer was
// lost on the way back) may be held by the server while the phone's record lacks it, and the day's
// stamp says its records are stored already. So each sign is noted before its request goes out, per
// account and lesson day, with the moment it was sent, and stays noted until its answer was an
// accepted sign stored on the phone, or a download of the day's records settled it: one that shows
// the sign, or, when it does not, one sent after the server's answer (accepted or refused, to the run
// that sent it) or, for a request whose answer never came (it failed on the way, or an earlier run
// sent it), which a gateway or a proxy may still hand on, one sent once LostAnswerCheck::kMayStillLand
// had passed since it went out (the lesson's sign window does not count: the platform takes a sign
// by the time it carries). Until then a showing of the day, a sign's look-up and a start download
// that day's records despite the stamp, and the day is looked at by itself (a download, nothing sent)
// at that bound, and once at the request's time-out when records asked before it lacked the sign.

#include "Class/Service/Reply.h"

#include "Platform/Core/Clock.h"
#include "Platform/Core/Value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kestro {

class DayLessons {
public:
    enum class Day { Today, Past, Future };

    // Posted on the main loop when downloaded sign records brought signs the stored records lacked,
    // with {"days": ["yyyy-MM-dd", ...]}: a day list showing one of them reads it again.
    static constexpr const char* kSignsFromServerNotification = "kestro_signs_from_server";

    DayLessons() = delete;

    // "yyyy-MM-dd" of a moment in the device's zone.
    static std::string dayText(core::Date date);
    // Today when the day texts match; else past or future by the moment itself.
    static Day dayOf(core::Date date, core::Date now);

    // The stamps' values ("" when absent).
    static std::string todayCourseStamp();
    static std::string todayRecordStamp();

    // The day list from the store: the day query's rows (the user's rows only unless `future`).
    static core::Value storedRows(const std::string& day, bool future);
    // Whether the store holds any sign record of that day.
    static bool hasStoredRecords(const std::string& day);

    // Stores the "sourcelist" of a lesson-day reply, keeping rows stored already. When every row is
    // in the store and the day downloaded for is today, "kestro_today_course" becomes today's text
    // (also for an empty list). True when every row is in the store.
    static bool saveSourceList(const core::Value& reply, const std::string& selectedDay, core::Date now);
    // Stores the "sign_record_list" of a sign-record reply (saveRecords). With `todayStamp` and every
    // record in the store, "kestro_today_record" becomes today's text.
    static bool saveRecordList(const core::Value& reply, bool todayStamp, core::Date now);
    // Stores downloaded sign records, keeping the records stored already; into a stored one go the
    // signs the server holds and it lacks (LessonStore::takeServerSigns), and when any did,
    // kSignsFromServerNotification tells their days. True when every record is in the store.
    static bool saveRecords(const core::Value& records);

    // Downloads the lessons of a day ("RollCall_SourceListDay") and stores an accepted list
    // (saveSourceList, for the day then selected) before `done` sees the reply.
    static void downloadLessons(const std::string& day, const std::string& selectedDay, std::function<void(const Reply&)> done);
    // Downloads the user's sign records of a day ("RollCall_SourceSignList") and stores an accepted
    // list (saveRecordList, stamping today's when `todayStamp`) before `done` sees the reply. Also what
    // follows a sign the server refused: the refusal may mean it holds that sign already (taken from a
    // request whose reply never came back), and the day's records say so.
    static void downloadRecords(const std::string& day, bool todayStamp, std::function<void(const Reply&)> done);

    enum class Sign { In, Out };

    // A sign of the lesson record `key` on `day` about to be sent, noted (on the disk) before its
    // request goes out; the handler of its answer holds it. It counts as out until answered(), or
    // until the handler is dropped unanswered (the run ended). A sign-out that carries the sign-in
    // kept on the phone for its upload (`carriesSignIn`) says so in its note: records that show the
    // sign-out with a sign-in settle that sign-in too (it waits for no upload any more).
    class SentSign {
    public:
        SentSign(std::string day, std::string key, Sign sign, bool carriesSignIn = false);
        ~SentSign();
        SentSign(const SentSign&) = delete;
        SentSign& operator=(const SentSign&) = delete;
        // The request ended, on the main loop: `heard` when the server answered it (accepted or
        // refused), not when it failed on the way; `settled` when the server accepted the sign and the
        // phone stored it (the note goes), else the note waits for the day's records. Unheard, the day
        // is looked at once the request can no longer land.
        void answered(bool settled, bool heard);

    private:
        // The bookkeeping of answered(); whether the sign is this run's.
        bool end(bool settled, bool heard);

        std::string m_day, m_key;
        Sign m_sign;
        // The launch that sent it.
        std::uint64_t m_generation;
        double m_sentAt;
        bool m_out = true;
    };
    static std::shared_ptr<SentSign> signSent(
        const std::string& day, const std::string& key, Sign sign, bool carriesSignIn = false);
    // Whether the signed-in account has noted a sign-out of the record `key` on `day` that carried
    // its sign-in kept for the upload, and whose answer never came: the server may hold that sign-in.
    static bool signOutCarriesSignIn(const std::string& day, const std::string& key);
    // Whether the signed-in account has a sign noted on the day.
    static bool hasUnheardSigns(const std::string& day);
    // Downloads the records of each day the signed-in account has a sign noted on (at a start).
    static void settleUnheardSigns();

    // Today's order at `now`: the lessons whose sign-out has closed (now strictly after their
    // "after_class_over_time" minute) go last with "isCourseTimeOut" 1; the others keep the list
    // order with "isCourseTimeOut" 0, and an "absent_num" other than 0 becomes 0 in the row and in
    // the store. Nothing for an empty list.
    static std::optional<core::Value> sequenceCourseList(const core::Value& rows, core::Date now);

    // The first row whose "pk_kestro_syllabus_user" is the key; nothing when none is.
    static core::Value* getCourseBeSignedOK(core::Value& rows, const std::string& key);

private:
    // Stores rows of `table`, keeping rows stored already; true when every row is in the store. For
    // sign records, the days of the stored ones that took signs from the server are added to `signsTaken`.
    static bool storeRows(const core::Value& rows, const char* table, const char* keyColumn, core::Value* signsTaken = nullptr);
};

} // namespace kestro
