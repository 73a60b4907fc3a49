#pragma once
// The developer console's request wrappers: one row per wrapper, naming the server function it
// calls, which "Param" key each of its arguments feeds (in the wrapper's own argument order, so a
// wrapper whose order differs from the function's is put right by the key names), the values it adds
// itself, how the console shows the reply and which model it reads the state through.
//
//   const ConsoleWrapper* w = findConsoleWrapper("requestUserChangePassWord:newPsw:smsCode:");
//   // w->comm == "Member_ChangePassWord", w->keys == {"oldpassword", "password", "sms_code"},
//   // w->rule == DisplayRule::RefusalToast
//
// HttpRequestViewController::runWrapper() sends a row with its values and shows the outcome.

#include <string>
#include <string_view>
#include <vector>

namespace kestro {

// How the console shows a wrapper's reply. Every rule but None toasts "数据异常！" when the request
// fails; the overlay rules put the loading overlay up before sending and take it down first on
// every completion.
enum class DisplayRule {
    InfoToast,           // the reply's "info" text, whatever its state
    RefusalToast,        // the reply's "info" text when its state is -1; nothing otherwise
    OverlayRefusalToast, // overlay, then as RefusalToast
    OverlayInfoToast,    // overlay, then as InfoToast
    Silent,              // nothing for any reply
    Login,               // an accepted student login is archived as the session record; "info" toasted
    Logout,              // accepted: the messaging logoff, then the login screen; refused: "info" toasted
    Blocking,            // sent on the calling thread; nothing is shown, also on failure
    NoBody,              // sends nothing and shows nothing
};

// The model a wrapper reads the reply's state through.
enum class ReplyModelKind {
    Base,
    UserInfo,
    PersonTotalSignInfo,
    LessonSignDetailInfoList,
    AllSourceInfoList,
    SourceSignDetailInfoList,
    ClassSignCountInfoList,
};

// A value the wrapper adds itself, under a "Param" key.
enum class AddedValue {
    Empty,         // ""
    DeviceId,      // this device's identifier
    BundleVersion, // the build number
    IconData,      // the bytes of the app's resource "Icon-80.png"
};

struct ConsoleWrapper {
    struct Added {
        std::string_view key;
        AddedValue value;
    };

    // The wrapper's name with one colon per argument, e.g. "requestUserContacts:pageSize:".
    std::string_view selector;
    // The server function; empty for the wrapper without a body.
    std::string_view comm;
    // The "Param" key each argument of the wrapper is sent under, in the wrapper's argument order.
    std::vector<std::string_view> keys;
    DisplayRule rule = DisplayRule::RefusalToast;
    ReplyModelKind model = ReplyModelKind::Base;
    std::vector<Added> added = {};

    // How many arguments the wrapper takes.
    size_t arity() const { return keys.size(); }
};

// Every wrapper, in the order of the server functions' families.
const std::vector<ConsoleWrapper>& consoleWrappers();
// The row of a selector; nullptr when there is none.
const ConsoleWrapper* findConsoleWrapper(std::string_view selector);

// The page number of the score-item wrapper as decimal text (no leading zeros, a minus kept).
std::string pageNumberText(long pageNum);

} // namespace kestro
