#pragma once
// The catalogue of the server's functions, shared by the client that sends them and the sandbox that
// answers them: for each, its name ("Comm"), whether it carries the session token ("userKey"), its
// own "Param" keys in order with how each argument is carried, and whether it only reads or, for a
// change, how its lost answer is settled. The client
// builds every envelope from these rows; the sandbox reads a request's parameters only through the row
// of its function.

#include <string_view>
#include <vector>

namespace protocol {

enum class ServerHost { CampusWeb, RollCall };

enum class ParamKind {
    Text,        // the argument unchanged
    Integer,     // the argument's integer value (C atoi rules, clamped to 32 bits) as a JSON number
    Password,    // encrypted with the server's public key, then base64 twice
    FileData,    // picture bytes: base64 in 64-character CR LF lines, then base64 once more
    AlwaysEmpty, // "" whatever is passed (coordinates the server no longer takes)
};

struct ParamKey {
    std::string_view name;
    ParamKind kind { ParamKind::Text };
};

// How the app settles a change whose answer was lost: the request went out, then the connection died
// or a gateway answered 5xx, so the platform may hold the change or not. Told as a failure, it invites
// a second tap, which makes a second record; each changing function says what tells instead.
enum class LostAnswer {
    // The function only reads what the platform holds: nothing to settle, and a request of it may
    // reach the server twice (the transport may send it again when its connection closes before
    // the answer).
    OnlyReads,
    // The platform refuses the same request a second time, with one of `repeatRefusals`: after a
    // lost answer the person is told it is not known and that a retry is safe, and the retry's
    // refusal of a repeat is told as the change made.
    RefusedAsRepeat,
    // The same request again leaves what the platform holds as the first left it: a retry is safe.
    RepeatChangesNothing,
    // `lookWith`, a read, shows whether the platform holds this request (a new record beside those
    // it held before it was sent, a mark turned, a session ended).
    Look,
    // No read shows it, and a second request makes a second record: the person is told it is not
    // known and where to look, and the same request is not sent again.
    NothingTells,
    // Each request makes a new thing that nothing else refers to (a code, a session, a stored picture,
    // a counted view): a second is what a retry asks for, and the failure is told as it came.
    NewEachTime,
};

struct Settle {
    LostAnswer lostAnswer { LostAnswer::OnlyReads };
    std::string_view lookWith {};
    std::vector<std::string_view> repeatRefusals {};
    // A Look whose read may show another record where this request's would stand (only the school's
    // newest headline is read), so that it can read and still not tell: what follows once the request
    // can no longer land and the look still cannot tell (NothingTells: not known, where to confirm,
    // not sent again). OnlyReads for a look that always tells.
    LostAnswer cannotTell { LostAnswer::OnlyReads };
    // A Look whose request, sent again while an earlier one may still land, makes nothing twice (a
    // logout: whichever comes second finds the session over): a look that finds nothing tells the
    // failure as it came, and a retry goes out at once.
    bool repeatHarmless { false };
};

struct ServerFunction {
    std::string_view comm;
    bool userKey { true };
    std::vector<ParamKey> keys;
    // What its lost answer leaves (every function: those that only read say so). Any function that
    // does not only read reaches the server once per call.
    Settle settle {};
    // The row of a second form of the function (the developer console's blocking sign-in, the
    // offline upload's sign-out); the sandbox reads every request through the first.
    bool alternate { false };

    // Whether the function only reads what the platform holds.
    bool onlyReads() const { return settle.lostAnswer == LostAnswer::OnlyReads; }
    // "RollCall_" functions go to the roll-call host, all others to the campus web host.
    ServerHost host() const;
    // The key of this name, or nullptr when the row has none.
    const ParamKey* key(std::string_view name) const;
};

// The platform's refusal ("info") of a request whose session token it does not know, or knows as
// expired or ended: the session is over there, whatever the request was.
inline constexpr std::string_view kSessionEndedInfo = "登录已失效，请重新登录";
// The platform's refusal of "Member_Login" with a password that is not the account's (a refusal for
// too many wrong tries says something else): sent again, it counts as a wrong try each time.
inline constexpr std::string_view kWrongPasswordInfo = "账号或密码错误";
// The platform's refusal of "Member_ChangePassWord" whose old password is not the account's.
inline constexpr std::string_view kOldPasswordWrongInfo = "原密码错误";

// Every server function once (91 rows), then the two second forms.
const std::vector<ServerFunction>& serverFunctions();
// The row of a function (its second form when asked); nullptr for an unknown name.
const ServerFunction* findServerFunction(std::string_view comm, bool alternate = false);

} // namespace protocol
