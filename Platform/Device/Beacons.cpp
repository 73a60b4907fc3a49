/*
 * Keeps the list of simulated beacons in range and reports them, once per interval, to managers
 * that range a region. Descriptions are parsed and checked in full before BeaconService stores
 * them behind its mutex, and that state is dropped when the app home changes. A BeaconManager runs
 * one repeating main-loop timer while it has a ranged region. On a tick it takes a copy of the
 * service's list, filters it by region, sorts it by nearness and calls the delegate. UUIDs are
 * compared as plain text, so matching relies on the canonical upper-case form that canonicalUUID()
 * produces.
 */
#include "Platform/Device/Beacons.h"

#include "Platform/Core/Files.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace device {

namespace {

bool grantsLocation(AuthorizationStatus s)
{
    return s == AuthorizationStatus::Always || s == AuthorizationStatus::WhenInUse;
}

struct ProximityName {
    Proximity proximity;
    const char* name;
};
// One table serves both directions, so a new proximity value needs a single entry here to be
// written and read back. Text is matched exactly: "near" is found, "Near" is not.
constexpr ProximityName kProximityNames[] = {
    { Proximity::Unknown, "unknown" },
    { Proximity::Immediate, "immediate" },
    { Proximity::Near, "near" },
    { Proximity::Far, "far" },
};

// An item with a known identifier is replaced in its old position, so replacing a region does not
// change the order in which regions are reported.
template <class T>
void replaceOrAppend(std::vector<T>& list, const T& item)
{
    auto it = std::find_if(list.begin(), list.end(), [&](const T& r) { return r.identifier == item.identifier; });
    if (it != list.end())
        *it = item;
    else
        list.push_back(item);
}

} // namespace

std::optional<std::string> canonicalUUID(std::string_view text)
{
    // 32 digits and 4 hyphens make 36 characters. Checking the length first lets the loop rely on
    // fixed positions.
    if (text.size() != 36)
        return std::nullopt;
    std::string out;
    out.reserve(36);
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // The groups of 8-4-4-4-12 digits put the hyphens at 8, 8+1+4 = 13, 18 and 23.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return std::nullopt;
            out.push_back(c);
            continue;
        }
        // The cast matters: the character functions are undefined for a negative char, which a
        // byte above 127 can be.
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
        out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    return out;
}

const char* toString(Proximity proximity)
{
    for (const auto& n : kProximityNames)
        if (n.proximity == proximity)
            return n.name;
    return "unknown";
}

std::optional<Proximity> proximityFromString(const std::string& text)
{
    for (const auto& n : kProximityNames)
        if (text == n.name)
            return n.proximity;
    return std::nullopt;
}

// An unset major or minor matches any value; a set one must be equal. A region with major 1 and no
// minor holds 1/5 and 1/9 but not 2/5. Both UUIDs must already be canonical, since letter case
// counts here.
bool BeaconRegion::contains(const Beacon& beacon) const
{
    return beacon.proximityUUID == proximityUUID && (!major || *major == beacon.major) && (!minor || *minor == beacon.minor);
}

std::optional<BeaconRegion> BeaconRegion::make(std::string_view uuid, std::string identifier, std::optional<int> major,
    std::optional<int> minor)
{
    auto canonical = canonicalUUID(uuid);
    if (!canonical)
        return std::nullopt;
    return BeaconRegion { *canonical, major, minor, std::move(identifier) };
}

// ---------------------------------------------------------------------------------------------------
// BeaconService

BeaconService& BeaconService::current()
{
    static BeaconService service;
    return service;
}

// The caller holds m_mutex. The old home's beacons are dropped lazily, on the first access after
// the switch, so a method that touches m_beacons has to call this first. It is const because
// beacons() needs it too, hence the mutable fields.
void BeaconService::checkHomeLocked() const
{
    uint64_t home = core::AppHome::identity();
    if (m_home == home)
        return;
    m_home = home;
    m_beacons.clear();
}

void BeaconService::reset()
{
    std::lock_guard lock(m_mutex);
    m_beacons.clear();
    m_home = core::AppHome::identity();
}

