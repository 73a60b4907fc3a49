#pragma once
// The developer console's tests: one per button, numbered group, underscore, index ("3_44"). Group 0
// exercises the local lesson store; groups 1 to 5 hand fixed values to one request wrapper, or only
// say that a function is retired or unsupported, or do nothing.
//
// A value is a literal text, or one of the developer fixture's roles (test data of the server the
// console talks to, read at run time from the file the configuration names), or read at the tap: the
// session record's user number or this device's identifier.

#include <string>
#include <string_view>
#include <vector>

namespace kestro {

struct ConsoleValue {
    enum class Source {
        Literal,         // `text` as it stands
        Fixture,         // the fixture's value of the role `text`
        SessionUserCode, // "user_code" of the session record
        DeviceId,        // this device's identifier
    };
    Source source = Source::Literal;
    std::string_view text;
};

struct ConsoleTestCase {
    enum class Kind {
        Store,   // a local store test (group 0)
        Wrapper, // calls `selector` with `values`
        Toast,   // only shows `toast`
        Nothing, // does nothing
    };
    std::string_view number; // "3_44"
    std::string_view title;  // the button's title
    Kind kind = Kind::Nothing;
    std::string_view selector = {};
    std::vector<ConsoleValue> values = {};
    std::string_view toast = {};

    // Whether any value comes from the developer fixture.
    bool needsFixture() const;
};

// The toasts of the tests that send nothing.
inline constexpr const char* kRetiredToast = "接口已废 ^_^ ";
inline constexpr const char* kUnsupportedToast = "暂不支持 ^_^ ";
inline constexpr const char* kComputedLocallyToast = "手机端本地计算 ^_^ ";
inline constexpr const char* kNotDoneToast = "暂时不做 ^_^ ";

// Groups 1 to 5 in button order (the first column), then group 0 (the second column).
const std::vector<ConsoleTestCase>& consoleTestCases();
const ConsoleTestCase* findConsoleTestCase(std::string_view number);

// The roles a fixture file may give, each with a text value.
const std::vector<std::string_view>& consoleFixtureRoles();

} // namespace kestro
