/*
 * Simulates a Bluetooth LE central and the peripherals around it. BlePeripherals holds the
 * descriptions, the recorded writes and weak references to the central managers, behind one mutex.
 * Managers turn descriptions into peripheral objects that the app scans for, connects to,
 * discovers and then reads, writes or subscribes to, in that order: services exist after discovery
 * and characteristics after a second discovery per service. Delegates are called from tasks posted
 * to the main loop, not from within the app's own call. Those tasks mostly use the description as
 * it was at the call but the connection state as it is on delivery.
 */
#include "Platform/Device/BleCentral.h"

#include "Platform/Core/Encoding.h"

#include "Platform/Core/Files.h"
#include "Platform/Core/RunLoop.h"

#include <algorithm>

namespace device {
namespace {

constexpr const char* kNotConnected = "The peripheral is not connected.";
constexpr const char* kPoweredOff = "Bluetooth is not powered on.";

// Ignores letter case but not length: "180d" equals "180D" and differs from "180D1", because
// std::equal with both ends given compares the lengths too.
bool sameUUID(const std::string& a, const std::string& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
        [](char x, char y) { return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y)); });
}

bool radioOn()
{
    return BluetoothRadio::current().state() == BluetoothState::PoweredOn;
}

// Fills `described` as it goes, so after a false return it may be half filled and must be thrown
// away. `why` is set on each failure.
bool parsePeripheral(const core::Value& entry, BlePeripheralDescription& described, std::string& why)
{
    if (!entry.is_object()) {
        why = "a peripheral is an object";
        return false;
    }
    static const std::vector<std::string> kKeys { "id", "name", "rssi", "localName", "serviceData", "echo", "connectable", "services" };
    // An unknown key is an error, so a misspelling is noticed instead of leaving a default in
    // place.
    for (const auto& [key, value] : entry.items())
        if (std::find(kKeys.begin(), kKeys.end(), key) == kKeys.end()) {
            why = "unknown key \"" + key + "\"";
            return false;
        }
    const core::Value* id = core::member(entry, "id");
    if (!id || !id->is_string() || id->get<std::string>().empty()) {
        why = "\"id\" is required";
        return false;
    }
    described.identifier = id->get<std::string>();
    described.name = core::textAt(entry, "name");
    described.localName = core::textAt(entry, "localName");
    if (const auto* rssi = core::member(entry, "rssi")) {
        if (!rssi->is_number()) {
            why = "\"rssi\" is a number";
            return false;
        }
        described.rssi = rssi->get<int>();
    }
    // Both flags are optional: without them a peripheral does not echo and can be connected to.
    described.echoWrites = core::boolOf(entry.value("echo", core::Value(false)));
    described.connectable = core::boolOf(entry.value("connectable", core::Value(true)), true);
    if (const auto* data = core::member(entry, "serviceData")) {
        if (!data->is_object()) {
            why = "\"serviceData\" is an object";
            return false;
        }
        for (const auto& [service, hex] : data->items()) {
            // A value that is not text takes the same path as bad hexadecimal. Empty text is valid
            // and stands for zero bytes.
            auto bytes = hex.is_string() ? bytesFromHex(hex.get<std::string>()) : std::nullopt;
            if (!bytes) {
                why = "service data is hexadecimal text";
                return false;
            }
            described.serviceData[service] = *bytes;
        }
    }
    if (const auto* services = core::member(entry, "services")) {
        if (!services->is_array()) {
            why = "\"services\" is a list";
            return false;
        }
        for (const auto& s : *services) {
            BleServiceDescription service;
            service.uuid = core::textAt(s, "uuid");
            if (service.uuid.empty()) {
                why = "a service needs its \"uuid\"";
                return false;
            }
            // A service without this list is accepted and simply has no characteristics to
            // discover.
            const auto* characteristics = core::member(s, "characteristics");
            if (characteristics && characteristics->is_array())
                for (const auto& c : *characteristics) {
                    BleCharacteristicDescription characteristic;
                    characteristic.uuid = core::textAt(c, "uuid");
                    if (characteristic.uuid.empty()) {
                        why = "a characteristic needs its \"uuid\"";
                        return false;
                    }
                    characteristic.notify = core::boolOf(c.value("notify", core::Value(false)));
                    characteristic.write = core::boolOf(c.value("write", core::Value(false)));
                    auto value = bytesFromHex(core::textAt(c, "value"));
                    if (!value) {
                        why = "a characteristic's value is hexadecimal text";
                        return false;
                    }
                    characteristic.value = *value;
                    service.characteristics.push_back(characteristic);
                }
            described.services.push_back(service);
        }
    }
    return true;
}

} // namespace

