/*
 * Keeps the simulated phone's location settings in one process-wide service and lets managers turn
 * them into single fixes, continuous updates and region crossings. A single fix runs as a chain of
 * main-loop timers: permission check, wait for the position, optional wait for the address, then
 * finish(), which hands the result to the completion. Continuous updates and regions work by
 * broadcast: a change in the settings posts a report, and the enrolled managers compare it with
 * what they last knew. Settings are guarded by one mutex and the list of managers by another; a
 * method that takes the settings mutex to use them first calls checkHomeLocked(), so that state
 * from another app home is dropped. The end of the file holds the coordinate conversion and the
 * distance used for regions.
 */
#include "Platform/Device/Location.h"

#include "Platform/Core/Files.h"
#include "Platform/Core/Log.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

namespace device {

namespace {

constexpr const char* kLocationArea = "location";

struct StatusName {
    AuthorizationStatus status;
    const char* name;
};
// Read in both directions, by toString() and authorizationStatusFromString(), so a name written by
// one is understood by the other.
constexpr StatusName kStatusNames[] = {
    { AuthorizationStatus::NotDetermined, "notDetermined" },
    { AuthorizationStatus::Restricted, "restricted" },
    { AuthorizationStatus::Denied, "denied" },
    { AuthorizationStatus::Always, "always" },
    { AuthorizationStatus::WhenInUse, "whenInUse" },
};

// NotDetermined counts as no permission here, so callers that want the user asked must call
// requestAuthorization() first.
bool grants(AuthorizationStatus s)
{
    return s == AuthorizationStatus::Always || s == AuthorizationStatus::WhenInUse;
}

// The permission as the phone reports it to managers: none while the services are off.
AuthorizationStatus reported(bool servicesEnabled, AuthorizationStatus status)
{
    return servicesEnabled ? status : AuthorizationStatus::Denied;
}

} // namespace

const char* toString(AuthorizationStatus status)
{
    for (const auto& n : kStatusNames)
        if (n.status == status)
            return n.name;
    // Reached for a value outside the table, such as an integer cast to the enum.
    return "notDetermined";
}

std::optional<AuthorizationStatus> authorizationStatusFromString(const std::string& text)
{
    // The match is exact, including case: "whenInUse" is found, "WhenInUse" is not.
    for (const auto& n : kStatusNames)
        if (text == n.name)
            return n.status;
    return std::nullopt;
}

bool isValidCoordinate(const Coordinate& c)
{
    return std::isfinite(c.latitude) && std::isfinite(c.longitude) && c.latitude >= -90 && c.latitude <= 90
        && c.longitude >= -180 && c.longitude <= 180;
}

// ---------------------------------------------------------------------------------------------------
// LocationService

LocationService& LocationService::current()
{
    // Built on first use and shared by all managers, so settings made by a test stay in force for
    // later code until they are reset or the app home changes.
    static LocationService service;
    return service;
}

// The caller must hold m_mutex. The check is made lazily on access rather than when the home
// changes, which is why it is const and works on mutable members: even a plain getter may have to
// discard old settings before it answers.
void LocationService::checkHomeLocked() const
{
    uint64_t home = core::AppHome::identity();
    if (m_home == home)
        return;
    m_home = home;
    // The request log and the prompt count are part of Settings and go too. The API key and the
    // enrolled managers are kept outside it and stay.
    m_settings = Settings {};
}

void LocationService::resetLocked()
{
    m_settings = Settings {};
    m_home = core::AppHome::identity();
}

// Managers are not told of a reset; they see the defaults with the next report that some other
// change posts.
void LocationService::reset()
{
    std::lock_guard lock(m_mutex);
    resetLocked();
}

bool LocationService::apply(const core::Value& d, std::string* error)
{
    // Gives every rejection the same shape: message stored if the caller wants one, false
    // returned.
    auto fail = [&](const std::string& message) {
        if (error)
            *error = message;
        return false;
    };
    if (!d.is_object())
        return fail("the location description must be a JSON object");
    static const std::set<std::string> known { "servicesEnabled", "authorization", "promptAnswer", "fix", "address",
        "fixDelay", "reGeocodeDelay", "fixError" };
    std::string unknown;
    // All unknown keys are gathered before failing, so the message names them together, for
    // example "unknown location keys: adress, fixx".
    for (auto it = d.begin(); it != d.end(); ++it)
        if (!known.contains(it.key()))
            unknown += (unknown.empty() ? "" : ", ") + it.key();
    if (!unknown.empty())
        return fail("unknown location keys: " + unknown);

    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    // Work goes on in a copy that replaces m_settings only at the end. A bad "fix" after a good
    // "authorization" therefore leaves both as they were.
    Settings s = m_settings;
    if (auto* v = core::member(d, "servicesEnabled"))
        s.servicesEnabled = core::boolOf(*v);
    // Both keys take the same status names, so one loop parses them and the key decides which
    // field is set.
    for (const char* key : { "authorization", "promptAnswer" }) {
        if (auto* v = core::member(d, key)) {
            auto status = authorizationStatusFromString(core::textOf(*v));
            if (!status)
                return fail(std::string("unknown ") + key + " \"" + core::textOf(*v)
                    + "\" (notDetermined, restricted, denied, always, whenInUse)");
            (std::string(key) == "authorization" ? s.status : s.promptAnswer) = *status;
        }
    }
    if (auto* v = core::member(d, "fix")) {
        if (v->is_null()) {
            // An explicit null forgets the position, while an absent key leaves the current one in
            // place.
            s.fix.reset();
        } else {
            if (!v->is_object() || !core::has(*v, "latitude") || !core::has(*v, "longitude"))
                return fail("\"fix\" needs \"latitude\" and \"longitude\"");
            LocationFix f;
            f.coordinate = { core::doubleAt(*v, "latitude"), core::doubleAt(*v, "longitude") };
            // A missing accuracy becomes 65 metres. The timestamp is not set here, because it is
            // stamped when the fix is delivered.
            f.horizontalAccuracy = core::doubleAt(*v, "accuracy", 65);
            f.altitude = core::doubleAt(*v, "altitude", 0);
            if (!isValidCoordinate(f.coordinate))
                return fail("\"fix\" is not a valid coordinate");
            s.fix = f;
        }
    }
    if (auto* v = core::member(d, "address")) {
        if (v->is_null()) {
            s.address.reset();
        } else if (v->is_string()) {
            // A plain text replaces the whole address, so province, city and the other parts from
            // an earlier description do not linger.
            s.address = ReGeocode {};
            s.address->formattedAddress = v->get<std::string>();
        } else if (v->is_object()) {
            ReGeocode r;
            r.formattedAddress = core::textAt(*v, "formattedAddress");
            r.province = core::textAt(*v, "province");
            r.city = core::textAt(*v, "city");
            r.district = core::textAt(*v, "district");
            r.street = core::textAt(*v, "street");
            r.number = core::textAt(*v, "number");
            s.address = r;
        } else {
            return fail("\"address\" must be a text or an object");
        }
    }
    // Negative delays are raised to 0, so -3 means the fix is found without waiting.
    if (auto* v = core::member(d, "fixDelay"))
        s.fixDelay = std::max(0.0, core::doubleOf(*v));
    if (auto* v = core::member(d, "reGeocodeDelay"))
        s.reGeocodeDelay = std::max(0.0, core::doubleOf(*v));
    if (auto* v = core::member(d, "fixError")) {
        // Null or false clears the failure. Any other value sets one, with the locate-failed code
        // and the value's text as its description.
        if (v->is_null() || (v->is_boolean() && !v->get<bool>()))
            s.fixFailure.reset();
        else
            s.fixFailure = LocationError { kLocationErrorLocateFailed, core::textOf(*v) };
    }
    // Only keys that can alter a report cause one. Delays, the address and the prompt answer
    // matter to single fixes alone, and clearing a failure is not announced.
    bool tell = core::member(d, "fix") || core::member(d, "servicesEnabled") || core::member(d, "authorization")
        || (core::member(d, "fixError") && s.fixFailure);
    m_settings = s;
    if (tell)
        tellManagers();
    return true;
}

bool LocationService::servicesEnabled() const
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    return m_settings.servicesEnabled;
}

