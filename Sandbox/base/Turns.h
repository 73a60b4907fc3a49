#pragma once
// A number of turns that may be taken at once, and a line of bounded length for them: whoever finds
// every turn taken waits in line (first come, first served), or, when the line is full too, is told
// so at once. For work that each takes a core and memory of its own (decoding a picture): however
// many ask at once, only so many run, and only so many wait.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace sandbox {

class Turns {
public:
    Turns(size_t atOnce, size_t line);
    Turns(const Turns&) = delete;
    Turns& operator=(const Turns&) = delete;

    // A turn, given back when it goes; empty when it was refused (the line was full).
    class Turn {
    public:
        Turn() = default;
        Turn(Turn&& other) noexcept;
        Turn& operator=(Turn&& other) noexcept;
        ~Turn();
        explicit operator bool() const { return m_turns != nullptr; }

    private:
        friend class Turns;
        explicit Turn(Turns* turns)
            : m_turns(turns)
        {
        }
        Turns* m_turns = nullptr;
    };

    // A turn at once when one is free and nobody waits; else a place in line, waiting for a turn;
    // else (the line is full) none, at once.
    Turn take();

    size_t atOnce() const { return m_atOnce; }
    // Turns taken, and those waiting in line, now.
    size_t taken() const;
    size_t waiting() const;

private:
    void giveBack();

    const size_t m_atOnce, m_line;
    mutable std::mutex m_mutex;
    std::condition_variable m_freed;
    size_t m_taken = 0;
    // Tickets of the line: the next one handed out, and the next one to be served.
    uint64_t m_nextTicket = 0, m_serving = 0;
};

// A few places for each of many keys (an account), held at once: whoever finds every place of its key
// taken is told so at once, and nobody waits. A key holding none costs nothing.
class Places {
public:
    explicit Places(size_t perKey);
    Places(const Places&) = delete;
    Places& operator=(const Places&) = delete;

    // A place, given back when it goes; empty when its key held every place.
    class Place {
    public:
        Place() = default;
        Place(Place&& other) noexcept;
        Place& operator=(Place&& other) noexcept;
        ~Place();
        explicit operator bool() const { return m_places != nullptr; }

    private:
        friend class Places;
        Place(Places* places, std::string key);
        Places* m_places = nullptr;
        std::string m_key;
    };

    Place take(const std::string& key);
    size_t perKey() const { return m_perKey; }

private:
    void giveBack(const std::string& key);

    const size_t m_perKey;
    std::mutex m_mutex;
    std::unordered_map<std::string, size_t> m_taken;
};

} // namespace sandbox
