#pragma once
// What the next launch needs to sign in again: the user number ("login_username") and messaging
// account name ("login_emid") in the user defaults, and the password ("login_userpwd") in the keychain,
// never in the defaults file. Everything that reads, writes or removes the password goes through here.
//
// A keychain that a run cannot change (shut to this user, or read-only) does not change what the run
// does: a password it did not keep is held in memory for the run (the silent logins need it), and
// one it could not forget at a logout is forgotten for the run. What the next start does is told by
// the files: a logout leaves its emptied session record, which no start resumes, and a sign-in whose
// password the keychain did not keep leaves the mark Documents/login_userpwd_stale beside its
// session record: the password the keychain still holds is an earlier one, which no start pairs
// with that record nor tries.

#include <optional>
#include <string>

namespace kestro {

// The name of the stale-password mark in Documents (see above).
inline constexpr char kStalePasswordMarkKey[] = "login_userpwd_stale";

class LoginCredentials {
public:
    static std::optional<std::string> userName();
    static void setUserName(const std::string& userName);

    // The password of this run's sign-in, else the stored one unless it is marked stale, else
    // nothing. A password an older build left in the user defaults is moved into the keychain on
    // first read.
    static std::optional<std::string> password();
    // False when the keychain cannot keep it (nothing is written elsewhere then): the password is
    // held for this run, the one the keychain holds is marked stale, it is said on standard error
    // with the keychain's file and why, and the person is to be told (tellNotKeptOnce). True clears
    // the mark.
    static bool setPassword(const std::string& password);
    // True when no later start finds the password: removed from the keychain, or none there (the
    // stale mark goes too). It is forgotten for this run in any case.
    static bool removePassword();
    // Marks the stored password stale before a sign-in stores its session record, so that a start
    // after a kill between the two never pairs the record with the earlier password; the sign-in's
    // setPassword clears the mark once the keychain keeps the new one.
    static void markPasswordStale();
    // While a password change is out either password may be the account's: the stored one is kept for
    // this run alone (marked stale, held in memory), so that a start after a kill meanwhile opens the
    // login screen rather than send a password the change may have made wrong. False when there was
    // nothing to hold (no password, or one a later start would not send anyway).
    static bool holdPasswordWhileChanging();
    // The change held for was not made: the stored password stands for later starts again.
    static void passwordStandsAgain();
    // The stored password is never sent again: the platform refused it, or it may no longer be the
    // account's (a change whose answer was lost and whose outcome could not be learnt). It is marked
    // stale beside the session record and removed from the keychain when the keychain lets it (the
    // mark goes with it then), so the next start opens the login screen. With `refused` set, only
    // while that is still the password this phone would send: a sign-in since stored another.
    static void forgetPassword(const std::optional<std::string>& refused = std::nullopt);

    static std::optional<std::string> messagingAccount();
    static void setMessagingAccount(const std::string& account);

    // After the server and the messaging service accepted a logout: forgets the password, the
    // messaging account name and the two download day stamps and empties both session records; the
    // user number stays. False when the phone keeps the sign-in all the same (the password and the
    // session record both stay): only when canForget() said no.
    static bool clearAtLogout();
    // Whether a logout can be kept on this phone: the keychain can let go of the password, or the
    // session record can be emptied (the start resumes no emptied record). Asked before the server
    // is told, since a logout the next start would undo is no logout.
    static bool canForget();

    // What a start resumes: a user number and a password stored and not marked stale, and a session
    // record that can be read, was not emptied by a logout and is not the one a login on another
    // phone put the phone out of (none at all is resumed, as before there were any). A password a logout could not remove, or one marked stale, is removed here
    // when the keychain now lets it.
    static bool storedSignIn();

    // True once a run, after a password the keychain did not keep: the caller tells the person that
    // this phone could not keep the sign-in ("CP_SIGNIN_NOT_KEPT").
    static bool tellNotKeptOnce();
};

} // namespace kestro