// Setting the value it already has posts nothing. The lock is released before tellManagers(),
// whose posted callback takes the same non-recursive mutex.
void LocationService::setServicesEnabled(bool enabled)
{
    {
        std::lock_guard lock(m_mutex);
        checkHomeLocked();
        if (m_settings.servicesEnabled == enabled)
            return;
        m_settings.servicesEnabled = enabled;
    }
    tellManagers();
}

// Gives the app's own permission even while the services are off; the Denied that managers hear in
// that case comes from reported().
AuthorizationStatus LocationService::authorizationStatus() const
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    return m_settings.status;
}

void LocationService::setAuthorizationStatus(AuthorizationStatus status)
{
    {
        std::lock_guard lock(m_mutex);
        checkHomeLocked();
        if (m_settings.status == status)
            return;
        m_settings.status = status;
    }
    tellManagers();
}

// Affects later prompts only; a permission already decided is not changed by it.
void LocationService::setPromptAnswer(AuthorizationStatus answer)
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    m_settings.promptAnswer = answer;
}

int LocationService::promptsShown() const
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    return m_settings.prompts;
}

// From the defaults the first call counts one prompt, stores Always and tells the managers; a
// second call finds the status decided and just returns Always. With the services off nothing is
// asked and the stored status comes back, possibly still NotDetermined.
AuthorizationStatus LocationService::requestAuthorization()
{
    AuthorizationStatus status;
    bool answered = false;
    {
        std::lock_guard lock(m_mutex);
        checkHomeLocked();
        auto& s = m_settings;
        if (s.servicesEnabled && s.status == AuthorizationStatus::NotDetermined) {
            ++s.prompts;
            s.status = s.promptAnswer;
            // A prompt answer of NotDetermined leaves the question open: the prompt is counted,
            // nobody is told, and the next request asks again.
            answered = s.status != AuthorizationStatus::NotDetermined;
        }
        status = s.status;
    }
    if (answered)
        tellManagers();
    return status;
}

