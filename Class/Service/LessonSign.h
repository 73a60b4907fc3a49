#pragma once
// Lesson sign-in and sign-out as records: the sign time, the lesson open at that time, how a sign is
// classed, what is sent, what is written to the local store, and the upload of the records made
// without a network. Screens ask and show; everything that must outlive a screen (the local sign
// record of an accepted or offline sign) is written here before the screen hears of it.
//
// Times of day are compared to the second, a lesson time "HH:mm" standing for the start of its
// minute, and every class is a half-open interval, so each second has exactly one class:
//   sent sign-in      on time before "after_class_time", late from it until "end_time"
//   stored sign-in    on time before "begin_time", late from it until "end_time"
//   sign-out          early before "before_class_over_time", normal from it until "after_class_over_time"
// A time outside them has no class: nothing is sent or written for it.

#include "Class/Service/Reply.h"

#include "Platform/Core/Clock.h"
#include "Platform/Core/Value.h"

#include <functional>
#include <optional>
#include <string>

namespace kestro {

class LessonSign {
public:
    LessonSign() = delete;

    struct SignTime {
        core::Date date;
        // False when the server did not give its time and the phone's clock stands in.
        bool fromServer = false;
        // "yyyy-MM-dd" and "HH:mm:ss" in the phone's zone.
        std::string day() const;
        std::string time() const;
    };

    // Asks the server's time ("System_DateTime") and hands it to `done` on the main loop; the
    // phone's clock when the server gives none. The loop keeps turning meanwhile.
    static void requestSignTime(std::function<void(const SignTime&)> done);
    static SignTime phoneTime();

    // Seconds of the day of "HH:mm" or "HH:mm:ss"; nothing for other texts.
    static std::optional<int> secondsOfDay(const std::string& text);

    // The user's lessons on the sign time's day whose sign-in (sign-out) window holds its time.
    static core::Value lessonsOpenForSignIn(const SignTime& at);
    static core::Value lessonsOpenForSignOut(const SignTime& at);

    // The sign-in to send for the lesson row at T ("HH:mm:ss"): "pk_kestro_syllabus_user",
    // "sign_in_type" 2, "u_begin_time" T, "late_time_length", "late_num", "ask_leave_num",
    // "in_longitude" and "in_latitude" "". Nothing when T lies outside the row's sign-in window
    // (from "before_class_time" to before "end_time") or the row lacks one of its times.
    static std::optional<core::Value> signInParameter(const core::Value& row, const std::string& time);
    // The local sign record of that sign-in (classed against "begin_time"), with the offline flag.
    static std::optional<core::Value> signInRecord(const core::Value& row, const core::Value& parameter, bool offline);
    // Writes a sign-in or sign-out record to the user's row in the store; true when the store took it.
    static bool storeRecord(const core::Value& record);

    // Sends the sign-in for `account` (as CPHttpManager sends a sign); when the server accepts, the
    // record (not flagged) is stored before `done` sees the reply. `stored` tells whether the store took it.
    static void sendSignIn(const core::Value& row, const core::Value& parameter, const std::string& account,
        std::function<void(const Reply&, const core::Value& record, bool stored)> done);

    // The sign-out record of the row at T with the rating and comment: "course_signed_out_status",
    // "leave_num", "leave_ago_time_length", "u_end_time", "sign_out_type", "pk_kestro_syllabus_user",
    // "course_signed_out_off_line", "reviewscore", "reviewcontent". Nothing when T lies at or after
    // the row's "after_class_over_time".
    static std::optional<core::Value> signOutRecord(const core::Value& row, const std::string& time, double score,
        const std::string& comment, bool offline);
    // The local form of a sign-out record: "leave_num" and, for an early one, "ok_num" 0.
    static core::Value storedSignOut(const core::Value& record);
    // Sends the sign-out for `account`; when the server accepts, the record is stored before `done`
    // sees the reply.
    static void sendSignOut(const core::Value& row, const core::Value& record, const std::string& account,
        std::function<void(const Reply&, bool stored)> done);

    // How an upload ended: the signs that still wait on the phone, and of them those whose answer was
    // lost on the way while the server's records could not be read either, so that it is not known
    // whether the server took them (the next upload sends them again, which is safe: the server
    // refuses a sign it holds, and that refusal is then read as uploaded).
    struct UploadEnd {
        int waiting = 0;
        int notKnown = 0;
    };
    // Uploads the offline records (rows of LessonStore::selectCourseOffLineSign) one request after
    // another, each sent once the one before has its reply, clearing each flag the server accepts.
    // A refused sign that the server's record shows it holds already (taken once by an upload whose
    // reply was lost, or carried by a sign-out) counts as uploaded, and so does one whose answer was
    // lost on the way (the connection closed, a gateway's 5xx) that the record shows taken. A
    // sign-in that a sign-out sent with a network carried, whose answer never came
    // (DayLessons::signOutCarriesSignIn), is looked for in the record first and sent only when the
    // server lacks it: it goes up once. `done` hears on the main loop how the upload ended; the upload goes on when its caller has gone.
    // The rows are `account`'s, and go up under its session only: once it is signed out, what is
    // left is not sent and stays waiting on the phone for that account.
    static void uploadOffline(const core::Value& rows, const std::string& account, std::function<void(UploadEnd)> done);
};

} // namespace kestro
