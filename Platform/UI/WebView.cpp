/*
 * Loads a page from an HTTP address, the cache or a string, and shows its title and text as plain
 * paragraphs, with no scripts run. A load takes a new generation number, and its queued callbacks
 * drop out once that number is stale, so a later load or a stop silences them. Page content passes
 * through showPage, which reduces the HTML to title, visible lines and literal alert messages, and
 * the drawing code and the script queries read those stored results. Delegate calls come from the
 * run loop or the HTTP callbacks, apart from the permission question and a cancellation, which
 * happen inside the caller's own call.
 */
#include "Platform/UI/WebView.h"

#include "Platform/Core/Log.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Gfx/Painter.h"
#include "Platform/UI/AttributedString.h"

#include <algorithm>
#include <cctype>

namespace ui {

namespace {

// Passed to the HTTP client as the request's byte limit: 20 * 1024 * 1024 is 20,971,520 bytes.
constexpr size_t kMaxPageBytes = 20 * 1024 * 1024;
// Doubles as the address of string pages without a base URL and as a request that start answers
// with an empty page, without using the network.
constexpr const char* kBlankPage = "about:blank";

// One handler serves all web views. The function-local static is built on first use, so it does
// not depend on the initialisation order of other globals.
WebView::AlertHandler& alertHandler()
{
    static WebView::AlertHandler handler;
    return handler;
}

// Works byte by byte and keeps the length, so an offset found in the lowered copy is also valid in
// the original. The parsers below rely on this to search without case yet cut from the original
// text.
std::string lower(const std::string& s)
{
    std::string out = s;
    for (auto& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The cast to unsigned char matters because tolower is undefined for negative values, which
    // bytes above 0x7F can be where char is signed.
    return out;
}

// Writes one code point as one to four bytes, six payload bits per continuation byte. For example
// 0xE9 takes the second branch: 0xC0 | 3 is 0xC3 and 0x80 | 0x29 is 0xA9. Values from 0x110000 up
// append nothing.
void appendUtf8(std::string& out, unsigned long cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x110000) {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes in one pass and never rescans its output, so "&amp;lt;" becomes "&lt;" and not "<". An
// ampersand that starts no known entity is copied and the text after it is read as usual.
std::string decodeEntities(const std::string& s)
{
    static const std::map<std::string, std::string> named = {
        { "amp", "&" }, { "lt", "<" }, { "gt", ">" }, { "quot", "\"" }, { "apos", "'" }, { "nbsp", " " },
    };
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') {
            out += s[i];
            continue;
        }
        size_t semi = s.find(';', i);
        // A semicolon more than 10 characters away is taken as unrelated punctuation, which limits
        // an entity name to 9 characters.
        if (semi == std::string::npos || semi - i > 10) {
            out += s[i];
            continue;
        }
        std::string name = s.substr(i + 1, semi - i - 1);
        if (!name.empty() && name[0] == '#') {
            unsigned long cp = 0;
            try {
                // "&#x41;" gives the name "#x41", parsed as hexadecimal 41, or 65, the letter A;
                // "&#65;" reaches the same value through the decimal branch. stoul throws when
                // there are no digits or the number is too large, and the ampersand then stays as
                // text.
                cp = (name.size() > 1 && (name[1] == 'x' || name[1] == 'X')) ? std::stoul(name.substr(2), nullptr, 16)
                                                                              : std::stoul(name.substr(1));
            } catch (...) {
                out += s[i];
                continue;
            }
            appendUtf8(out, cp);
            i = semi;
        } else if (auto it = named.find(name); it != named.end()) {
            out += it->second;
            i = semi;
        } else {
            out += s[i];
        }
    }
    return out;
}

// A run of blanks is only remembered, and written as one space when another character follows.
// Leading and trailing blanks therefore vanish: "  a \n b " becomes "a b".
std::string collapseSpaces(const std::string& s)
{
    std::string out;
    bool space = false;
    for (char c : s) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            space = true;
            continue;
        }
        if (space && !out.empty())
            out += ' ';
        space = false;
        out += c;
    }
    return out;
}