// Clearing the position also posts a report, which lets updating managers hear a stored fix
// failure that a known position was hiding.
void LocationService::setFix(std::optional<LocationFix> fix)
{
    {
        std::lock_guard lock(m_mutex);
        checkHomeLocked();
        m_settings.fix = fix;
    }
    tellManagers();
}

void LocationService::setCoordinate(double latitude, double longitude, double accuracy)
{
    LocationFix f;
    f.coordinate = { latitude, longitude };
    f.horizontalAccuracy = accuracy;
    setFix(f);
}

std::optional<LocationFix> LocationService::fix() const
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    return m_settings.fix;
}

// No report is posted, since reports carry no address. A reverse geocoding already waiting reads
// the address again when its delay ends and so picks up the new one.
void LocationService::setAddress(std::optional<ReGeocode> address)
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    m_settings.address = std::move(address);
}

void LocationService::setFormattedAddress(const std::string& address)
{
    ReGeocode r;
    r.formattedAddress = address;
    setAddress(r);
}

std::optional<ReGeocode> LocationService::address() const
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    return m_settings.address;
}

// Read when a request begins its search; a request whose timer is already running keeps the delay
// it started with.
void LocationService::setFixDelay(double seconds)
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    m_settings.fixDelay = std::max(0.0, seconds);
}

void LocationService::setReGeocodeDelay(double seconds)
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    m_settings.reGeocodeDelay = std::max(0.0, seconds);
}

