/*
 * Builds a multipart form from the stored parameters, credentials and a JPEG, posts it, and turns
 * the outcome into delegate calls. Settings are copied under the mutex at the start of a send, so
 * later changes affect only later requests. The delegate is looked up afresh for each report and
 * called with the mutex released, so it may call back into this client.
 */
#include "Platform/Services/FaceRequest.h"

#include "Platform/Core/Log.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Net/HttpClient.h"

#include <random>

namespace face {

namespace {

// A boundary that cannot occur in a JPEG by chance often enough to matter; checked anyway.
std::string boundaryFor(const std::string& body)
{
    static std::mt19937_64 rng { std::random_device {}() };
    for (;;) {
        std::string b = "kestro-face-" + std::to_string(rng());
        if (body.find(b) == std::string::npos)
            return b;
    }
}

// Appends one form part: boundary line, headers, an empty line, then the data. An empty type
// leaves out the Content-Type header, as for the plain text fields. Names and values go in as
// given, without escaping.
void addPart(std::string& body, const std::string& boundary, const std::string& disposition, const std::string& type,
    const std::string& data)
{
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; " + disposition + "\r\n";
    if (!type.empty())
        body += "Content-Type: " + type + "\r\n";
    body += "\r\n" + data + "\r\n";
}

} // namespace

FaceRequest& FaceRequest::shared()
{
    static FaceRequest client;
    return client;
}

void FaceRequest::configure(std::string serviceURL, std::string appKey)
{
    std::lock_guard lock(m_mutex);
    m_url = std::move(serviceURL);
    m_key = std::move(appKey);
}

void FaceRequest::setAccessToken(std::string token)
{
    std::lock_guard lock(m_mutex);
    m_token = std::move(token);
}

std::string FaceRequest::serviceURL() const
{
    std::lock_guard lock(m_mutex);
    return m_url;
}

// Only a weak reference is kept, so the owner must keep the delegate alive; once it is gone,
// reports are dropped.
void FaceRequest::setDelegate(std::weak_ptr<FaceRequestDelegate> delegate)
{
    std::lock_guard lock(m_mutex);
    m_delegate = std::move(delegate);
}

std::shared_ptr<FaceRequestDelegate> FaceRequest::delegate() const
{
    std::lock_guard lock(m_mutex);
    return m_delegate.lock();
}

// Setting an existing key replaces its value in place: a=1, b=2, a=3 leaves a=3, b=2.
void FaceRequest::setParameter(const std::string& key, const std::string& value)
{
    std::lock_guard lock(m_mutex);
    for (auto& [k, v] : m_parameters)
        if (k == key) {
            v = value;
            return;
        }
    m_parameters.emplace_back(key, value);
}

std::vector<std::pair<std::string, std::string>> FaceRequest::parameters() const
{
    std::lock_guard lock(m_mutex);
    return m_parameters;
}

std::vector<FaceRequest::Sent> FaceRequest::sentRequests() const
{
    std::lock_guard lock(m_mutex);
    return m_sent;
}

// A request already under way is not cancelled. Its outcome goes to whichever delegate is set when
// it arrives, or nowhere if there is none.
void FaceRequest::reset()
{
    std::lock_guard lock(m_mutex);
    m_parameters.clear();
    m_sent.clear();
    m_delegate.reset();
    m_url.clear();
    m_key.clear();
    m_token.clear();
}

// The body, if there is one, is delivered whole before the completion. The local shared pointer
// keeps the delegate alive across both calls.
void FaceRequest::complete(const FaceError& error, const std::string& body, bool withData)
{
    auto d = delegate();
    if (!d)
        return;
    if (withData && !body.empty())
        d->onData(body);
    d->onCompleted(error);
}

void FaceRequest::sendRequest(const std::string& jpeg)
{
    std::vector<std::pair<std::string, std::string>> parameters;
    std::string url, key, token;
    {
        std::lock_guard lock(m_mutex);
        // Taking the parameters here uses them up even if the send is refused below. The clear()
        // is needed because a moved-from vector has no guaranteed content.
        parameters = std::move(m_parameters);
        m_parameters.clear();
        url = m_url;
        key = m_key;
        token = m_token;
        // Recorded before the checks, so refused sends are listed as well. The key and token are
        // not part of the record.
        m_sent.push_back({ parameters, jpeg.size() });
    }
    // Posting the failure means the delegate hears of it from the main loop, not from inside this
    // call.
    auto failLater = [this](int code, std::string description) {
        core::RunLoop::main().post([this, code, description] { complete({ code, description }, {}, false); });
    };
    // The address is checked first, so a send lacking both address and image reports 10101, not
    // 10102.
    if (url.empty() || !net::HttpClient::isHttpURL(url))
        return failLater(kErrorNotConfigured, "the face service has no address");
    if (jpeg.empty())
        return failLater(kErrorNoImage, "no image to send");

    std::string boundary = boundaryFor(jpeg);
    std::string body;
    for (const auto& [k, v] : parameters)
        addPart(body, boundary, "name=\"" + k + "\"", {}, v);
    if (!key.empty())
        addPart(body, boundary, "name=\"app_key\"", {}, key);
    if (!token.empty())
        addPart(body, boundary, "name=\"token\"", {}, token);
    addPart(body, boundary, "name=\"image\"; filename=\"face.jpg\"", "image/jpeg", jpeg);
    // The trailing two dashes mark the end of the form; without them the last part is not properly
    // closed.
    body += "--" + boundary + "--\r\n";

    net::Request request;
    request.method = "POST";
    request.url = url;
    request.body = std::move(body);
    // The header must name the same boundary that separates the parts, or the receiver cannot
    // split the body.
    request.headers.emplace_back("Content-Type", "multipart/form-data; boundary=" + boundary);
    request.maxBytes = 1 << 20;
    // Called directly on the sender's thread before the request goes out. The count is the image's
    // size, not that of the whole form.
    if (auto d = delegate())
        d->onEvent(kEventUploadStarted, core::Value { { "bytes", jpeg.size() } });
    net::HttpClient::shared().send(
        std::move(request),
        [this](const net::Response& response) {
            // Sent for any HTTP answer, including an error status; a transport failure skips it
            // and goes straight to completion.
            if (auto d = delegate())
                d->onEvent(kEventUploadEnded, core::Value { { "status", response.status } });
            // A 204 with no body gives only onCompleted with code 0, while a 404 gives code 404
            // and its body is not passed on.
            if (response.status >= 200 && response.status < 300)
                complete({ 0, "" }, response.body, true);
            else
                complete({ response.status, "the face service answered HTTP " + std::to_string(response.status) }, {}, false);
        },
        [this](const net::HttpError& error) {
            core::log::warning("face", "service request failed: " + std::to_string(error.code));
            complete({ error.code, error.description }, {}, false);
        });
}

} // namespace face
