#pragma once
// Names of the notifications the app posts, shared by the services, the screens and the app delegate
// (defined here so that no screen needs the app delegate's or tab root's header for a name).

namespace kestro {

// Posted by the sign-in (and at launch with stored credentials) with {"emuserid", "empwd"}.
inline constexpr const char* kLoginSuccessNotification = "login_success";
// Posted with the userInfo false when an automatic login of the messaging service fails.
inline constexpr const char* kLoginStateChangeNotification = "loginStateChange";
// Posted when the theme changes; screens recolour their bars.
inline constexpr const char* kThemeDidChangeNotification = "ThemeDidChangeNotification";
// Posted by a web page's alert, with the alert's text.
inline constexpr const char* kWebViewAlertNotification = "WEBVIEWALERT";
// Open / close the assistant chat from anywhere.
inline constexpr const char* kOpenCpHelperNotification = "openCpHelper";
inline constexpr const char* kCloseCpHelperNotification = "closeCpHelper";

} // namespace kestro