void LocationService::setFixFailure(std::optional<LocationError> error)
{
    // Noted before the error is moved into the settings.
    bool failing = error.has_value();
    {
        std::lock_guard lock(m_mutex);
        checkHomeLocked();
        m_settings.fixFailure = std::move(error);
    }
    // Managers following the position hear of a fix that fails; one that works again needs no word.
    if (failing)
        tellManagers();
}

void LocationService::setApiKey(const std::string& key)
{
    std::lock_guard lock(m_mutex);
    m_apiKey = key;
    // The key is tied to the app home's generation rather than to Settings, so neither reset() nor
    // a change of home identity clears the string itself.
    m_apiKeyGeneration = core::AppHome::generation();
}

bool LocationService::hasApiKey() const
{
    std::lock_guard lock(m_mutex);
    // A key set under an earlier generation counts as absent even though its text is still stored.
    return !m_apiKey.empty() && m_apiKeyGeneration == core::AppHome::generation();
}

std::vector<LocationService::Request> LocationService::requests() const
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    return m_settings.requests;
}

// ---------------------------------------------------------------------------------------------------
// LocationManager

struct LocationManager::Active {
    bool withReGeocode = false;
    // Called from finish(). A request that is stopped, or whose manager is destroyed, drops it
    // without a call.
    LocationCompletion completion;
    core::TimerRef step; // the pending step of the request

    // The step's callback holds the request: an ended request lets its step go, or the two would
    // keep each other alive.
    void endStep()
    {
        if (step)
            step->invalidate();
        step.reset();
    }
};

std::shared_ptr<LocationManager> LocationManager::create()
{
    // The constructor is private, so std::make_shared cannot reach it. Managers must be owned by a
    // shared_ptr, because the timers use weak_from_this() and follow() uses shared_from_this().
    return std::shared_ptr<LocationManager>(new LocationManager());
}

LocationManager::~LocationManager()
{
    // The step's callback holds the request and the request holds the step, so releasing m_active
    // alone would leave both alive.
    if (m_active)
        m_active->endStep();
}

bool LocationManager::locationServicesEnabled()
{
    return LocationService::current().servicesEnabled();
}

AuthorizationStatus LocationManager::authorizationStatus()
{
    return LocationService::current().authorizationStatus();
}

AuthorizationStatus LocationManager::requestWhenInUseAuthorization()
{
    return LocationService::current().requestAuthorization();
}

void LocationManager::setDelegate(std::weak_ptr<LocationManagerDelegate> delegate)
{
    m_delegate = std::move(delegate);
}

std::shared_ptr<LocationManagerDelegate> LocationManager::delegate() const
{
    // Null once the delegate is gone. Callers keep the returned pointer for the length of a
    // callback, so the delegate cannot vanish in the middle of it.
    return m_delegate.lock();
}

bool LocationManager::requestLocation(bool withReGeocode, LocationCompletion completion)
{
    // A request whose pending step was dropped with the main loop (a relaunch) is over.
    if (m_active && (!m_active->step || !m_active->step->isValid())) {
        m_active->endStep();
        m_active.reset();
    }
    if (m_active) {
        core::log::debug(kLocationArea, "a single fix is already running; request refused");
        return false;
    }
    // Logged before the permission is looked at: a request that later fails for lack of permission
    // is in the log, one refused above because another is running is not.
    auto& service = LocationService::current();
    {
        std::lock_guard lock(service.m_mutex);
        service.checkHomeLocked();
        service.m_settings.requests.push_back({ core::Date::now(), withReGeocode });
    }
    auto active = std::make_shared<Active>();
    active->withReGeocode = withReGeocode;
    active->completion = std::move(completion);
    // The pointer also serves as the request's identity. Each timer callback compares it with
    // m_active and gives up if the request was stopped or replaced while the timer waited.
    m_active = active;
    std::weak_ptr<LocationManager> weak = weak_from_this();
    // Even a request bound to fail goes through the loop, so the completion does not run before
    // requestLocation() has returned. Only a weak reference to the manager is captured, so a
    // pending request does not keep it alive.
    active->step = core::RunLoop::main().postAfter(0, [weak, active] {
        auto self = weak.lock();
        if (!self || self->m_active != active)
            return;
        auto& service = LocationService::current();
        // A permission not decided yet is asked for first.
        AuthorizationStatus status = service.requestAuthorization();
        // Checked before the permission, because with the services off requestAuthorization() may
        // still return Always or WhenInUse.
        if (!service.servicesEnabled()) {
            self->finish(active, std::nullopt, std::nullopt,
                LocationError { kLocationErrorLocateFailed, "location services are switched off" });
            return;
        }
        if (!grants(status)) {
            self->finish(active, std::nullopt, std::nullopt,
                LocationError { kLocationErrorLocateFailed,
                    std::string("the app may not use the location (") + toString(status) + ")" });
            return;
        }
        self->startFix(active);
    });
    return true;
}

