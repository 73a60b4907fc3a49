/*
 * Holds the simulated radio's state and passes it to peripheral and central managers. Tests change
 * it through setters or a JSON description, which is parsed in full before any of it is applied.
 * Each new manager registers with the radio under the radio's mutex and draws a first state, from
 * a queue of scripted states if one is waiting. First states and later changes reach managers as
 * tasks on the main loop, which update the manager and then its delegate. The radio keeps only
 * weak references, so registering does not keep a manager alive.
 */
#include "Platform/Device/Bluetooth.h"

#include "Platform/Core/Files.h"
#include "Platform/Core/RunLoop.h"

#include <algorithm>
#include <set>

namespace device {

namespace {

struct StateName {
    BluetoothState state;
    const char* name;
};
// Serves both directions of the text conversion. The list of states in parseDescription's error
// text is written out separately and has to be kept in step with it.
constexpr StateName kStateNames[] = {
    { BluetoothState::Unknown, "unknown" },
    { BluetoothState::Resetting, "resetting" },
    { BluetoothState::Unsupported, "unsupported" },
    { BluetoothState::Unauthorized, "unauthorized" },
    { BluetoothState::PoweredOff, "off" },
    { BluetoothState::PoweredOn, "on" },
};

template <class Manager>
void prune(std::vector<std::weak_ptr<Manager>>& managers)
{
    std::erase_if(managers, [](const std::weak_ptr<Manager>& m) { return m.expired(); });
}

} // namespace

const char* toString(BluetoothState state)
{
    for (const auto& n : kStateNames)
        if (n.state == state)
            return n.name;
    return "unknown";
}

// Matching is exact and case-sensitive. "poweredOn" and "poweredOff" are accepted as input only:
// toString gives "on" and "off" for them.
std::optional<BluetoothState> bluetoothStateFromString(const std::string& text)
{
    if (text == "poweredOn")
        return BluetoothState::PoweredOn;
    if (text == "poweredOff")
        return BluetoothState::PoweredOff;
    for (const auto& n : kStateNames)
        if (text == n.name)
            return n.state;
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------------
// BluetoothRadio

BluetoothRadio& BluetoothRadio::current()
{
    static BluetoothRadio radio;
    return radio;
}

// The caller must hold m_mutex. Settings are dropped lazily, on the first access after the app
// home's identity changes, so methods call this before they touch m_settings. The manager lists
// are left as they are.
void BluetoothRadio::checkHomeLocked() const
{
    uint64_t home = core::AppHome::identity();
    if (m_home == home)
        return;
    m_home = home;
    m_settings = Settings {};
}

// Live managers are not told: they keep the last state reported to them.
void BluetoothRadio::reset()
{
    std::lock_guard lock(m_mutex);
    m_settings = Settings {};
    m_home = core::AppHome::identity();
}

namespace {
struct BluetoothDescription {
    std::optional<BluetoothState> state;
    // Absent leaves the scripted queue alone, while an empty list clears it.
    std::optional<std::vector<BluetoothState>> next;
};

// Accepts a bare state (text or boolean) or an object with "state" and "next", both optional, so
// {} is valid and changes nothing. The first error ends the parse, and error is written only on
// failure.
std::optional<BluetoothDescription> parseDescription(const core::Value& d, std::string* error)
{
    auto fail = [&](const std::string& message) -> std::optional<BluetoothDescription> {
        if (error)
            *error = message;
        return std::nullopt;
    };
    // True reads as PoweredOn and false as PoweredOff; other non-text values give nothing.
    auto parse = [](const core::Value& v) -> std::optional<BluetoothState> {
        if (v.is_boolean())
            return v.get<bool>() ? BluetoothState::PoweredOn : BluetoothState::PoweredOff;
        if (!v.is_string())
            return std::nullopt;
        return bluetoothStateFromString(v.get<std::string>());
    };
    constexpr const char* kStates = " (on, off, unauthorized, unsupported, resetting, unknown)";
    std::optional<BluetoothState> state;
    std::optional<std::vector<BluetoothState>> next;
    if (d.is_string() || d.is_boolean()) {
        state = parse(d);
        if (!state)
            return fail("unknown Bluetooth state \"" + core::textOf(d) + "\"" + kStates);
    } else if (d.is_object()) {
        static const std::set<std::string> known { "state", "next" };
        for (auto it = d.begin(); it != d.end(); ++it)
            if (!known.contains(it.key()))
                return fail("unknown Bluetooth key \"" + it.key() + "\"");
        if (auto* v = core::member(d, "state")) {
            state = parse(*v);
            if (!state)
                return fail("unknown Bluetooth state \"" + core::textOf(*v) + "\"" + kStates);
        }
        if (auto* v = core::member(d, "next")) {
            if (!v->is_array())
                return fail("\"next\" must be a list of Bluetooth states");
            next.emplace();
            for (const auto& e : *v) {
                auto s = parse(e);
                if (!s)
                    return fail("unknown Bluetooth state \"" + core::textOf(e) + "\"" + kStates);
                next->push_back(*s);
            }
        }
    } else {
        return fail("the Bluetooth description must be a state text or an object");
    }
    return BluetoothDescription { state, next };
}
} // namespace

bool BluetoothRadio::check(const core::Value& description, std::string* error)
{
    return parseDescription(description, error).has_value();
}

// With {"state": "off", "next": ["on", "unauthorized"]}, the next two managers created start with
// on and unauthorized, and the third with off.
bool BluetoothRadio::apply(const core::Value& description, std::string* error)
{
    auto d = parseDescription(description, error);
    if (!d)
        return false;
    if (d->next)
        setNextStates(std::move(*d->next));
    if (d->state)
        setState(*d->state);
    return true;
}

BluetoothState BluetoothRadio::state() const
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    return m_settings.state;
}

void BluetoothRadio::setState(BluetoothState state)
{
    // Declared outside the locked block so that these strong references are released after the
    // mutex. If one turns out to be the last, the manager's destructor does not run under the
    // lock.
    std::vector<std::shared_ptr<PeripheralManager>> peripherals;
    std::vector<std::shared_ptr<CentralManager>> centrals;
    {
        std::lock_guard lock(m_mutex);
        checkHomeLocked();
        bool changed = m_settings.state != state;
        m_settings.state = state;
        // Setting the same state again sends no reports, even to a manager whose scripted first
        // state differs from the radio's.
        if (!changed)
            return;
        prune(m_peripherals);
        prune(m_centrals);
        for (auto& w : m_peripherals)
            if (auto p = w.lock())
                peripherals.push_back(p);
        for (auto& w : m_centrals)
            if (auto c = w.lock())
                centrals.push_back(c);
    }
    for (auto& p : peripherals)
        core::RunLoop::main().post([weak = std::weak_ptr(p), state] {
            if (auto m = weak.lock())
                m->report(state);
        });
    for (auto& c : centrals)
        core::RunLoop::main().post([weak = std::weak_ptr(c), state] {
            if (auto m = weak.lock())
                m->report(state);
        });
}

// Replaces whatever is still queued rather than adding to it.
void BluetoothRadio::setNextStates(std::vector<BluetoothState> states)
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    m_settings.next.assign(states.begin(), states.end());
}