std::optional<std::string> bytesFromHex(const std::string& hex)
{
    // Each byte takes two digits, so an odd length cannot be valid. Empty text passes and gives an
    // empty string, which callers must tell apart from nullopt.
    if (hex.size() % 2 != 0)
        return std::nullopt;
    std::string out;
    for (size_t i = 0; i < hex.size(); i += 2) {
        auto digit = [](char c) -> int {
            if (c >= '0' && c <= '9')
                return c - '0';
            if (c >= 'a' && c <= 'f')
                return c - 'a' + 10;
            if (c >= 'A' && c <= 'F')
                return c - 'A' + 10;
            return -1;
        };
        int hi = digit(hex[i]), lo = digit(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        // The first digit is the high half: "0aFF" gives 0*16+10 = 10 and 15*16+15 = 255. The
        // result is raw bytes and may contain zeros, so use its size rather than treating it as C
        // text.
        out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return out;
}

// ---- what is around the phone

BlePeripherals& BlePeripherals::current()
{
    static BlePeripherals instance;
    return instance;
}

// The caller holds m_mutex. On a new app home the registered centrals go as well, so a manager
// made under the earlier home no longer hears of add(), remove() or notify().
void BlePeripherals::checkHomeLocked() const
{
    uint64_t home = core::AppHome::identity();
    if (m_home == home)
        return;
    m_home = home;
    m_peripherals.clear();
    m_writes.clear();
    m_centrals.clear();
}

// The centrals stay registered, so a manager that is scanning still hears of peripherals added
// afterwards.
void BlePeripherals::reset()
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    m_peripherals.clear();
    m_writes.clear();
}

bool BlePeripherals::check(const core::Value& description, std::string* error)
{
    if (!description.is_array()) {
        if (error)
            *error = "a list of peripherals";
        return false;
    }
    // A dry run through the same parser that apply() uses, into scratch objects. It stops at the
    // first bad entry and reports that one.
    for (const auto& entry : description) {
        BlePeripheralDescription described;
        std::string why;
        if (!parsePeripheral(entry, described, why)) {
            if (error)
                *error = why;
            return false;
        }
    }
    return true;
}

bool BlePeripherals::apply(const core::Value& description, std::string* error)
{
    if (!check(description, error))
        return false;
    {
        // The block ends the lock before add() takes the same mutex below. The recorded writes are
        // kept; only reset() or a new home drops them.
        std::lock_guard lock(m_mutex);
        checkHomeLocked();
        m_peripherals.clear();
    }
    for (const auto& entry : description) {
        BlePeripheralDescription described;
        std::string why;
        // The result can be ignored, as check() has already accepted this same description.
        parsePeripheral(entry, described, why);
        add(described);
    }
    return true;
}

// Hands out strong references, so callers can go through the managers after the lock is released
// and none is destroyed meanwhile. Managers that are already gone are skipped.
std::vector<std::shared_ptr<BleCentralManager>> BlePeripherals::centrals()
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    std::vector<std::shared_ptr<BleCentralManager>> out;
    for (const auto& weak : m_centrals)
        if (auto c = weak.lock())
            out.push_back(c);
    return out;
}

void BlePeripherals::add(BlePeripheralDescription described)
{
    {
        std::lock_guard lock(m_mutex);
        checkHomeLocked();
        // Identifiers are unique: a description replaces the one with the same identifier and
        // moves to the end of the list.
        std::erase_if(m_peripherals, [&](const BlePeripheralDescription& p) { return p.identifier == described.identifier; });
        m_peripherals.push_back(described);
    }
    // Done outside the locked block, since centrals() locks the mutex itself. Adding a known
    // peripheral again reports it again, which is how a changed name, RSSI or service data reaches
    // a running scan.
    for (const auto& central : centrals())
        if (central->isScanning())
            central->report(described);
}