// Chooses between three outcomes: a configured failure ends the request at once, a position that
// is missing or too slow leads to a time-out, and otherwise the fix is delivered after its delay.
// The settings are copied under one lock so that they belong together, and the lock is gone before
// finish() runs the owner's code.
void LocationManager::startFix(const std::shared_ptr<Active>& active)
{
    auto& service = LocationService::current();
    std::optional<LocationError> failure;
    bool found;
    double delay;
    {
        std::lock_guard lock(service.m_mutex);
        service.checkHomeLocked();
        failure = service.m_settings.fixFailure;
        found = service.m_settings.fix.has_value();
        delay = service.m_settings.fixDelay;
    }
    if (failure) {
        finish(active, std::nullopt, std::nullopt, failure);
        return;
    }
    std::weak_ptr<LocationManager> weak = weak_from_this();
    double timeout = m_locationTimeout;
    // With a time-out of 30, a delay of 2 delivers after 2 s, while a delay of exactly 30 fails
    // after 30 s. Once this branch is taken the request can only fail: a position set during the
    // wait does not rescue it.
    if (!found || delay >= timeout) {
        active->step = core::RunLoop::main().postAfter(timeout, [weak, active, timeout] {
            auto self = weak.lock();
            if (!self || self->m_active != active)
                return;
            self->finish(active, std::nullopt, std::nullopt,
                LocationError { kLocationErrorLocateFailed,
                    "no position found within " + std::to_string(static_cast<int>(timeout)) + " s" });
        });
        return;
    }
    active->step = core::RunLoop::main().postAfter(delay, [weak, active] {
        auto self = weak.lock();
        if (!self || self->m_active != active)
            return;
        // Read afresh instead of using the value seen when the search began: a position moved
        // during the delay is reported where it is now, and one cleared meanwhile ends in an
        // error.
        auto fix = LocationService::current().fix();
        if (!fix) {
            self->finish(active, std::nullopt, std::nullopt,
                LocationError { kLocationErrorLocateFailed, "the position was lost" });
            return;
        }
        fix->timestamp = core::Date::now();
        // The delegate hears of a single fix as soon as it is found, before any address lookup and
        // before the completion.
        if (auto d = self->delegate())
            d->locationManagerDidUpdateLocation(*self, *fix);
        if (!active->withReGeocode) {
            self->finish(active, fix, std::nullopt, std::nullopt);
            return;
        }
        self->startReGeocode(active, *fix);
    });
}

