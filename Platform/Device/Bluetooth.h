#pragma once
// The simulated phone's Bluetooth radio and the two managers an app uses to learn its state. A
// manager reports the radio's state to its delegate on the main loop shortly after it is created, and
// again whenever the state changes while it lives. Tests, scripts and the `--device` JSON decide the
// state, and may line up the states that the next managers report, one per creation (a radio that is
// off for the first look and on for the second, say).
//
// The radio keeps no state of the app: a manager never advertises or connects here; the app only
// asks whether Bluetooth is usable.

#include "Platform/Core/Value.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace device {

// The platform's numbering of the radio's state.
enum class BluetoothState { Unknown = 0, Resetting = 1, Unsupported = 2, Unauthorized = 3, PoweredOff = 4, PoweredOn = 5 };

// "unknown", "resetting", "unsupported", "unauthorized", "off", "on".
const char* toString(BluetoothState state);
// Also takes "poweredOff" and "poweredOn".
std::optional<BluetoothState> bluetoothStateFromString(const std::string& text);

class PeripheralManager;
class CentralManager;

class BluetoothRadio {
public:
    static BluetoothRadio& current();

    // Back to the defaults: powered on, nothing lined up, no managers counted. A different app home
    // (a new test, another phone), or the same one made anew, also starts from the defaults; a
    // relaunch on the same home keeps the radio as it was.
    void reset();
    // Applies {"state": "off", "next": ["off", "on"]} or a bare state text ("off"). Unknown keys or
    // states are an error; nothing is applied then.
    bool apply(const core::Value& description, std::string* error = nullptr);
    // Whether apply() would take the description (nothing is changed).
    static bool check(const core::Value& description, std::string* error = nullptr);

    BluetoothState state() const;
    // Also tells the managers alive now (on the main loop).
    void setState(BluetoothState state);
    // The states the next created managers report, one each and in order, before they follow
    // state() again.
    void setNextStates(std::vector<BluetoothState> states);
    std::vector<BluetoothState> nextStates() const;
    // Managers created since the last reset (peripheral and central).
    int managersCreated() const;

private:
    friend class PeripheralManager;
    friend class CentralManager;
    BluetoothRadio() = default;
    void checkHomeLocked() const;
    BluetoothState stateForNewManager();
    struct Settings {
        BluetoothState state = BluetoothState::PoweredOn;
        std::deque<BluetoothState> next;
        int created = 0;
    };
    mutable std::mutex m_mutex;
    mutable Settings m_settings;
    // The app home the state belongs to (AppHome::identity()): another home, or the same one made
    // anew, starts it afresh; a relaunch keeps it.
    mutable uint64_t m_home { UINT64_MAX };
    std::vector<std::weak_ptr<PeripheralManager>> m_peripherals;
    std::vector<std::weak_ptr<CentralManager>> m_centrals;
};

class PeripheralManagerDelegate {
public:
    virtual ~PeripheralManagerDelegate() = default;
    virtual void peripheralManagerDidUpdateState(PeripheralManager& manager) = 0;
};

class CentralManagerDelegate {
public:
    virtual ~CentralManagerDelegate() = default;
    virtual void centralManagerDidUpdateState(CentralManager& manager) = 0;
};

// Learns the radio's state (and could advertise, which the simulated radio never does). Its delegate
// is held weakly; a manager that is destroyed reports nothing more.
class PeripheralManager : public std::enable_shared_from_this<PeripheralManager> {
public:
    static std::shared_ptr<PeripheralManager> create(std::weak_ptr<PeripheralManagerDelegate> delegate);

    // Unknown until the first report.
    BluetoothState state() const { return m_state; }
    void setDelegate(std::weak_ptr<PeripheralManagerDelegate> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<PeripheralManagerDelegate> delegate() const { return m_delegate.lock(); }
    void stopAdvertising() { m_advertising = false; }
    bool isAdvertising() const { return m_advertising; }

private:
    friend class BluetoothRadio;
    PeripheralManager() = default;
    void report(BluetoothState state);
    std::weak_ptr<PeripheralManagerDelegate> m_delegate;
    BluetoothState m_state { BluetoothState::Unknown };
    bool m_advertising { false };
};

// The same for the central role: its first report is how an app learns that the radio could not be
// switched on.
class CentralManager : public std::enable_shared_from_this<CentralManager> {
public:
    static std::shared_ptr<CentralManager> create(std::weak_ptr<CentralManagerDelegate> delegate);

    BluetoothState state() const { return m_state; }
    void setDelegate(std::weak_ptr<CentralManagerDelegate> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<CentralManagerDelegate> delegate() const { return m_delegate.lock(); }

private:
    friend class BluetoothRadio;
    CentralManager() = default;
    void report(BluetoothState state);
    std::weak_ptr<CentralManagerDelegate> m_delegate;
    BluetoothState m_state { BluetoothState::Unknown };
};

} // namespace device
