#pragma once
// Operations on web views: the page's title, address and markup, emptying a web view, and the
// alert hook: a page's JavaScript alert never shows a box; the app hears it as the notification
// "WEBVIEWALERT" with {"msg": the alert's text}.

#include "Class/Service/Notifications.h"
#include "Platform/UI/WebView.h"

#include <optional>
#include <string>

namespace kestro {

std::string ew_title(const ui::WebView& webView);
std::optional<std::string> ew_url(const ui::WebView& webView);
std::string ew_html(const ui::WebView& webView);
// Loads an empty page, stops, drops the delegate, leaves the superview and empties the URL cache.
void ew_clean(ui::WebView& webView);

// Makes every web view report page alerts as kWebViewAlertNotification (once per launch).
void installWebViewAlertHook();

} // namespace kestro
