#pragma once
// Keys of the user defaults shared between screens. Keys used by a single screen live with it.

namespace kestro {

// Session: the user number as typed at login, and the messaging account name ("user_singlekey").
// The password ("login_userpwd") is kept in the keychain; read it through LoginCredentials.
inline constexpr const char* kLoginUsernameKey = "login_username";
inline constexpr const char* kLoginUserpwdKey = "login_userpwd";
inline constexpr const char* kLoginEmidKey = "login_emid";
// The bundle's short version at the last launch, and the first-use flag ("0" after an update).
inline constexpr const char* kAppVersionKey = "appVersion";
inline constexpr const char* kFirstKey = "first";
// Days ("yyyy-MM-dd") on which today's lessons and today's sign records were last downloaded.
inline constexpr const char* kTodayCourseKey = "kestro_today_course";
inline constexpr const char* kTodayRecordKey = "kestro_today_record";
// Signs sent whose answer the phone has not heard, by account and lesson day:
// {pk_user: {"yyyy-MM-dd": [pk_kestro_syllabus_user, ...]}} (DayLessons).
inline constexpr const char* kUnheardSignsKey = "kestro_unheard_signs";
// Changes whose answer was lost and whose fate is not known yet, by account ("" for a function sent
// without a session): {pk_user: [{"comm", "request" (a hash of the request), "before"}, ...]}
// (LostAnswerCheck).
inline constexpr const char* kUnsettledChangesKey = "kestro_unsettled_changes";
// The name the lesson database was kept under when it could not be read, until the user was told.
inline constexpr const char* kUnreadableLessonsKey = "kestro_unreadable_lessons";
// How many signs made offline the lesson database lost and had put back from the list kept beside
// it, until the user was told; and how many signs that list names as waiting for upload.
inline constexpr const char* kRecoveredSignsKey = "kestro_recovered_signs";
inline constexpr const char* kWaitingSignsKey = "kestro_waiting_signs";
// Face check: the switch, the enrolled face key of this device, the group id of the face service.
inline constexpr const char* kCheckFaceKey = "check_face";
inline constexpr const char* kCheckFaceIdKey = "check_face_id";
inline constexpr const char* kGidKey = "gid";
// Settings switches.
inline constexpr const char* kPushNotificationKey = "pushNotification";
inline constexpr const char* kPlayMsgSoundKey = "playMsgSound";
inline constexpr const char* kSetOpenHelperKey = "setOpenHelper";
// Prefix of the day's calendar event identifiers: "course_evrnts_info" + "_" + the user's "pk_user".
inline constexpr const char* kCourseEventsInfoKey = "course_evrnts_info";

} // namespace kestro