namespace {
// Gives the whole list or nothing: the first slip ends the parse with its message, so callers
// never see part of a description. Fields left out keep the defaults of Beacon.
std::optional<std::vector<Beacon>> parseBeacons(const core::Value& d, std::string* error)
{
    auto fail = [&](const std::string& message) -> std::optional<std::vector<Beacon>> {
        if (error)
            *error = message;
        return std::nullopt;
    };
    if (!d.is_array())
        return fail("the beacons must be a list of {\"uuid\", \"major\", \"minor\", ...}");
    static const std::set<std::string> known { "uuid", "major", "minor", "proximity", "accuracy", "rssi" };
    std::vector<Beacon> beacons;
    for (const auto& e : d) {
        if (!e.is_object())
            return fail("a beacon must be an object with at least \"uuid\"");
        // Refusing unknown keys turns a misspelt "rsi" into an error instead of a beacon that
        // quietly keeps the default -60.
        for (auto it = e.begin(); it != e.end(); ++it)
            if (!known.contains(it.key()))
                return fail("unknown beacon key \"" + it.key() + "\"");
        auto uuid = canonicalUUID(core::textAt(e, "uuid"));
        if (!uuid)
            return fail("\"" + core::textAt(e, "uuid") + "\" is not a UUID");
        Beacon b;
        b.proximityUUID = *uuid;
        for (const char* key : { "major", "minor" }) {
            if (auto* v = core::member(e, key)) {
                // Major and minor are 16-bit numbers, so 65535 is the largest accepted. The range
                // is tested as long long, before the value is narrowed to int.
                if (!v->is_number_integer() || v->get<long long>() < 0 || v->get<long long>() > 65535)
                    return fail(std::string("\"") + key + "\" must be a whole number from 0 to 65535");
                (std::string(key) == "major" ? b.major : b.minor) = v->get<int>();
            }
        }
        if (auto* v = core::member(e, "proximity")) {
            auto p = proximityFromString(core::textOf(*v));
            if (!p)
                return fail("\"proximity\" must be immediate, near, far or unknown");
            b.proximity = *p;
        }
        if (auto* v = core::member(e, "accuracy")) {
            if (!v->is_number())
                return fail("\"accuracy\" must be a number of metres");
            b.accuracy = v->get<double>();
        }
        if (auto* v = core::member(e, "rssi")) {
            if (!v->is_number_integer())
                return fail("\"rssi\" must be a whole number of dBm");
            b.rssi = v->get<int>();
        }
        beacons.push_back(b);
    }
    return beacons;
}
} // namespace

bool BeaconService::check(const core::Value& description, std::string* error)
{
    return parseBeacons(description, error).has_value();
}

bool BeaconService::apply(const core::Value& description, std::string* error)
{
    // Parsing comes before clear(), so a bad description leaves the current beacons alone. Entries
    // then go through add(), where a later one with the same UUID, major and minor replaces the
    // earlier.
    auto beacons = parseBeacons(description, error);
    if (!beacons)
        return false;
    clear();
    for (const auto& b : *beacons)
        add(b);
    return true;
}

void BeaconService::add(const Beacon& beacon)
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    auto it = std::find_if(m_beacons.begin(), m_beacons.end(), [&](const Beacon& b) {
        return b.proximityUUID == beacon.proximityUUID && b.major == beacon.major && b.minor == beacon.minor;
    });
    if (it != m_beacons.end())
        *it = beacon;
    else
        m_beacons.push_back(beacon);
}

size_t BeaconService::remove(const std::string& uuid, std::optional<int> major, std::optional<int> minor)
{
    // The text may come in any letter case, as it is made canonical before comparing. Text that is
    // no UUID removes nothing and gives 0.
    auto canonical = canonicalUUID(uuid);
    if (!canonical)
        return 0;
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    // A temporary region reuses the matching of contains(); its identifier plays no part there.
    BeaconRegion region { *canonical, major, minor, {} };
    return std::erase_if(m_beacons, [&](const Beacon& b) { return region.contains(b); });
}

void BeaconService::clear()
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    m_beacons.clear();
}

std::vector<Beacon> BeaconService::beacons() const
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    return m_beacons;
}

// ---------------------------------------------------------------------------------------------------
// BeaconManager

std::shared_ptr<BeaconManager> BeaconManager::create()
{
    // The constructor is private, so std::make_shared cannot reach it. Managers must be owned by a
    // shared_ptr because weak_from_this() and shared_from_this() are used below.
    return std::shared_ptr<BeaconManager>(new BeaconManager());
}

