#pragma once
// The catalogue of the server's functions, shared by the client that sends them and the sandbox that
// answers them: for each, its name ("Comm"), whether it carries the session token ("userKey"), its
// own "Param" keys in order with how each argument is carried, and whether it only reads. The client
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

struct ServerFunction {
    std::string_view comm;
    bool userKey { true };
    std::vector<ParamKey> keys;
    // Whether the function only reads what the platform holds: a request of it may reach the server
    // twice (the transport may send it again when its connection closes before the answer). Any
    // other request reaches it once per call, a lost answer being a failure.
    bool onlyReads { false };
    // The row of a second form of the function (the developer console's blocking sign-in, the
    // offline upload's sign-out); the sandbox reads every request through the first.
    bool alternate { false };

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

// Every server function once (91 rows), then the two second forms.
const std::vector<ServerFunction>& serverFunctions();
// The row of a function (its second form when asked); nullptr for an unknown name.
const ServerFunction* findServerFunction(std::string_view comm, bool alternate = false);

} // namespace protocol
