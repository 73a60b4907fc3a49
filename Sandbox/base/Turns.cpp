/*
 * Limits concurrent work in two ways: Turns queues callers by ticket number on a condition
 * variable, while Places counts holders per key and refuses without waiting. Both hand out a
 * movable guard whose pointer to its owner is null once refused or moved from. The guard's
 * destructor gives its share back through that pointer, so the owner must outlive its guards.
 */
#include "Sandbox/base/Turns.h"

#include <utility>

namespace sandbox {

Turns::Turns(size_t atOnce, size_t line)
    : m_atOnce(atOnce ? atOnce : 1)
    , m_line(line)
{
}

Turns::Turn::Turn(Turn&& other) noexcept
    : m_turns(std::exchange(other.m_turns, nullptr))
{
}

Turns::Turn& Turns::Turn::operator=(Turn&& other) noexcept
{
    if (this != &other) {
        if (m_turns)
            m_turns->giveBack();
        m_turns = std::exchange(other.m_turns, nullptr);
    }
    return *this;
}

Turns::Turn::~Turn()
{
    if (m_turns)
        m_turns->giveBack();
}

Turns::Turn Turns::take()
{
    std::unique_lock lock(m_mutex);
    // Refuses only when the line and the turns are both full: with two turns and a line of 0, the
    // third caller at once is refused.
    if (m_nextTicket - m_serving >= m_line && m_taken >= m_atOnce)
        return Turn();
    uint64_t ticket = m_nextTicket++;
    m_freed.wait(lock, [&] { return ticket == m_serving && m_taken < m_atOnce; });
    ++m_serving;
    ++m_taken;
    // The next in line may find a turn free as well.
    m_freed.notify_all();
    return Turn(this);
}

size_t Turns::taken() const
{
    std::lock_guard lock(m_mutex);
    return m_taken;
}

size_t Turns::waiting() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<size_t>(m_nextTicket - m_serving);
}

void Turns::giveBack()
{
    std::lock_guard lock(m_mutex);
    --m_taken;
    // Wakes every waiter, since a single wake-up could reach one whose ticket is not next, which
    // would just sleep again.
    m_freed.notify_all();
}

Places::Places(size_t perKey)
    : m_perKey(perKey)
{
}

Places::Place::Place(Places* places, std::string key)
    : m_places(places)
    , m_key(std::move(key))
{
}

Places::Place::Place(Place&& other) noexcept
    : m_places(std::exchange(other.m_places, nullptr))
    , m_key(std::move(other.m_key))
{
}

Places::Place& Places::Place::operator=(Place&& other) noexcept
{
    if (this != &other) {
        if (m_places)
            m_places->giveBack(m_key);
        m_places = std::exchange(other.m_places, nullptr);
        m_key = std::move(other.m_key);
    }
    return *this;
}

Places::Place::~Place()
{
    if (m_places)
        m_places->giveBack(m_key);
}

Places::Place Places::take(const std::string& key)
{
    std::lock_guard lock(m_mutex);
    auto it = m_taken.find(key);
    // A key without an entry holds nothing, so it is refused only when the limit is 0.
    if (it != m_taken.end() ? it->second >= m_perKey : m_perKey == 0)
        return Place();
    if (it == m_taken.end())
        m_taken.emplace(key, 1);
    else
        ++it->second;
    return Place(this, key);
}

void Places::giveBack(const std::string& key)
{
    std::lock_guard lock(m_mutex);
    // Dropping the entry at zero keeps the map to keys in use.
    if (auto it = m_taken.find(key); it != m_taken.end() && --it->second == 0)
        m_taken.erase(it);
}

} // namespace sandbox
