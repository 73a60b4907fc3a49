#pragma once
// The observers of a sign flow: each belongs to an owner (a screen) and hears the flow's changes of
// state while its owner lives.

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace kestro {

template <class Flow>
class FlowObservers {
public:
    using Observer = std::function<void(const Flow&)>;

    void add(const std::shared_ptr<void>& owner, Observer fn) { m_list.emplace_back(owner, std::move(fn)); }
    // Lets go of the observers of `owner` (and of owners that have gone).
    void remove(const void* owner)
    {
        std::erase_if(m_list, [owner](const auto& o) {
            auto alive = o.first.lock();
            return !alive || alive.get() == owner;
        });
    }

    // Tells every observer whose owner lives. An observer may add others or drop its owner while it
    // hears; those whose owner has gone are let go afterwards.
    void notify(const Flow& flow)
    {
        auto observers = m_list;
        for (const auto& [owner, fn] : observers)
            if (owner.lock() && fn)
                fn(flow);
        std::erase_if(m_list, [](const auto& o) { return o.first.expired(); });
    }

private:
    std::vector<std::pair<std::weak_ptr<void>, Observer>> m_list;
};

} // namespace kestro