BeaconManager::~BeaconManager()
{
    if (m_timer)
        m_timer->invalidate();
}

AuthorizationStatus BeaconManager::authorizationStatus()
{
    return LocationService::current().authorizationStatus();
}

void BeaconManager::requestAlwaysAuthorization()
{
    auto& service = LocationService::current();
    auto before = service.authorizationStatus();
    auto after = service.requestAuthorization();
    // An unchanged status means there is no answer to pass on, so the delegate hears nothing.
    if (after == before)
        return;
    core::RunLoop::main().post([weak = weak_from_this(), after] {
        auto self = weak.lock();
        if (!self)
            return;
        if (auto d = self->m_delegate.lock())
            d->beaconManagerDidChangeAuthorization(*self, after);
    });
}

void BeaconManager::startMonitoringForRegion(const BeaconRegion& region)
{
    replaceOrAppend(m_monitored, region);
}

void BeaconManager::stopMonitoringForRegion(const BeaconRegion& region)
{
    std::erase_if(m_monitored, [&](const BeaconRegion& r) { return r.identifier == region.identifier; });
}

void BeaconManager::startRangingBeaconsInRegion(const BeaconRegion& region)
{
    replaceOrAppend(m_ranged, region);
    updateTimer();
}

void BeaconManager::stopRangingBeaconsInRegion(const BeaconRegion& region)
{
    // Only the identifier is compared, so a region with the same identifier but another UUID,
    // major or minor also ends the ranging.
    std::erase_if(m_ranged, [&](const BeaconRegion& r) { return r.identifier == region.identifier; });
    updateTimer();
}

// Brings the timer in line with m_ranged and must run after each change to that list. It may be
// called repeatedly without effect when nothing needs changing.
void BeaconManager::updateTimer()
{
    // A timer dropped with the main loop (a relaunch) is started again.
    if (m_timer && !m_timer->isValid())
        m_timer.reset();
    if (m_ranged.empty()) {
        if (m_timer)
            m_timer->invalidate();
        m_timer.reset();
        return;
    }
    // A running timer is shared by the regions and not restarted. With the interval of 1.0, a
    // region added 0.7 seconds after a tick is first looked at 0.3 seconds later.
    if (m_timer)
        return;
    // The weak pointer keeps the repeating timer from owning the manager, which could otherwise
    // never be destroyed while ranging.
    m_timer = core::RunLoop::main().scheduleTimer(kRangingInterval, true, [weak = weak_from_this()](core::Timer&) {
        if (auto self = weak.lock())
            self->tick();
    });
}

void BeaconManager::tick()
{
    // Checked on each tick, so a permission withdrawn while ranging silences the reports and one
    // granted later brings them back, with the timer running throughout.
    if (!LocationService::current().servicesEnabled() || !grantsLocation(authorizationStatus()))
        return;
    auto inRange = BeaconService::current().beacons();
    // The delegate may stop ranging, or drop this manager, while it hears a report: each region is
    // looked up again before it is reported.
    auto keep = shared_from_this();
    // A copy, because a delegate that starts or stops ranging would change m_ranged under the
    // loop.
    auto regions = m_ranged;
    for (const auto& region : regions) {
        // The whole region is compared. One replaced during this tick under the same identifier,
        // say with another major, is skipped and its new form waits for the next tick.
        if (std::find(m_ranged.begin(), m_ranged.end(), region) == m_ranged.end())
            continue;
        std::vector<Beacon> seen;
        for (const auto& b : inRange)
            if (region.contains(b))
                seen.push_back(b);
        if (seen.empty())
            continue;
        // Nearest first, as the platform orders a report.
        std::stable_sort(seen.begin(), seen.end(), [](const Beacon& a, const Beacon& b) {
            // Unknown has the value 0 and would sort as nearest, so it is ranked 4, behind Far
            // with 3. Beacons of equal rank keep the service's order.
            auto rank = [](Proximity p) { return p == Proximity::Unknown ? 4 : static_cast<int>(p); };
            return rank(a.proximity) < rank(b.proximity);
        });
        auto d = m_delegate.lock();
        if (!d)
            return;
        d->beaconManagerDidRangeBeacons(*this, seen, region);
    }
}

} // namespace device