// The second half of a request that wants an address. Each failure here still passes the fix to
// finish(), so the completion gets a position together with an error and the delegate is not told
// of a failure.
void LocationManager::startReGeocode(const std::shared_ptr<Active>& active, LocationFix fix)
{
    auto& service = LocationService::current();
    std::optional<ReGeocode> address;
    double delay;
    {
        std::lock_guard lock(service.m_mutex);
        service.checkHomeLocked();
        address = service.m_settings.address;
        delay = service.m_settings.reGeocodeDelay;
    }
    // A missing address fails without waiting for the delay; the delay applies only when there is
    // something to find.
    if (!address) {
        finish(active, fix, std::nullopt, LocationError { kLocationErrorReGeocodeFailed, "no address for this position" });
        return;
    }
    std::weak_ptr<LocationManager> weak = weak_from_this();
    double timeout = m_reGeocodeTimeout;
    if (delay >= timeout) {
        active->step = core::RunLoop::main().postAfter(timeout, [weak, active, fix, timeout] {
            auto self = weak.lock();
            if (!self || self->m_active != active)
                return;
            self->finish(active, fix, std::nullopt,
                LocationError { kLocationErrorReGeocodeFailed,
                    "no address found within " + std::to_string(static_cast<int>(timeout)) + " s" });
        });
        return;
    }
    // The fix is captured by value, so the completion gets the position found in the first step
    // even if the phone has moved since.
    active->step = core::RunLoop::main().postAfter(delay, [weak, active, fix] {
        auto self = weak.lock();
        if (!self || self->m_active != active)
            return;
        // The address may have been changed or cleared during the delay, so the current one is
        // used.
        auto address = LocationService::current().address();
        if (!address) {
            self->finish(active, fix, std::nullopt,
                LocationError { kLocationErrorReGeocodeFailed, "no address for this position" });
            return;
        }
        self->finish(active, fix, address, std::nullopt);
    });
}

void LocationManager::finish(const std::shared_ptr<Active>& active, std::optional<LocationFix> fix,
    std::optional<ReGeocode> address, std::optional<LocationError> error)
{
    // Cleared before any callback runs, so isRequesting() is already false there and the owner can
    // ask for the next fix from inside its completion. The comparison keeps a newer request from
    // being cleared by an older one.
    if (m_active == active)
        m_active.reset();
    active->endStep();
    // An error about the address alone comes with a fix and goes to the completion only.
    if (error && !fix) {
        if (auto d = delegate())
            d->locationManagerDidFail(*this, *error);
    }
    auto completion = std::move(active->completion);
    if (completion)
        completion(fix, address, error);
}

void LocationManager::stopUpdatingLocation()
{
    // The running single fix, if any, ends without an answer.
    if (m_active) {
        m_active->endStep();
        m_active.reset();
    }
    // Watched regions and the enrollment stay, so the manager still hears of crossings and
    // permission changes.
    m_updating = false;
}

void LocationManager::startUpdatingLocation()
{
    m_updating = true;
    follow();
}

void LocationManager::follow()
{
    // Changes of the permission are told from here on.
    if (!m_toldStatus)
        m_toldStatus = reported(locationServicesEnabled(), authorizationStatus());
    // Enrolling twice is harmless, as enroll() ignores a manager already listed.
    LocationService::current().enroll(shared_from_this());
    // The report goes to all enrolled managers, not just this one, so another manager that is
    // updating hears the current position again.
    LocationService::current().tellManagers();
}

void LocationManager::startMonitoringForRegion(const CircularRegion& region)
{
    // Replacing a region also forgets which side the phone was on. The next report with a position
    // sets it anew without an enter or exit call, even if the circle is the same.
    stopMonitoringForRegion(region.identifier);
    m_regions.push_back({ region, std::nullopt });
    follow();
}

void LocationManager::stopMonitoringForRegion(const std::string& identifier)
{
    std::erase_if(m_regions, [&](const Watched& w) { return w.region.identifier == identifier; });
}

std::vector<CircularRegion> LocationManager::monitoredRegions() const
{
    std::vector<CircularRegion> out;
    for (const auto& w : m_regions)
        out.push_back(w.region);
    return out;
}

