#pragma once
// The observers of a sign flow: each belongs to an owner (a screen) and hears the flow's changes of
// state while its owner lives. A flow outlives the screen that shows it; stand-ins are the screens
// that tell its news instead once that screen has gone: a change that no living observer hears goes to
// the first stand-in whose owner lives, in the order they were added.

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
    // A stand-in of `owner`; one it had already is replaced in its place.
    void addStandIn(const std::shared_ptr<void>& owner, Observer fn)
    {
        for (auto& s : m_standIns)
            if (s.first.lock() == owner) {
                s.second = std::move(fn);
                return;
            }
        m_standIns.emplace_back(owner, std::move(fn));
    }
    // Lets go of the observers and stand-ins of `owner` (and of owners that have gone).
    void remove(const void* owner)
    {
        auto mine = [owner](const auto& o) {
            auto alive = o.first.lock();
            return !alive || alive.get() == owner;
        };
        std::erase_if(m_list, mine);
        std::erase_if(m_standIns, mine);
    }

    // Tells every observer whose owner lives, or, when there is none, the first stand-in whose owner
    // lives. An observer may add others or drop its owner while it hears; those whose owner has gone
    // are let go afterwards.
    void notify(const Flow& flow)
    {
        bool heard = false;
        auto observers = m_list;
        for (const auto& [owner, fn] : observers)
            if (owner.lock() && fn) {
                heard = true;
                fn(flow);
            }
        if (!heard) {
            auto standIns = m_standIns;
            for (const auto& [owner, fn] : standIns)
                if (owner.lock() && fn) {
                    fn(flow);
                    break;
                }
        }
        std::erase_if(m_list, [](const auto& o) { return o.first.expired(); });
        std::erase_if(m_standIns, [](const auto& o) { return o.first.expired(); });
    }

private:
    std::vector<std::pair<std::weak_ptr<void>, Observer>> m_list;
    std::vector<std::pair<std::weak_ptr<void>, Observer>> m_standIns;
};

} // namespace kestro