// Removes every element `tag` with its content (case-insensitive).
std::string removeElements(const std::string& html, const std::string& tag)
{
    // The tag argument must be lower case, since it is compared with this lowered copy.
    std::string low = lower(html);
    std::string out;
    size_t pos = 0;
    while (true) {
        size_t open = low.find("<" + tag, pos);
        if (open == std::string::npos) {
            out += html.substr(pos);
            break;
        }
        // A letter or digit right after the match means a longer tag name, such as "<header" when
        // removing "head". The text through the "<" is then kept and the search resumes one
        // character on.
        char after = open + tag.size() + 1 < low.size() ? low[open + tag.size() + 1] : '>';
        if (std::isalnum(static_cast<unsigned char>(after))) {
            out += html.substr(pos, open + 1 - pos);
            pos = open + 1;
            continue;
        }
        out += html.substr(pos, open - pos);
        // With no closing tag, everything from the opening tag to the end of the page is dropped.
        size_t close = low.find("</" + tag, open);
        if (close == std::string::npos)
            break;
        size_t end = low.find('>', close);
        pos = end == std::string::npos ? low.size() : end + 1;
    }
    return out;
}

} // namespace

// URL cache ----------------------------------------------------------------------------------------

URLCache& URLCache::shared()
{
    static URLCache cache;
    return cache;
}

void URLCache::removeAllCachedResponses()
{
    m_entries.clear();
    m_used = 0;
}

// The smaller of the two capacities is the effective limit. Shrinking it below the bytes in use
// empties the whole cache, as there is no eviction of single entries.
void URLCache::setMemoryCapacity(size_t bytes)
{
    m_memoryCapacity = bytes;
    if (m_used > std::min(m_memoryCapacity, m_diskCapacity))
        removeAllCachedResponses();
}

void URLCache::setDiskCapacity(size_t bytes)
{
    m_diskCapacity = bytes;
    if (m_used > std::min(m_memoryCapacity, m_diskCapacity))
        removeAllCachedResponses();
}

std::optional<net::Response> URLCache::cachedResponse(const std::string& url) const
{
    auto it = m_entries.find(url);
    if (it == m_entries.end())
        return std::nullopt;
    return it->second;
}

// Takes the old entry for this address out of the count first, so a replacement is measured
// without it. With a limit of 100, 60 in use and an old body of 30, a new body of 70 just fits: 30
// + 70 = 100. A response that does not fit is not stored, and the old entry is gone by then. Only
// body bytes are counted.
void URLCache::storeCachedResponse(const std::string& url, const net::Response& response)
{
    if (auto it = m_entries.find(url); it != m_entries.end()) {
        m_used -= it->second.body.size();
        m_entries.erase(it);
    }
    size_t limit = std::min(m_memoryCapacity, m_diskCapacity);
    if (response.body.size() + m_used > limit)
        return;
    m_entries[url] = response;
    m_used += response.body.size();
}

// Parsing ------------------------------------------------------------------------------------------

std::string WebView::titleOf(const std::string& html)
{
    std::string low = lower(html);
    size_t open = low.find("<title");
    if (open == std::string::npos)
        return {};
    size_t start = low.find('>', open);
    if (start == std::string::npos)
        return {};
    size_t end = low.find("</title", start);
    if (end == std::string::npos)
        return {};
    return collapseSpaces(decodeEntities(html.substr(start + 1, end - start - 1)));
}

// Returns what lies between the opening html tag and the last closing one. Without an opening tag
// the input comes back whole, and without a usable closing tag the result runs to the end.
std::string WebView::documentInnerHTML(const std::string& html)
{
    std::string low = lower(html);
    size_t open = low.find("<html");
    if (open == std::string::npos)
        return html;
    size_t start = low.find('>', open);
    size_t end = low.rfind("</html");
    if (start == std::string::npos)
        return html;
    if (end == std::string::npos || end < start)
        end = html.size();
    return html.substr(start + 1, end - start - 1);
}

