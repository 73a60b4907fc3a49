#pragma once
// A web service on loopback that takes every request and answers none of them until the test lets
// them go: what a phone sees of a face service or a web site whose machine hangs behind a live port.
// release() answers each request held so far with 503; a later request is held again. The service
// lets everything go when it ends.

#include "LoopbackServer.h"

#include <condition_variable>
#include <mutex>
#include <string>

namespace kestro::testing {

class HeldService {
public:
    HeldService()
    {
        auto hold = [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock lock(m_mutex);
            ++m_asked;
            ++m_held;
            unsigned long long releases = m_releases;
            m_changed.notify_all();
            m_changed.wait(lock, [&] { return m_releases != releases || m_ending; });
            --m_held;
            res.status = 503;
        };
        m_http.server.Get(".*", hold);
        m_http.server.Post(".*", hold);
        m_http.start();
    }
    ~HeldService()
    {
        std::lock_guard lock(m_mutex);
        m_ending = true;
        m_changed.notify_all();
    }
    HeldService(const HeldService&) = delete;
    HeldService& operator=(const HeldService&) = delete;

    // The address of `path` on this service ("/face", "/campus").
    std::string url(const std::string& path) const { return m_http.url(path); }
    // Requests waiting now, and every request taken.
    int held() const
    {
        std::lock_guard lock(m_mutex);
        return m_held;
    }
    int asked() const
    {
        std::lock_guard lock(m_mutex);
        return m_asked;
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        ++m_releases;
        m_changed.notify_all();
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_held = 0;
    int m_asked = 0;
    unsigned long long m_releases = 0;
    bool m_ending = false;
    // Declared last, so it ends first: it stops (its held requests let go) while what they wait on lives.
    LoopbackServer m_http;
};

} // namespace kestro::testing