bool BlePeripherals::remove(const std::string& identifier)
{
    size_t removed;
    {
        std::lock_guard lock(m_mutex);
        checkHomeLocked();
        removed = std::erase_if(m_peripherals, [&](const BlePeripheralDescription& p) { return p.identifier == identifier; });
    }
    // The description is gone by now, so a connection attempted from here on finds nothing in
    // range. Centrals that do not know the identifier ignore the call.
    for (const auto& central : centrals())
        central->lose(identifier);
    return removed > 0;
}

std::vector<BlePeripheralDescription> BlePeripherals::peripherals() const
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    return m_peripherals;
}

// Gives a copy, so the result stays valid when the list changes. It locks through peripherals()
// and must not be called with m_mutex held.
std::optional<BlePeripheralDescription> BlePeripherals::peripheral(const std::string& identifier) const
{
    for (const auto& p : peripherals())
        if (p.identifier == identifier)
            return p;
    return std::nullopt;
}

// Delivers bytes to the centrals that are connected and have subscribed to the characteristic, and
// returns how many those are. The count is known at once, while the delegates hear later on the
// main loop.
int BlePeripherals::notify(const std::string& identifier, const std::string& characteristic, const std::string& bytes)
{
    int heard = 0;
    for (const auto& central : centrals()) {
        auto it = central->m_known.find(identifier);
        if (it == central->m_known.end() || it->second->state() != BlePeripheralState::Connected)
            continue;
        auto peripheral = it->second;
        auto target = peripheral->findNotifying(characteristic);
        if (!target)
            continue;
        ++heard;
        peripheral->later([target, bytes](BlePeripheral& p) {
            // The value is set in the task, not before it: with "01" and "02" queued together,
            // each delegate call then shows its own bytes instead of "02" twice.
            target->m_value = bytes;
            if (auto d = p.delegate())
                d->peripheralDidUpdateValue(p, *target, "");
        });
    }
    return heard;
}

// Ends subscriptions from the peripheral's side and returns how many centrals had one. Their
// delegates hear it as a notification state change without an error, and the flag changes just
// before that call.
int BlePeripherals::stopNotifying(const std::string& identifier, const std::string& characteristic)
{
    int heard = 0;
    for (const auto& central : centrals()) {
        auto it = central->m_known.find(identifier);
        if (it == central->m_known.end())
            continue;
        auto peripheral = it->second;
        auto target = peripheral->findNotifying(characteristic);
        if (!target)
            continue;
        ++heard;
        peripheral->later([target](BlePeripheral& p) {
            target->m_notifying = false;
            if (auto d = p.delegate())
                d->peripheralDidUpdateNotificationState(p, *target, "");
        });
    }
    return heard;
}

std::vector<BlePeripherals::Write> BlePeripherals::writes() const
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    return m_writes;
}

void BlePeripherals::recordWrite(Write write)
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    m_writes.push_back(std::move(write));
}

// ---- a peripheral as a central knows it

template <class Fn>
void BlePeripheral::later(Fn fn)
{
    // Holds the peripheral weakly: when it is destroyed before the task runs, the task does
    // nothing and no delegate is called. The task gets the peripheral as an argument, so `fn`
    // should not capture `this`.
    core::RunLoop::main().post([weak = weak_from_this(), fn = std::move(fn)] {
        if (auto self = weak.lock())
            fn(*self);
    });
}

// Looks only through characteristics that were discovered and subscribed to. Sharing ownership of
// the result lets a queued task still use it after a new discovery has emptied the lists.
std::shared_ptr<BleCharacteristic> BlePeripheral::findNotifying(const std::string& uuid) const
{
    for (const auto& service : m_services)
        for (const auto& c : service->m_characteristics)
            if (sameUUID(c->m_uuid, uuid) && c->m_notifying)
                return c;
    return nullptr;
}

