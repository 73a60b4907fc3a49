#pragma once
// Process-wide named notifications. Observers are held weakly: a destroyed observer is never called.
// Delivery is synchronous on the posting thread, in the order observers were added.

#include "Platform/Core/Value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace core {

struct Notification {
    std::string name;
    const void* object { nullptr };
    Value userInfo;
};

class NotificationCenter {
public:
    using Callback = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    // Calls `callback` for every post of `name` (any name when empty) whose object is `object`
    // (any object when null), for as long as `observer` lives or until removeObserver(observer).
    void addObserver(const std::shared_ptr<void>& observer, std::string name, Callback callback,
                         const void* object = nullptr);
    // Convenience for members: the observer is `owner`, the callback gets `owner` back only while alive.
    template<typename T>
    void observe(const std::shared_ptr<T>& owner, std::string name,
                     std::function<void(T&, const Notification&)> fn, const void* object = nullptr)
    {
        std::weak_ptr<T> weak = owner;
        addObserver(owner, std::move(name), [weak, fn = std::move(fn)](const Notification& n) {
            if (auto self = weak.lock())
                fn(*self, n);
        }, object);
    }

    void post(const std::string& name, const void* object = nullptr, Value userInfo = nullptr);
    // Removes every observation of `observer` (optionally only of `name`).
    void removeObserver(const void* observer, const std::string& name = "");
    void reset();

private:
    struct Entry {
        uint64_t token;
        std::weak_ptr<void> observer;
        const void* observerKey;
        std::string name;
        const void* object;
        std::shared_ptr<Callback> callback;
    };
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
    uint64_t m_next { 1 };
};

} // namespace core
