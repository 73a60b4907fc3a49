/*
 * Gives scripts three commands that alter the simulated Bluetooth surroundings: the radio's state,
 * the beacons in range and the LE peripherals in range. Each handler splits its argument text,
 * checks it, and calls the matching device service. On bad input it fills in the error text and
 * returns false; otherwise it runs the main loop until idle before returning true, so that work
 * queued there by the change is done by the time the script goes on. addBluetoothCommands connects
 * the handlers to a runner.
 */
#include "Platform/UI/BluetoothCommands.h"

#include "Platform/Device/BleCentral.h"

#include "Platform/Core/RunLoop.h"
#include "Platform/Device/Beacons.h"
#include "Platform/Device/Bluetooth.h"

#include <charconv>
#include <sstream>

namespace ui {

namespace {

// Accepts a text that is a number from end to end and fits 0 to 65535, the 16-bit range of a
// beacon's major and minor. "12a" fails because parsing stops before the end, "" because there are
// no digits, and "-1" and "70000" because of the range. Since out can be written even on failure,
// use it only when the result is true.
bool wholeNumber(const std::string& text, int& out)
{
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size() && out >= 0 && out <= 65535;
}

constexpr const char* kBluetoothUsage = "bluetooth on|off|unauthorized|unsupported|resetting|unknown | next STATE...";
constexpr const char* kBeaconUsage
    = "beacon add UUID [MAJOR [MINOR]] [immediate|near|far] | remove UUID [MAJOR [MINOR]] | clear | list";

} // namespace

bool runBluetoothCommand(const std::string& args, std::string& error)
{
    auto words = splitScriptWords(args);
    auto& radio = device::BluetoothRadio::current();
    if (words.empty()) {
        error = kBluetoothUsage;
        return false;
    }
    if (words[0] == "next") {
        // The states are collected first and handed over together, so one unknown word refuses the
        // command without changing the radio. "next" with nothing after it passes an empty list.
        std::vector<device::BluetoothState> states;
        for (size_t i = 1; i < words.size(); ++i) {
            auto s = device::bluetoothStateFromString(words[i]);
            if (!s) {
                error = kBluetoothUsage;
                return false;
            }
            states.push_back(*s);
        }
        radio.setNextStates(std::move(states));
    } else {
        // Extra words are treated like an unknown state: "on off" ends in the usage error instead
        // of taking the first word.
        auto s = words.size() == 1 ? device::bluetoothStateFromString(words[0]) : std::nullopt;
        if (!s) {
            error = kBluetoothUsage;
            return false;
        }
        radio.setState(*s);
    }
    core::RunLoop::main().runUntilIdle();
    return true;
}

bool runBeaconCommand(const std::string& args, std::ostream& out, std::string& error)
{
    auto words = splitScriptWords(args);
    auto& beacons = device::BeaconService::current();
    if (words.empty()) {
        error = kBeaconUsage;
        return false;
    }
    const std::string& what = words[0];
    if (what == "clear" && words.size() == 1) {
        beacons.clear();
    } else if (what == "list" && words.size() == 1) {
        for (const auto& b : beacons.beacons())
            out << b.proximityUUID << " " << b.major << " " << b.minor << " " << device::toString(b.proximity) << "\n";
    } else if ((what == "add" || what == "remove") && words.size() >= 2) {
        // The canonical form is used for both adding and removing, so the two commands name a
        // beacon the same way however the script spelled it.
        auto uuid = device::canonicalUUID(words[1]);
        if (!uuid) {
            error = "\"" + words[1] + "\" is not a UUID (8-4-4-4-12 hexadecimal digits)";
            return false;
        }
        std::vector<int> numbers;
        std::optional<device::Proximity> proximity;
        // Numbers must come before the proximity, at most two of them, the major first. "add UUID
        // 5 7 near" collects 5 and 7 and then Near; in "add UUID near 5" the 5 is refused, because
        // a proximity has already been read. A proximity is also refused for "remove".
        for (size_t i = 2; i < words.size(); ++i) {
            int n = 0;
            if (numbers.size() < 2 && !proximity && wholeNumber(words[i], n)) {
                numbers.push_back(n);
            } else if (auto p = device::proximityFromString(words[i]); p && what == "add" && !proximity) {
                proximity = p;
            } else {
                error = kBeaconUsage;
                return false;
            }
        }
        if (what == "add") {
            device::Beacon b;
            b.proximityUUID = *uuid;
            // Parts left out get defaults: "add UUID 5" makes a beacon with major 5, minor 0 and
            // proximity Near.
            b.major = numbers.size() > 0 ? numbers[0] : 0;
            b.minor = numbers.size() > 1 ? numbers[1] : 0;
            b.proximity = proximity.value_or(device::Proximity::Near);
            beacons.add(b);
        } else {
            // Here a missing number is passed on as absent, not as 0, so "remove UUID" and "remove
            // UUID 0" stay different requests.
            beacons.remove(*uuid, numbers.size() > 0 ? std::optional(numbers[0]) : std::nullopt,
                numbers.size() > 1 ? std::optional(numbers[1]) : std::nullopt);
        }
    } else {
        error = kBeaconUsage;
        return false;
    }
    core::RunLoop::main().runUntilIdle();
    return true;
}

namespace {

constexpr const char* kPeripheralUsage
    = "peripheral add ID [NAME] [echo] | notify ID CHARACTERISTIC HEX | remove ID | clear | list";

} // namespace

bool runPeripheralCommand(const std::string& args, std::ostream& out, std::string& error)
{
    std::istringstream in(args);
    std::string verb, id;
    in >> verb;
    auto& around = device::BlePeripherals::current();
    // The ID is read as part of the condition. When it is missing, none of the later branches
    // match the verb either, and the command ends in the usage error.
    if (verb == "add" && (in >> id)) {
        // A test peripheral: service FFF0 with FFF1 (notify) and FFF2 (write).
        device::BlePeripheralDescription described;
        described.identifier = id;
        std::string word;
        // The words after the ID may come in either order. "echo" is always taken as the flag, so
        // it cannot serve as a name, and of several other words the last one becomes the name.
        while (in >> word) {
            if (word == "echo")
                described.echoWrites = true;
            else
                described.name = described.localName = word;
        }
        described.services = { { "FFF0", { { .uuid = "FFF1", .notify = true }, { .uuid = "FFF2", .write = true } } } };
        around.add(described);
    } else if (verb == "notify" && (in >> id)) {
        std::string characteristic, hex;
        if (!(in >> characteristic >> hex)) {
            error = "peripheral notify needs the peripheral, the characteristic and the bytes: peripheral notify ID CHARACTERISTIC HEX";
            return false;
        }
        // The text is decoded before the peripheral is touched, so bad digits send nothing.
        auto bytes = device::bytesFromHex(hex);
        if (!bytes) {
            error = "peripheral notify takes the bytes as pairs of hexadecimal digits (e.g. 01ff), not \"" + hex + "\"";
            return false;
        }
        out << around.notify(id, characteristic, *bytes) << " subscribed\n";
    } else if (verb == "remove" && (in >> id)) {
        around.remove(id);
    } else if (verb == "clear") {
        for (const auto& p : around.peripherals())
            around.remove(p.identifier);
    } else if (verb == "list") {
        for (const auto& p : around.peripherals())
            out << p.identifier << " " << p.name << (p.echoWrites ? " echo" : "") << "\n";
    } else {
        error = kPeripheralUsage;
        return false;
    }
    core::RunLoop::main().runUntilIdle();
    return true;
}

void addBluetoothCommands(ScriptRunner& runner)
{
    // The usage texts registered here are the same constants the handlers return as errors, so
    // help and error messages stay alike. The "bluetooth" handler takes no output stream because
    // it prints nothing.
    runner.addCommand(
        "peripheral", [](const std::string& args, std::ostream& out, std::string& error) { return runPeripheralCommand(args, out, error); },
        "put Bluetooth LE peripherals in range of the phone, or take them away", kPeripheralUsage);
    runner.addCommand(
        "bluetooth", [](const std::string& args, std::ostream&, std::string& error) { return runBluetoothCommand(args, error); },
        "set the phone's Bluetooth state, or the states the next Bluetooth managers report", kBluetoothUsage);
    runner.addCommand(
        "beacon", [](const std::string& args, std::ostream& out, std::string& error) { return runBeaconCommand(args, out, error); },
        "put beacons in range of the phone, or take them away", kBeaconUsage);
}

} // namespace ui