void BlePeripheral::discoverServices()
{
    auto described = BlePeripherals::current().peripheral(m_identifier);
    later([described](BlePeripheral& p) {
        // The state is read on delivery, so a connection lost after the call is reported as an
        // error here. The services found earlier are then left as they were.
        if (p.m_state != BlePeripheralState::Connected || !described) {
            if (auto d = p.delegate())
                d->peripheralDidDiscoverServices(p, kNotConnected);
            return;
        }
        // A repeated discovery makes new service objects. Characteristics the app kept from the
        // earlier ones are no longer found by findNotifying(), so it has to discover and subscribe
        // again.
        p.m_services.clear();
        for (const auto& s : described->services) {
            auto service = std::shared_ptr<BleService>(new BleService());
            service->m_uuid = s.uuid;
            // The service is handed over without characteristics; discoverCharacteristics() fills
            // it in.
            p.m_services.push_back(service);
        }
        if (auto d = p.delegate())
            d->peripheralDidDiscoverServices(p, "");
    });
}

void BlePeripheral::discoverCharacteristics(const std::shared_ptr<BleService>& service)
{
    auto described = BlePeripherals::current().peripheral(m_identifier);
    later([described, service](BlePeripheral& p) {
        if (!service)
            return;
        std::string error;
        if (p.m_state != BlePeripheralState::Connected || !described) {
            error = kNotConnected;
        } else {
            service->m_characteristics.clear();
            for (const auto& s : described->services) {
                // An exact comparison is enough, as the service's UUID was copied from the
                // description. When two services share a UUID, the characteristics of both are
                // gathered here.
                if (s.uuid != service->m_uuid)
                    continue;
                for (const auto& c : s.characteristics) {
                    auto characteristic = std::shared_ptr<BleCharacteristic>(new BleCharacteristic());
                    characteristic->m_uuid = c.uuid;
                    // This copy decides later whether notifying and writing are allowed and what a
                    // first read gives. A description replaced by add() therefore changes those
                    // only after another discovery.
                    characteristic->m_description = c;
                    characteristic->m_service = service;
                    service->m_characteristics.push_back(characteristic);
                }
            }
        }
        if (auto d = p.delegate())
            d->peripheralDidDiscoverCharacteristicsForService(p, *service, error);
    });
}

void BlePeripheral::setNotifyValue(bool enabled, const std::shared_ptr<BleCharacteristic>& characteristic)
{
    later([enabled, characteristic](BlePeripheral& p) {
        if (!characteristic)
            return;
        // On an error the subscription stays as it was, and the delegate is told either way. The
        // checks apply to switching off as well as on.
        std::string error;
        if (p.m_state != BlePeripheralState::Connected)
            error = kNotConnected;
        else if (!characteristic->m_description.notify)
            error = "The characteristic does not notify.";
        else
            characteristic->m_notifying = enabled;
        if (auto d = p.delegate())
            d->peripheralDidUpdateNotificationState(p, *characteristic, error);
    });
}

void BlePeripheral::readValue(const std::shared_ptr<BleCharacteristic>& characteristic)
{
    auto described = BlePeripherals::current().peripheral(m_identifier);
    later([described, characteristic](BlePeripheral& p) {
        if (!characteristic)
            return;
        std::string error;
        // The characteristic keeps the last value it was notified of; the described value only
        // fills an empty one. With a described value of "01", a read gives 01, but after a
        // notification of "02" it gives 02.
        if (p.m_state != BlePeripheralState::Connected || !described)
            error = kNotConnected;
        else if (characteristic->m_value.empty())
            characteristic->m_value = characteristic->m_description.value;
        if (auto d = p.delegate())
            d->peripheralDidUpdateValue(p, *characteristic, error);
    });
}