// Handles one report in a fixed order: permission change, loss of use, then failure or position,
// then regions. A delegate can change this manager during any of these calls, so the delegate and
// the flags are looked at again between steps.
void LocationManager::serviceChanged(const Report& report)
{
    bool changed = m_toldStatus && *m_toldStatus != report.status;
    // Updated before the delegate is called, so the same change is told once.
    m_toldStatus = report.status;
    bool allowed = grants(report.status);
    if (changed) {
        if (auto d = delegate())
            d->locationManagerDidChangeAuthorization(*this, report.status);
        // Looked up again: the delegate may have stopped the updates or let go of the manager.
        if (auto d = delegate(); d && m_updating && !allowed)
            d->locationManagerDidFail(*this,
                LocationError { kLocationErrorDenied,
                    !report.servicesEnabled ? "location services are switched off"
                        : std::string("the app may not use the location (") + toString(report.status) + ")" });
    }
    // The known sides of the regions are left alone while positions may not be used. If the phone
    // crosses a circle in that time, the crossing is reported when a later report is allowed and
    // has a position.
    if (!allowed)
        return;
    if (!report.fix) {
        // A failure is passed on only when no position is known; with one, the position is
        // reported and the failure concerns single fixes alone.
        if (auto d = delegate(); d && m_updating && report.failure)
            d->locationManagerDidFail(*this, *report.failure);
        return;
    }
    const auto& fix = report.fix;
    auto d = delegate();
    if (m_updating && d)
        d->locationManagerDidUpdateLocation(*this, *fix);
    // Copied: a delegate may change the regions while it is told about one.
    auto regions = m_regions;
    for (auto& w : regions) {
        // The edge belongs to the circle. With a radius of 100, distances of 120, 100 and 150
        // metres in turn give: outside, silently noted; an enter call; an exit call.
        bool inside = distanceInMeters(w.region.center, fix->coordinate) <= w.region.radius;
        // Looked up in the live list by the whole region, not the identifier, so one that was
        // stopped or given another circle during this loop is skipped.
        auto it = std::find_if(m_regions.begin(), m_regions.end(), [&](const Watched& x) { return x.region == w.region; });
        if (it == m_regions.end() || it->inside == inside)
            continue;
        bool known = it->inside.has_value();
        // Recorded even without a delegate, so one set later does not hear of a crossing that
        // happened before it.
        it->inside = inside;
        // The first position only tells where the phone is; a crossing is a change after that.
        if (!known || !d)
            continue;
        if (inside)
            d->locationManagerDidEnterRegion(*this, w.region);
        else
            d->locationManagerDidExitRegion(*this, w.region);
    }
}

void LocationService::enroll(const std::shared_ptr<LocationManager>& manager)
{
    std::lock_guard lock(m_managersMutex);
    // Destroyed managers do not take themselves off the list; their dead entries are swept out
    // here.
    std::erase_if(m_managers, [](const std::weak_ptr<LocationManager>& w) { return w.expired(); });
    for (const auto& w : m_managers)
        if (w.lock() == manager)
            return;
    m_managers.push_back(manager);
}

// Returns owning pointers so callers can use the managers with the mutex released. A delegate may
// then start a region, which enrolls again, and a manager let go during a broadcast lives until
// the broadcast is over.
std::vector<std::shared_ptr<LocationManager>> LocationService::enrolled() const
{
    std::lock_guard lock(m_managersMutex);
    std::vector<std::shared_ptr<LocationManager>> out;
    for (const auto& w : m_managers)
        if (auto m = w.lock())
            out.push_back(std::move(m));
    return out;
}

void LocationService::tellManagers()
{
    // The state is read when the callback runs, not when it is posted. Switching the services off
    // and on again before the loop turns gives two reports that both say on, and no permission
    // change is told.
    core::RunLoop::main().post([] {
        auto& service = LocationService::current();
        LocationManager::Report report { std::nullopt, true, AuthorizationStatus::NotDetermined, std::nullopt };
        {
            // Held only while the report is filled. Delegates called below may use the service,
            // whose methods lock this mutex, and would deadlock if it were still held.
            std::lock_guard lock(service.m_mutex);
            service.checkHomeLocked();
            const auto& s = service.m_settings;
            report.fix = s.fix;
            report.servicesEnabled = s.servicesEnabled;
            report.status = reported(s.servicesEnabled, s.status);
            report.failure = s.fixFailure;
            if (report.fix)
                report.fix->timestamp = core::Date::now();
        }
        for (const auto& m : service.enrolled())
            m->serviceChanged(report);
    });
}