std::vector<BluetoothState> BluetoothRadio::nextStates() const
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    return { m_settings.next.begin(), m_settings.next.end() };
}

int BluetoothRadio::managersCreated() const
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    return m_settings.created;
}

// The caller must hold m_mutex. A scripted state is used up by one manager and does not alter the
// radio's own state, so state() may differ from what that manager reports. The creation count
// rises either way.
BluetoothState BluetoothRadio::stateForNewManager()
{
    checkHomeLocked();
    ++m_settings.created;
    if (m_settings.next.empty())
        return m_settings.state;
    auto s = m_settings.next.front();
    m_settings.next.pop_front();
    return s;
}

// ---------------------------------------------------------------------------------------------------
// Managers

std::shared_ptr<PeripheralManager> PeripheralManager::create(std::weak_ptr<PeripheralManagerDelegate> delegate)
{
    auto manager = std::shared_ptr<PeripheralManager>(new PeripheralManager());
    manager->m_delegate = std::move(delegate);
    auto& radio = BluetoothRadio::current();
    BluetoothState first;
    {
        // Drawing the state and registering share one lock, so a concurrent setState falls either
        // before both, and is seen in the radio's state, or after both, and finds this manager in
        // the list.
        std::lock_guard lock(radio.m_mutex);
        first = radio.stateForNewManager();
        prune(radio.m_peripherals);
        radio.m_peripherals.push_back(manager);
    }
    core::RunLoop::main().post([weak = std::weak_ptr(manager), first] {
        if (auto m = weak.lock())
            m->report(first);
    });
    return manager;
}

void PeripheralManager::report(BluetoothState state)
{
    // Stored before the delegate is called, so a delegate that looks at the manager finds the new
    // state. The state is kept even when the delegate is gone.
    m_state = state;
    if (auto d = m_delegate.lock())
        d->peripheralManagerDidUpdateState(*this);
}

// Works as PeripheralManager::create does, and draws from the same scripted queue and creation
// count, so the order in which managers of both kinds are created decides who gets which state.
std::shared_ptr<CentralManager> CentralManager::create(std::weak_ptr<CentralManagerDelegate> delegate)
{
    auto manager = std::shared_ptr<CentralManager>(new CentralManager());
    manager->m_delegate = std::move(delegate);
    auto& radio = BluetoothRadio::current();
    BluetoothState first;
    {
        std::lock_guard lock(radio.m_mutex);
        first = radio.stateForNewManager();
        prune(radio.m_centrals);
        radio.m_centrals.push_back(manager);
    }
    core::RunLoop::main().post([weak = std::weak_ptr(manager), first] {
        if (auto m = weak.lock())
            m->report(first);
    });
    return manager;
}

void CentralManager::report(BluetoothState state)
{
    m_state = state;
    if (auto d = m_delegate.lock())
        d->centralManagerDidUpdateState(*this);
}

} // namespace device