void BlePeripheral::writeValue(const std::string& bytes, const std::shared_ptr<BleCharacteristic>& characteristic, bool withResponse)
{
    // Tested here and not in a task, because the next steps already use the characteristic.
    if (!characteristic)
        return;
    auto described = BlePeripherals::current().peripheral(m_identifier);
    // Unlike the other requests, a write is decided during the call. A test can find it in
    // writes() as soon as this returns, without running the main loop.
    bool delivered = m_state == BlePeripheralState::Connected && described && characteristic->m_description.write;
    if (delivered)
        BlePeripherals::current().recordWrite({ m_identifier, characteristic->m_uuid, bytes });
    // Without a response, a write that was not delivered leaves no trace for the app.
    if (withResponse)
        later([characteristic, delivered](BlePeripheral& p) {
            if (auto d = p.delegate())
                d->peripheralDidWriteValue(p, *characteristic, delivered ? "" : "The write was not delivered.");
        });
    // An echo comes back on the first characteristic in the description that can notify, which
    // need not be the one written to. If the first service lists A for writing and B for
    // notifying, bytes written to A arrive as a notification of B. It goes through notify(), so it
    // reaches only subscribed centrals, but others besides the writer too. `described` is set
    // whenever `delivered` is true.
    if (delivered && described->echoWrites)
        for (const auto& s : described->services)
            for (const auto& c : s.characteristics)
                if (c.notify) {
                    BlePeripherals::current().notify(m_identifier, c.uuid, bytes);
                    return;
                }
}

void BlePeripheral::readRSSI()
{
    auto described = BlePeripherals::current().peripheral(m_identifier);
    later([described](BlePeripheral& p) {
        // When this is false the delegate gets 0 with an error, so the error text has to be looked
        // at before the number.
        bool connected = p.m_state == BlePeripheralState::Connected && described;
        if (auto d = p.delegate())
            d->peripheralDidReadRSSI(p, connected ? described->rssi : 0, connected ? "" : kNotConnected);
    });
}

std::string BlePeripheral::description() const
{
    return "<BlePeripheral identifier = " + m_identifier + ", name = " + m_name + ">";
}

// ---- the central

std::shared_ptr<BleCentralManager> BleCentralManager::create(std::weak_ptr<BleCentralManagerDelegate> delegate)
{
    auto manager = std::shared_ptr<BleCentralManager>(new BleCentralManager());
    manager->m_delegate = std::move(delegate);
    auto& around = BlePeripherals::current();
    {
        std::lock_guard lock(around.m_mutex);
        around.checkHomeLocked();
        // Managers do not sign off when they are destroyed, so their expired entries are swept out
        // whenever a new one registers.
        std::erase_if(around.m_centrals, [](const auto& weak) { return weak.expired(); });
        around.m_centrals.push_back(manager);
    }
    // The first state report is posted so that the caller already holds the manager when its
    // delegate hears of it. If the manager is dropped before then, nothing is reported.
    core::RunLoop::main().post([weak = std::weak_ptr(manager)] {
        if (auto m = weak.lock())
            if (auto d = m->delegate())
                d->centralManagerDidUpdateState(*m);
    });
    return manager;
}

BluetoothState BleCentralManager::state() const
{
    return BluetoothRadio::current().state();
}

// Keeps one object per identifier for this central, so the peripheral an app holds keeps its
// delegate, state and services through later reports. Only the name is refreshed. The map entry
// starts out null and is filled on first sight.
std::shared_ptr<BlePeripheral> BleCentralManager::peripheralFor(const BlePeripheralDescription& described)
{
    auto& known = m_known[described.identifier];
    if (!known) {
        known = std::shared_ptr<BlePeripheral>(new BlePeripheral());
        known->m_identifier = described.identifier;
    }
    known->m_name = described.name;
    return known;
}

void BleCentralManager::report(const BlePeripheralDescription& described)
{
    if (!radioOn())
        return;
    auto peripheral = peripheralFor(described);
    // Only what the peripheral really advertises gets a key, so the app must expect either to be
    // missing. Service data is passed as hexadecimal text, the form it has in the JSON
    // description.
    core::Value advertisement = core::Value::object();
    if (!described.localName.empty())
        advertisement["kCBAdvDataLocalName"] = described.localName;
    if (!described.serviceData.empty()) {
        core::Value data = core::Value::object();
        for (const auto& [service, bytes] : described.serviceData)
            data[service] = core::hexEncode(bytes);
        advertisement["kCBAdvDataServiceData"] = data;
    }
    int rssi = described.rssi;
    core::RunLoop::main().post([weak = weak_from_this(), peripheral, advertisement, rssi] {
        auto self = weak.lock();
        // A report still queued when stopScan() is called is dropped here, so the app hears of no
        // discovery while it is not scanning.
        if (!self || !self->m_scanning)
            return;
        if (auto d = self->delegate())
            d->centralManagerDidDiscoverPeripheral(*self, peripheral, advertisement, rssi);
    });
}

