// Resetting and describing the whole simulated phone, and changing its time zone: kept apart from the
// environment's own state, which the HTTP client reads, so a program that only makes requests does not
// carry every simulated device (and the drawing and date libraries they need) along.

#include "Platform/Device/Environment.h"
#include "Platform/Device/Location.h"

#include "Platform/Device/Audio.h"
#include "Platform/Device/Beacons.h"
#include "Platform/Device/BleCentral.h"
#include "Platform/Device/Bluetooth.h"
#include "Platform/Device/Camera.h"

#include "Platform/Core/Dates.h"
#include "Platform/Core/Files.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <utility>

namespace device {

// The name goes through core::TimeZone first, and the identifier that object reports is what gets
// stored. The stored name and the default zone for dates therefore come from the same zone object.
void Environment::setTimeZone(const std::string& identifier)
{
    core::TimeZone zone(identifier);
    {
        // Held only for the assignment; the default zone is changed after the lock is released.
        std::lock_guard lock(m_mutex);
        m_timeZone = zone.identifier();
    }
    core::TimeZone::setDefaultZone(zone);
}

// Assigns the fields directly instead of calling the setters, so going back to active and
// reachable posts no notifications. The values repeat the member initialisers in the header, and
// the two have to be kept in step.
void Environment::reset()
{
    {
        std::lock_guard lock(m_mutex);
        m_screen = Size {};
        m_scale = 2;
        m_timeZone = "Asia/Shanghai";
        m_24HourClock = true;
        m_state = AppState::Active;
        m_network = true;
        m_calendar = true;
        m_mail = true;
        m_schemes.clear();
        m_opened.clear();
        m_sounds.clear();
        m_vibrations.clear();
    }
    // The other devices are separate singletons and are reset after the environment's lock is
    // released, so none of their code runs under it.
    Microphone::current().reset();
    AudioSession::shared().reset();
    ProximitySensor::current().reset();
    Speaker::current().reset();
    BluetoothRadio::current().reset();
    BeaconService::current().reset();
    Camera::current().reset();
    BlePeripherals::current().reset();
    // Names the zone the way the constructor does, rather than building one as setTimeZone() does.
    core::TimeZone::nameDefaultZone("Asia/Shanghai");
}

// Works in two passes over the same keys: the first validates and returns at the first problem,
// the second hands the values to the setters and devices. A new setting needs an entry in the
// known set, a check in the first pass and a step in the second.
bool Environment::apply(const core::Value& d, std::string* error)
{
    // Returns false so that a check can report and leave in one statement; the message is dropped
    // when the caller passed no error pointer.
    auto fail = [&](const std::string& message) {
        if (error)
            *error = message;
        return false;
    };
    if (!d.is_object())
        return fail("device description must be a JSON object");
    // Built once and shared by later calls. A key missing from this set is refused below even if
    // code further down handles it.
    static const std::set<std::string> known { "screen", "scale", "timeZone", "clock", "network", "calendarAccess",
                                               "installedApps", "canSendMail", "appState", "location",
                                               "microphone", "microphoneTone", "microphoneFile", "proximity",
                                               "bluetooth", "beacons", "camera", "peripherals" };
    // Stops at the first unknown key, so the message names one key even when several are wrong.
    for (auto it = d.begin(); it != d.end(); ++it) {
        if (!known.contains(it.key()))
            return fail("unknown device setting \"" + it.key() + "\"");
    }
    // Every value is checked before any is applied, so a description with a slip changes nothing.
    auto positive = [](const core::Value& v) { return v.is_number() && v.get<double>() > 0 && std::isfinite(v.get<double>()); };
    // The size is tested before the elements are indexed. [320, 480] passes; [320], [320, 0] and
    // ["320", 480] are refused.
    if (auto* s = core::member(d, "screen")) {
        if (!s->is_array() || s->size() != 2 || !positive((*s)[0]) || !positive((*s)[1]))
            return fail("\"screen\" must be [width, height] in points");
    }
    if (auto* v = core::member(d, "scale"); v && !positive(*v))
        return fail("\"scale\" must be a positive number");
    if (auto* v = core::member(d, "timeZone")) {
        if (!v->is_string())
            return fail("\"timeZone\" must be a zone name such as \"Asia/Shanghai\"");
        auto name = v->get<std::string>();
        // A name is accepted only if the zone built from it reports exactly the same identifier; a
        // name that resolves to some other identifier counts as unknown.
        if (core::TimeZone(name).identifier() != name)
            return fail("unknown time zone \"" + name + "\"");
    }
    // The number must be an integer in the JSON: 24 passes, while 24.0 and "24" do not.
    if (auto* v = core::member(d, "clock"); v && !(v->is_number_integer() && (v->get<long long>() == 12 || v->get<long long>() == 24)))
        return fail("\"clock\" must be 12 or 24 (hours)");
    for (const char* key : { "network", "canSendMail" })
        if (auto* v = core::member(d, key); v && !v->is_boolean())
            return fail("\"" + std::string(key) + "\" must be true or false");
    if (auto* v = core::member(d, "calendarAccess")) {
        // Both the words and plain booleans are allowed, so the second pass has to handle either
        // form.
        bool named = v->is_string() && (v->get<std::string>() == "granted" || v->get<std::string>() == "denied");
        if (!v->is_boolean() && !named)
            return fail("\"calendarAccess\" must be \"granted\", \"denied\", true or false");
    }
    if (auto* v = core::member(d, "installedApps")) {
        // An empty list passes, since std::all_of is true for an empty range; applying it leaves
        // no extra schemes installed.
        if (!v->is_array() || !std::all_of(v->begin(), v->end(), [](const core::Value& e) { return e.is_string(); }))
            return fail("\"installedApps\" must be a list of URL schemes");
    }
    if (auto* st = core::member(d, "appState")) {
        // A value that is not a string becomes empty text, which fails the comparison below with
        // the same message as a wrong word.
        auto v = st->is_string() ? st->get<std::string>() : std::string();
        if (v != "active" && v != "inactive" && v != "background")
            return fail("\"appState\" must be active, inactive or background");
    }
    // Bluetooth, beacons, peripherals and the camera are checked whole before anything is applied.
    using Check = bool (*)(const core::Value&, std::string*);
    const std::pair<const char*, Check> wholeChecks[] = { { "bluetooth", &BluetoothRadio::check },
        { "beacons", &BeaconService::check }, { "peripherals", &BlePeripherals::check }, { "camera", &Camera::check } };
    for (auto [key, check] : wholeChecks) {
        std::string why;
        // The device's own reason is prefixed with the key, giving a message of the form "camera":
        // reason.
        if (auto* v = core::member(d, key); v && !check(*v, &why))
            return fail("\"" + std::string(key) + "\": " + why);
    }
    // The location part is checked and applied as a whole first, so a bad one changes nothing.
    if (auto* v = core::member(d, "location")) {
        std::string why;
        if (!LocationService::current().apply(*v, &why))
            return fail("\"location\": " + why);
    }
    if (auto* v = core::member(d, "microphone")) {
        auto m = core::textOf(*v);
        if (m != "granted" && m != "denied" && m != "undetermined")
            return fail("\"microphone\" must be granted, denied or undetermined");
    }
    if (auto* v = core::member(d, "proximity"); v && core::textOf(*v) != "near" && core::textOf(*v) != "far")
        return fail("\"proximity\" must be near or far");
    if (auto* v = core::member(d, "microphoneFile")) {
        std::string why;
        if (!Microphone::current().useFile(core::textOf(*v), &why))
            return fail("\"microphoneFile\": " + why);
    }
    if (auto* v = core::member(d, "microphone")) {
        auto m = core::textOf(*v);
        // The first pass let only three words through, so whatever is neither granted nor denied
        // here is undetermined.
        Microphone::current().setPermission(m == "granted" ? RecordPermission::Granted
                : m == "denied"                               ? RecordPermission::Denied
                                                              : RecordPermission::Undetermined);
    }
    if (auto* v = core::member(d, "bluetooth"))
        BluetoothRadio::current().apply(*v);
    if (auto* v = core::member(d, "beacons"))
        BeaconService::current().apply(*v);
    if (auto* v = core::member(d, "camera"))
        Camera::current().apply(*v);
    if (auto* v = core::member(d, "peripherals"))
        BlePeripherals::current().apply(*v);
    if (auto* v = core::member(d, "microphoneTone"))
        Microphone::current().useTone(core::doubleOf(*v, 440));
    if (auto* v = core::member(d, "proximity"))
        ProximitySensor::current().setNear(core::textOf(*v) == "near");
    // Reading both elements without tests relies on the first pass, which required exactly two
    // positive finite numbers.
    if (auto* s = core::member(d, "screen"))
        setScreenSize((*s)[0].get<double>(), (*s)[1].get<double>());
    if (auto* v = core::member(d, "scale"))
        setScale(core::doubleOf(*v, 2));
    // Goes through the setter rather than the field, so the default zone for date formatting
    // changes along with the stored name.
    if (auto* v = core::member(d, "timeZone"))
        setTimeZone(core::textOf(*v));
    // Only 12 and 24 get this far, so anything other than 24 means the 12-hour clock.
    if (auto* v = core::member(d, "clock"))
        setUses24HourClock(v->get<long long>() == 24);
    // The setter posts the reachability notification only when the value differs from the current
    // one.
    if (auto* v = core::member(d, "network"))
        setNetworkReachable(core::boolOf(*v, true));
    // A string counts as granted unless it is "denied", and a boolean is taken as it stands:
    // "granted" and true allow access, "denied" and false refuse it.
    if (auto* v = core::member(d, "calendarAccess"))
        setCalendarAccessGranted(v->is_string() ? core::textOf(*v) != "denied" : core::boolOf(*v, true));
    if (auto* v = core::member(d, "canSendMail"))
        setCanSendMail(core::boolOf(*v, true));
    if (auto* v = core::member(d, "installedApps"); v && v->is_array()) {
        // The new set replaces the installed schemes instead of adding to them, and repeated names
        // collapse: ["a", "b", "a"] installs two.
        std::set<std::string> schemes;
        for (const auto& s : *v)
            schemes.insert(core::textOf(s));
        setInstalledSchemes(std::move(schemes));
    }
    if (auto* v = core::member(d, "appState")) {
        auto s = core::textOf(*v);
        // "active" is the remaining case, as the first pass refused other words. The setter
        // notifies observers if this changes the state.
        setAppState(s == "background" ? AppState::Background : s == "inactive" ? AppState::Inactive : AppState::Active);
    }
    return true;
}

// Reads the file, parses it and passes the result to apply(). An unreadable file and invalid JSON
// get separate messages naming the path; a failure inside apply() keeps that method's own message.
bool Environment::loadFile(const std::string& path, std::string* error)
{
    auto text = core::files::read(path);
    if (!text) {
        if (error)
            *error = "cannot read device file " + path;
        return false;
    }
    auto parsed = core::parseJson(*text);
    if (!parsed) {
        if (error)
            *error = "device file " + path + " is not JSON";
        return false;
    }
    return apply(*parsed, error);
}

} // namespace device