// A region watched by two managers appears twice.
std::vector<CircularRegion> LocationService::monitoredRegions() const
{
    std::vector<CircularRegion> out;
    for (const auto& m : enrolled())
        for (auto& r : m->monitoredRegions())
            out.push_back(r);
    return out;
}

int LocationService::updatingManagers() const
{
    int n = 0;
    for (const auto& m : enrolled())
        n += m->isUpdatingLocation();
    return n;
}

// ---------------------------------------------------------------------------------------------------
// Coordinates

namespace {

// About 52.36; it scales degrees for the small sine and cosine ripple in both directions of the
// BD-09 offset.
constexpr double kXPi = std::numbers::pi * 3000.0 / 180.0;

// Takes off the fixed offsets first and then the ripple, in polar form with longitude as x and
// latitude as y. The ripple is evaluated at the shifted point rather than the true GCJ-02 point,
// so the result is close but not exact, and convertToMapCoordinate() refines it.
Coordinate bd09ToGcj02Approx(const Coordinate& bd)
{
    double x = bd.longitude - 0.0065;
    double y = bd.latitude - 0.006;
    double z = std::sqrt(x * x + y * y) - 0.00002 * std::sin(y * kXPi);
    double theta = std::atan2(y, x) - 0.000003 * std::cos(x * kXPi);
    return { z * std::sin(theta), z * std::cos(theta) };
}

} // namespace

// Treats the point as a radius and an angle, disturbs each slightly, and adds the fixed offsets
// after turning back to latitude and longitude.
Coordinate gcj02ToBd09(const Coordinate& g)
{
    double x = g.longitude;
    double y = g.latitude;
    double z = std::sqrt(x * x + y * y) + 0.00002 * std::sin(y * kXPi);
    double theta = std::atan2(y, x) + 0.000003 * std::cos(x * kXPi);
    return { z * std::sin(theta) + 0.006, z * std::cos(theta) + 0.0065 };
}

Coordinate convertToMapCoordinate(CoordinateSystem from, const Coordinate& point)
{
    if (from != CoordinateSystem::BD09)
        return point;
    Coordinate g = bd09ToGcj02Approx(point);
    // Two fixed-point steps: move the estimate by how far its forward image misses the input.
    for (int i = 0; i < 2; ++i) {
        Coordinate back = gcj02ToBd09(g);
        g.latitude += point.latitude - back.latitude;
        g.longitude += point.longitude - back.longitude;
    }
    // Near the edge of the range the shift can leave it: a BD-09 longitude of -180 becomes about
    // -180.0065, so the input is returned instead. NaN or infinite input ends here too.
    if (!isValidCoordinate(g))
        return point;
    return g;
}

double distanceInMeters(const Coordinate& a, const Coordinate& b)
{
    constexpr double rad = std::numbers::pi / 180.0;
    double lat1 = a.latitude * rad;
    double lat2 = b.latitude * rad;
    double dLat = (b.latitude - a.latitude) * rad;
    double dLon = (b.longitude - a.longitude) * rad;
    double h = std::sin(dLat / 2) * std::sin(dLat / 2) + std::cos(lat1) * std::cos(lat2) * std::sin(dLon / 2) * std::sin(dLon / 2);
    // Rounding can push h just past 1 for points on opposite sides of the globe, and asin would
    // then give NaN.
    h = std::min(1.0, std::max(0.0, h));
    // One degree of latitude along a meridian comes out as about 111195 metres.
    return 2 * kEarthRadiusMeters * std::asin(std::sqrt(h));
}

} // namespace device
