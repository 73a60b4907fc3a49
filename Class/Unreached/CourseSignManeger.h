#pragma once
// A lesson sign-in without a screen of its own: the server's time, the lessons of the local store that
// are open for sign-in at that time, downloads of a day's lessons and sign records into the store, and
// the sign-in of one chosen lesson: range for its classroom beacon, send the sign-in when one is seen,
// then write it into the user's sign record. A delegate shows the loading indication and the outcome.
//
// The caller gives the sign-in time and the lesson (a row of LessonStore::selectCourseWillSignIn, with
// "sign_in_type" and "late_time_length" added); no device, face or network check is made here.
//
//   auto manager = CourseSignManeger::sharedInstance();
//   manager->setDelegate(screen);
//   manager->getCourseWillBeSignIn();          // the server time arrives later
//   if (auto lessons = manager->getCourseRecordInfoFromDB())
//       manager->courseSignIn("08:07", lessons->front());
//
// Every sign-in that was started ends with endLoadingView() followed by one showToastView(): the
// success message once the record is written, otherwise why it did not go through (no beacon listed,
// none seen, scanning impossible, the server refusing or failing, the record not written).

#include "Class/Service/CiBeacons.h"

#include "Platform/Core/Clock.h"
#include "Platform/Core/Value.h"

#include <memory>
#include <optional>
#include <string>

namespace kestro {

class CourseSignManegerDelegate {
public:
    virtual ~CourseSignManegerDelegate() = default;
    // A sign-in has started.
    virtual void startLoadingView() = 0;
    // The sign-in has ended (recorded, or given up).
    virtual void endLoadingView() = 0;
    // What to tell the user.
    virtual void showToastView(const std::string& text) = 0;
};

class CourseSignManeger : public CiBeaconsDelegate, public std::enable_shared_from_this<CourseSignManeger> {
public:
    // The manager of this app home (a new phone or test starts with a fresh one).
    static std::shared_ptr<CourseSignManeger> sharedInstance();

    // Sets signType to 0 and asks for the server time; always nothing.
    std::optional<core::Value> getCourseWillBeSignIn();
    // "System_DateTime": nowTime becomes the server's time, or the phone's clock when it refuses; a
    // failed request changes nothing.
    void requestDateTime();
    // The user's lessons of the server time's day open for sign-in at its time of day; nothing when
    // there is none or no time has arrived yet.
    std::optional<core::Value> getCourseRecordInfoFromDB();
    // Downloads of a day ("yyyy-MM-dd") into the store.
    void requestUserDaySourceListInfo(const std::string& day);
    // Skipped while "kestro_today_record" holds nowDayStr.
    void requestUserSourceSignListInfo(const std::string& day, const std::string& syllabusPK);
    // Insert the reply's "sourcelist" / "sign_record_list"; rows already stored stay as they are.
    // Return how many rows were stored.
    int saveSourceList2DB(const core::Value& reply);
    int saveRecordList2DB(const core::Value& reply);

    // Starts a sign-in of the lesson at the time of day ("HH:mm" or "HH:mm:ss").
    void courseSignIn(const std::string& signInTime, const core::Value& courseInfo);
    void beaconsScanning();
    void ciBeaconsScanTo() override;
    void ciBeaconsNotToScan() override;
    void ciBeaconsErrorScan() override;
    void requestUserSignInSourceInfo(const std::string& pk, const std::string& signType, const std::string& uBeginTime,
        const std::string& lateTimeLength, const std::string& lateNum, const std::string& askLeaveNum,
        const std::string& longitude, const std::string& latitude);
    // Writes the accepted sign-in into the user's record: status 1 (on time) at or before the lesson's
    // "begin_time", status 2 with the late minutes after it. False when the time or the lesson's begin
    // cannot be read, or the store did not take the change.
    bool updateDBAfterSignInOK();

    // The values updateDBAfterSignInOK writes for a sign-in of `lesson` at `time`; nothing when the
    // time or the lesson's "begin_time" does not read as "HH:mm" or "HH:mm:ss".
    static std::optional<core::Value> signInRecordValues(const core::Value& lesson, const std::string& time);

    // Helpers (calendar year, the device's zone).
    static bool isToday(core::Date date);
    static std::string date2Str(core::Date date, const std::string& format);
    static std::optional<core::Date> str2Date(const std::string& text, const std::string& format);
    // Whole minutes between two moments, as text.
    static std::string getDifferenceBetween(core::Date a, core::Date b);

    void setDelegate(std::weak_ptr<CourseSignManegerDelegate> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<CourseSignManegerDelegate> delegate() const { return m_delegate.lock(); }
    const std::optional<core::Date>& nowTime() const { return m_nowTime; }
    const std::string& nowDayStr() const { return m_nowDayStr; }
    const std::string& nowTimeStr() const { return m_nowTimeStr; }
    const std::string& signInTime() const { return m_signInTime; }
    const core::Value& signInCourseInfo() const { return m_signInCourseInfo; }
    const core::Value& canBeSignedInCourse() const { return m_canBeSignedInCourse; }
    const core::Value& canBeSignedOutCourse() const { return m_canBeSignedOutCourse; }
    int signType() const { return m_signType; }
    bool isSigningIn() const { return m_signing; }

private:
    CourseSignManeger() = default;
    // Ends the sign-in in progress with a message (once).
    void finish(const std::string& message);

    std::weak_ptr<CourseSignManegerDelegate> m_delegate;
    std::optional<core::Date> m_nowTime;
    std::string m_nowDayStr;
    std::string m_nowTimeStr;
    std::string m_signInTime;
    core::Value m_signInCourseInfo = core::Value::object();
    core::Value m_canBeSignedInCourse = core::Value::array();
    core::Value m_canBeSignedOutCourse = core::Value::array();
    int m_signType = 0;
    bool m_signing = false;
    // Counts sign-ins, so that the reply of an earlier one that was given up is not taken for a later one.
    unsigned m_attempt = 0;
};

} // namespace kestro