void BleCentralManager::scanForPeripherals()
{
    // Set before reporting and left on: peripherals that appear later come through add(), which
    // asks isScanning(). Calling this again reports those in range once more.
    m_scanning = true;
    for (const auto& described : BlePeripherals::current().peripherals())
        report(described);
}

void BleCentralManager::stopScan()
{
    m_scanning = false;
}

void BleCentralManager::connectPeripheral(const std::shared_ptr<BlePeripheral>& peripheral)
{
    if (!peripheral)
        return;
    auto described = BlePeripherals::current().peripheral(peripheral->identifier());
    // Registers the very object the app passed, so that notify(), stopNotifying() and lose() can
    // find it by identifier.
    m_known[peripheral->identifier()] = peripheral;
    peripheral->m_state = BlePeripheralState::Connecting;
    core::RunLoop::main().post([weak = weak_from_this(), peripheral, described] {
        auto self = weak.lock();
        // The attempt was cancelled or the peripheral was lost in the meantime. The method that
        // changed the state has posted its own disconnect message, so neither success nor failure
        // is reported here.
        if (!self || peripheral->m_state != BlePeripheralState::Connecting)
            return;
        auto d = self->delegate();
        // The radio is asked now, while the description dates from the call.
        if (!radioOn() || !described || !described->connectable) {
            // The state changes before the delegate is called. A delegate may try to connect again
            // at once, and setting it afterwards would overwrite the new Connecting state.
            peripheral->m_state = BlePeripheralState::Disconnected;
            if (d)
                d->centralManagerDidFailToConnectPeripheral(*self, peripheral, radioOn() ? "The peripheral is out of range." : kPoweredOff);
            return;
        }
        peripheral->m_state = BlePeripheralState::Connected;
        if (d)
            d->centralManagerDidConnectPeripheral(*self, peripheral);
    });
}

void BleCentralManager::cancelPeripheralConnection(const std::shared_ptr<BlePeripheral>& peripheral)
{
    // A peripheral that is already disconnected is left alone, so cancelling twice gives one
    // message. An attempt still under way is not, and cancelling ends it.
    if (!peripheral || peripheral->m_state == BlePeripheralState::Disconnected)
        return;
    peripheral->m_state = BlePeripheralState::Disconnected;
    // Subscriptions do not outlive a cancelled connection; after connecting again the app has to
    // call setNotifyValue() anew.
    for (const auto& service : peripheral->m_services)
        for (const auto& c : service->m_characteristics)
            c->m_notifying = false;
    core::RunLoop::main().post([weak = weak_from_this(), peripheral] {
        if (auto self = weak.lock())
            if (auto d = self->delegate())
                d->centralManagerDidDisconnectPeripheral(*self, peripheral, "");
    });
}

// The peripheral vanished on its own. The state changes at once, so requests already queued fail
// on delivery, and a pending connection attempt ends without a result of its own. Only a central
// that knew the peripheral and was connected or connecting to it is told.
void BleCentralManager::lose(const std::string& identifier)
{
    auto it = m_known.find(identifier);
    if (it == m_known.end() || it->second->state() == BlePeripheralState::Disconnected)
        return;
    auto peripheral = it->second;
    peripheral->m_state = BlePeripheralState::Disconnected;
    core::RunLoop::main().post([weak = weak_from_this(), peripheral] {
        if (auto self = weak.lock())
            if (auto d = self->delegate())
                d->centralManagerDidDisconnectPeripheral(*self, peripheral, "The peripheral went out of range.");
    });
}

} // namespace device