// Turns block tags into line breaks, then tidies the lines: "<p>A</p><p>B</p>" first gives
// "\nA\n\nB\n" and ends as "A\nB". Other tags disappear without leaving a space.
std::string WebView::visibleTextOf(const std::string& html)
{
    std::string s = html;
    // Comments first, then the elements whose content is not shown.
    for (size_t a; (a = s.find("<!--")) != std::string::npos;) {
        size_t b = s.find("-->", a);
        s.erase(a, b == std::string::npos ? std::string::npos : b + 3 - a);
    }
    for (const char* tag : { "script", "style", "head", "title" })
        s = removeElements(s, tag);
    std::string out;
    std::string low = lower(s);
    for (size_t i = 0; i < s.size();) {
        if (s[i] != '<') {
            out += s[i++];
            continue;
        }
        size_t end = s.find('>', i);
        // A tag that is never closed ends the text here.
        if (end == std::string::npos)
            break;
        std::string tag = low.substr(i + 1, end - i - 1);
        std::string name;
        for (char c : tag) {
            if (std::isalnum(static_cast<unsigned char>(c)) || c == '/')
                name += c;
            else
                break;
        }
        static const char* breaks[] = { "br", "/p", "p", "/div", "div", "/li", "/tr", "/h1", "/h2", "/h3", "/h4", "/h5", "/h6", "/table", "hr" };
        for (const char* b : breaks)
            if (name == b) {
                out += '\n';
                break;
            }
        i = end + 1;
    }
    // Entities are decoded after the tags are gone, so an escaped "&lt;b&gt;" shows as literal
    // text and is not taken for markup.
    out = decodeEntities(out);
    // One line per block, spaces collapsed, no empty lines.
    std::string result;
    size_t start = 0;
    // The bound includes out.size() because a final line break puts start exactly there; substr
    // accepts that position and yields an empty line, which is skipped.
    while (start <= out.size()) {
        size_t nl = out.find('\n', start);
        std::string line = collapseSpaces(out.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        if (!line.empty())
            result += (result.empty() ? "" : "\n") + line;
        if (nl == std::string::npos)
            break;
        start = nl + 1;
    }
    return result;
}

// Scans inline scripts for alert calls whose argument begins with a string literal, without
// running anything. A call inside a branch or a function that would not run is therefore reported
// too.
std::vector<std::string> WebView::alertsOf(const std::string& html)
{
    std::vector<std::string> alerts;
    std::string low = lower(html);
    size_t pos = 0;
    while (true) {
        size_t open = low.find("<script", pos);
        if (open == std::string::npos)
            break;
        size_t tagEnd = low.find('>', open);
        if (tagEnd == std::string::npos)
            break;
        size_t close = low.find("</script", tagEnd);
        if (close == std::string::npos)
            close = low.size();
        pos = close;
        // Scripts loaded from elsewhere are never fetched.
        if (low.substr(open, tagEnd - open).find("src") != std::string::npos)
            continue;
        std::string code = html.substr(tagEnd + 1, close - tagEnd - 1);
        for (size_t at = 0; (at = code.find("alert", at)) != std::string::npos; at += 5) {
            if (at > 0) {
                char before = code[at - 1];
                // Rejects longer identifiers that merely end in "alert", such as "myalert".
                if (std::isalnum(static_cast<unsigned char>(before)) || before == '_' || before == '$')
                    continue;
                // A method of another object is not the global alert, so "x.alert" is skipped
                // while "window.alert" passes; "window." is 7 characters long.
                if (before == '.' && !(at >= 7 && code.compare(at - 7, 7, "window.") == 0))
                    continue;
            }
            size_t i = at + 5;
            while (i < code.size() && std::isspace(static_cast<unsigned char>(code[i])))
                ++i;
            if (i >= code.size() || code[i] != '(')
                continue;
            ++i;
            while (i < code.size() && std::isspace(static_cast<unsigned char>(code[i])))
                ++i;
            if (i >= code.size() || (code[i] != '\'' && code[i] != '"' && code[i] != '`'))
                continue;
            char quote = code[i++];
            std::string message;
            bool closed = false;
            for (; i < code.size(); ++i) {
                char c = code[i];
                if (c == '\\' && i + 1 < code.size()) {
                    char n = code[++i];
                    // Knows the escapes for line break and tab; any other escaped character stands
                    // for itself, so an escaped quote does not end the message.
                    message += n == 'n' ? '\n' : n == 't' ? '\t' : n;
                    continue;
                }
                if (c == quote) {
                    closed = true;
                    break;
                }
                message += c;
            }
            if (closed)
                alerts.push_back(message);
        }
    }
    return alerts;
}

// Loading ------------------------------------------------------------------------------------------

WebView::WebView(Rect frame)
    : View(frame)
{
    setBackgroundColor(Color::white());
    setClipsToBounds(true);
}

WebView::~WebView() = default;

void WebView::setAlertHandler(AlertHandler handler)
{
    alertHandler() = std::move(handler);
}

void WebView::loadRequest(const URLRequest& request)
{
    start(request, WebViewNavigationType::Other);
}

// Does nothing before the first accepted request or after loadHTMLString, which clears the stored
// request.
void WebView::reload()
{
    if (m_request)
        start(*m_request, WebViewNavigationType::Reload);
}

void WebView::stopLoading()
{
    if (!m_loading)
        return;
    // Makes the callbacks still pending for this load stale, so none of them reports after the
    // cancellation below.
    ++m_generation;
    fail({ net::kCancelled, "The load was cancelled.", 0 });
}

void WebView::fail(net::HttpError error)
{
    // Cleared before the delegate is told, so a new load begun from that callback keeps its own
    // loading state.
    m_loading = false;
    // Holds the view through the callback, in which the delegate may release its last other
    // reference.
    auto keep = shared_from_this();
    if (auto d = delegate())
        d->webViewDidFailLoadWithError(*this, error);
}

// Replaces all page state before any alert handler runs, so a handler that queries the view sees
// the new page.
void WebView::showPage(const std::string& html, const std::string& url)
{
    m_html = html;
    m_url = url;
    m_title = titleOf(html);
    m_text = visibleTextOf(html);
    m_alerts = alertsOf(html);
    setNeedsDisplay();
    for (auto& message : m_alerts) {
        if (auto& handler = alertHandler())
            handler(*this, message);
    }
}

void WebView::loadHTMLString(const std::string& html, const std::string& baseURL)
{
    ++m_generation;
    m_request.reset();
    m_loading = true;
    int generation = m_generation;
    std::weak_ptr<View> weak = weak_from_this();
    // Posted, so the delegate hears of the start after this function has returned. The weak
    // pointer lets the view be destroyed while the task waits.
    core::RunLoop::main().post([weak, generation, html, baseURL] {
        auto self = std::static_pointer_cast<WebView>(weak.lock());
        if (!self || self->m_generation != generation)
            return;
        if (auto d = self->delegate())
            d->webViewDidStartLoad(*self);
        // The delegate may have stopped this load or begun another in the start callback.
        if (self->m_generation != generation)
            return;
        self->showPage(html, baseURL.empty() ? kBlankPage : baseURL);
        self->m_loading = false;
        if (auto d = self->delegate())
            d->webViewDidFinishLoad(*self);
    });
}

// A refusal from the delegate returns before anything changes, so a load already in progress
// carries on. Otherwise the outcome is split: the posted task announces the start and settles
// blank, unsupported and cached pages, while the network callbacks settle the rest.
void WebView::start(const URLRequest& request, WebViewNavigationType type)
{
    if (auto d = delegate(); d && !d->webViewShouldStartLoadWithRequest(*this, request, type))
        return;
    // A new load replaces the one in progress without a failure report for it.
    int generation = ++m_generation;
    m_request = request;
    m_loading = true;
    std::weak_ptr<View> weak = weak_from_this();
    // Yields the view only while it exists and this load is still the current one. It is asked
    // again after calls into outside code, which can change either.
    auto alive = [weak, generation]() -> std::shared_ptr<WebView> {
        auto self = std::static_pointer_cast<WebView>(weak.lock());
        return self && self->m_generation == generation ? self : nullptr;
    };

    const std::string url = request.url;
    std::optional<net::Response> cached;
    bool cacheOnly = request.cachePolicy == URLRequestCachePolicy::ReturnCacheDataDontLoad;
    if (request.cachePolicy == URLRequestCachePolicy::ReturnCacheDataElseLoad || cacheOnly)
        cached = URLCache::shared().cachedResponse(url);

    // The task carries its own copy of the cached response, so clearing the cache before it runs
    // does not matter.
    core::RunLoop::main().post([alive, url, cached, cacheOnly] {
        auto self = alive();
        if (!self)
            return;
        if (auto d = self->delegate())
            d->webViewDidStartLoad(*self);
        if (!alive())
            return;
        if (url == kBlankPage) {
            self->showPage("", kBlankPage);
            self->m_loading = false;
            if (auto d = self->delegate())
                d->webViewDidFinishLoad(*self);
            return;
        }
        if (!net::HttpClient::isHttpURL(url)) {
            core::log::warning("web", "refused to load an address that is not http or https");
            self->fail({ net::kUnsupportedURL, "unsupported URL", 0 });
            return;
        }
        if (cached || cacheOnly) {
            if (!cached) {
                self->fail({ net::kCannotConnect, "no cached page", 0 });
                return;
            }
            self->showPage(cached->body, cached->finalUrl.empty() ? url : cached->finalUrl);
            self->m_loading = false;
            if (auto d = self->delegate())
                d->webViewDidFinishLoad(*self);
        }
    });
    // Mirrors the cases the posted task finishes itself; letting one through would settle the same
    // load twice.
    if (url == kBlankPage || !net::HttpClient::isHttpURL(url) || cached || cacheOnly)
        return;

    net::Request r;
    r.method = "GET";
    r.url = url;
    // A zero or negative interval falls back to 60.
    r.timeout = request.timeoutInterval > 0 ? request.timeoutInterval : 60;
    r.maxBytes = kMaxPageBytes;
    bool ignoreCaches = request.cachePolicy == URLRequestCachePolicy::ReloadIgnoringLocalAndRemoteCacheData
        || request.cachePolicy == URLRequestCachePolicy::ReloadIgnoringLocalCacheData;
    if (request.cachePolicy == URLRequestCachePolicy::ReloadIgnoringLocalAndRemoteCacheData) {
        r.headers.push_back({ "Cache-Control", "no-cache" });
        r.headers.push_back({ "Pragma", "no-cache" });
    }
    net::HttpClient::shared().send(r, [alive, url, ignoreCaches](const net::Response& response) {
        auto self = alive();
        if (!self)
            return;
        // Only a 2xx status is shown as a page. A 404 becomes a failure with 404 as both code and
        // status, and its body is neither shown nor cached.
        if (response.status < 200 || response.status >= 300) {
            self->fail({ response.status, "HTTP status " + std::to_string(response.status), response.status });
            return;
        }
        // Stored under the requested address, not the one reached after redirects, because later
        // lookups use the requested one.
        if (!ignoreCaches)
            URLCache::shared().storeCachedResponse(url, response);
        self->showPage(response.body, response.finalUrl.empty() ? url : response.finalUrl);
        // An alert handler run by showPage may have started another load, and the loading flag
        // would then belong to that one.
        if (!alive())
            return;
        self->m_loading = false;
        if (auto d = self->delegate())
            d->webViewDidFinishLoad(*self);
    }, [alive](const net::HttpError& error) {
        if (auto self = alive())
            self->fail(error);
    });
}

// Answers a few fixed expressions by exact comparison after trimming blanks and trailing
// semicolons, so " document.title; " matches. Anything else yields an empty string.
std::string WebView::stringByEvaluatingJavaScriptFromString(const std::string& script) const
{
    std::string s = script;
    while (!s.empty() && (std::isspace(static_cast<unsigned char>(s.back())) || s.back() == ';'))
        s.pop_back();
    size_t first = s.find_first_not_of(" \t\r\n");
    s = first == std::string::npos ? std::string {} : s.substr(first);
    if (s == "document.title")
        return m_title;
    if (s == "location.href" || s == "window.location.href" || s == "document.location.href")
        return m_url;
    if (s == "document.documentElement.innerHTML")
        return documentInnerHTML(m_html);
    return {};
}

// Drawing ------------------------------------------------------------------------------------------

std::string WebView::textContent() const
{
    std::string firstLine = m_text.substr(0, m_text.find('\n'));
    if (m_title.empty())
        return firstLine;
    return firstLine.empty() ? m_title : m_title + " | " + firstLine;
}

// Lays the page out from the top with a margin of 8 on the left and right. With a title, the first
// paragraph starts at 8 + 30 = 38 below the top edge. Drawing stops at the first paragraph that
// would start past the bottom; one that merely runs over it is cut by the clipping set in the
// constructor.
void WebView::draw(gfx::Painter& painter, const Rect& b) const
{
    double y = b.y() + 8;
    if (!m_title.empty()) {
        painter.drawText(m_title, { b.x() + 8, y, b.width() - 16, 24 }, Font::boldSystem(17), Color::black());
        y += 30;
    }
    // Each paragraph wraps at the page's width and the next one starts below its last line.
    size_t start = 0;
    while (start < m_text.size() && y < b.maxY()) {
        size_t nl = m_text.find('\n', start);
        gfx::TextBox box;
        box.text = gfx::AttributedString(m_text.substr(start, nl == std::string::npos ? std::string::npos : nl - start),
                                         gfx::TextAttributes::of(Font::system(15), Color::rgb(51, 51, 51)));
        box.width = b.width() - 16;
        Size drawn = painter.drawText(box, { b.x() + 8, y });
        // The drawn height sets the step, with a floor of 20: a height of 18 advances by 22, and
        // 36 by 38.
        y += std::max(drawn.height, 20.0) + 2;
        if (nl == std::string::npos)
            break;
        start = nl + 1;
    }
}

} // namespace ui
