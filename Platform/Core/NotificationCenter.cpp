/*
 * Matches posts against a list of weakly held observers. A post works in two passes: under the
 * mutex it collects the tokens and callbacks that fit, then it looks each token up again just
 * before its call. Callbacks run with the mutex released, so they may add, remove or post
 * themselves; an observer added meanwhile waits for the next post.
 */
#include "Platform/Core/NotificationCenter.h"

#include <algorithm>

namespace core {

NotificationCenter& NotificationCenter::defaultCenter()
{
    static auto* center = new NotificationCenter();
    return *center;
}

void NotificationCenter::addObserver(const std::shared_ptr<void>& observer, std::string name, Callback callback,
                                     const void* object)
{
    std::lock_guard lock(m_mutex);
    uint64_t token = m_next++;
    // The raw pointer is the key removeObserver() compares. The callback is shared so that a
    // running post still holds it after its entry is erased.
    m_entries.push_back(Entry { token, observer, observer.get(), std::move(name), object,
                                std::make_shared<Callback>(std::move(callback)) });
}

void NotificationCenter::post(const std::string& name, const void* object, Value userInfo)
{
    Notification n { name, object, std::move(userInfo) };
    std::vector<std::pair<uint64_t, std::shared_ptr<Callback>>> targets;
    {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_entries, [](const Entry& e) { return e.observer.expired(); });
        for (const auto& e : m_entries) {
            if (!e.name.empty() && e.name != name)
                continue;
            if (e.object && e.object != object)
                continue;
            targets.emplace_back(e.token, e.callback);
        }
    }
    for (auto& [token, cb] : targets) {
        // An earlier observer may have removed this one, or its owner may be gone now.
        bool live = false;
        // Keeps the observer alive until its callback returns, even if its last owner lets go
        // meanwhile.
        std::shared_ptr<void> keep;
        {
            std::lock_guard lock(m_mutex);
            for (const auto& e : m_entries) {
                if (e.token == token) {
                    keep = e.observer.lock();
                    live = keep != nullptr;
                    break;
                }
            }
        }
        if (live && *cb)
            (*cb)(n);
    }
}

void NotificationCenter::removeObserver(const void* observer, const std::string& name)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_entries, [&](const Entry& e) {
        return e.observerKey == observer && (name.empty() || e.name == name);
    });
}

void NotificationCenter::reset()
{
    std::lock_guard lock(m_mutex);
    m_entries.clear();
}

} // namespace core
