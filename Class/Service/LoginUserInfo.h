#pragma once
// The session record: the whole login reply, cached under "login_userinfo" until logout. It holds
// the session token ("token") that requests send as "userKey", and "pk_user", "user_code",
// "user_name", "user_pic", "sex", "user_role", "user_auth", "user_singlekey", "initUser", "new_join",
// "client_id", "group_easid", "face_id". Read from the file at each use, so a change is seen at once.

#include "Class/Service/CachedRecord.h"

#include <string>

namespace kestro {

inline constexpr char kLoginUserInfoKey[] = "login_userinfo";
// Set (1) in the record kept after the account signed in on another phone, once the platform has
// ended that record's session at the phone's word: a start does not resume a session that is over,
// and the platform is not asked to end it again.
inline constexpr char kSessionEndedKey[] = "kestro_session_ended";
// Set (1) in the record the moment the account's login on another phone puts this phone out, before
// anything else is done about it: no later start resumes that record, or signs in with the stored
// password by itself, whether or not its session could be ended on the platform.
inline constexpr char kPutOutKey[] = "kestro_put_out";
// How many times the phone has asked the platform to end the session of the record left so (counted
// before each ask): a session the platform never confirmed ended is asked again at a later start or
// sign-in, up to a bound.
inline constexpr char kSessionEndAsksKey[] = "kestro_session_end_asks";

// The sessions the phone left open on the platform that no session record holds (one a sign-in
// refused on the phone opened, the session of a record a sign-in replaced or a logout emptied), whose
// end the platform has not confirmed: {"sessions": [{"token", "user_code", "asks"}, ...]}, the oldest
// first, each one's "asks" counted before each ask as kSessionEndAsksKey counts the record's. A session
// goes once the platform has ended it or it was asked often enough. Kept across logouts.
inline constexpr char kSessionsLeftKey[] = "kestro_sessions_left";

class SessionsLeft : public CachedRecord<kSessionsLeftKey> { };

class LoginUserInfo : public CachedRecord<kLoginUserInfoKey> {
public:
    // The session token; "" without a record or token.
    static std::string token() { return text("token"); }
};

} // namespace kestro
