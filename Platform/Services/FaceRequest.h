#pragma once
// Client of the face registration and verification web service: the caller sets key/value
// parameters ("sst", "appid", "auth_id", "gid"...), then sends a JPEG; the client posts them as one
// multipart form to the service and reports to its delegate on the main loop: the reply's bytes
// (onData, possibly in several chunks), then onCompleted with code 0, or onCompleted alone with the
// transport's error code (or the HTTP status) and a description.
//
// The service's address and key come from the app's configuration (configure()); the key travels as
// the form field "app_key" and is never logged. The signed-in user's token (setAccessToken) travels
// as "token": the service lets only that user replace or remove their enrolled faces. Parameters are used by one request: each send starts
// the next request from none, so a registration's "property" never leaks into a later verification.

#include "Platform/Core/Value.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace face {

// Events reported through onEvent.
inline constexpr int kEventUploadStarted = 1;
inline constexpr int kEventUploadEnded = 2;

// The client's own error codes (transport errors keep the HTTP client's negative codes).
inline constexpr int kErrorNotConfigured = 10101;
inline constexpr int kErrorNoImage = 10102;

struct FaceError {
    int code = 0;
    std::string description;
};

class FaceRequestDelegate {
public:
    virtual ~FaceRequestDelegate() = default;
    virtual void onEvent(int event, const core::Value& bundle) { (void)event, (void)bundle; }
    virtual void onData(const std::string& chunk) = 0;
    virtual void onCompleted(const FaceError& error) = 0;
};

class FaceRequest {
public:
    // The one client of the process.
    static FaceRequest& shared();

    void configure(std::string serviceURL, std::string appKey);
    std::string serviceURL() const;

    // The platform session of the user the requests are for; empty: none is sent.
    void setAccessToken(std::string token);

    void setDelegate(std::weak_ptr<FaceRequestDelegate> delegate);
    std::shared_ptr<FaceRequestDelegate> delegate() const;

    void setParameter(const std::string& key, const std::string& value);
    // The parameters set for the next request, in the order they were first set.
    std::vector<std::pair<std::string, std::string>> parameters() const;

    // Sends the parameters and the JPEG; the replies go to the delegate that is set when the reply
    // comes. An empty image or a client without an address fails at once (on the main loop).
    void sendRequest(const std::string& jpeg);

    // Requests sent since the last reset (tests read what went out).
    struct Sent {
        std::vector<std::pair<std::string, std::string>> parameters;
        size_t imageBytes = 0;
    };
    std::vector<Sent> sentRequests() const;
    void reset();

private:
    FaceRequest() = default;
    void complete(const FaceError& error, const std::string& body, bool withData);

    mutable std::mutex m_mutex;
    std::string m_url;
    std::string m_key;
    std::string m_token;
    std::weak_ptr<FaceRequestDelegate> m_delegate;
    std::vector<std::pair<std::string, std::string>> m_parameters;
    std::vector<Sent> m_sent;
};

} // namespace face
