#include "Platform/UI/LocationCommands.h"

#include "Platform/Core/RunLoop.h"
#include "Platform/Device/Location.h"

#include <cstdlib>

namespace ui {

namespace {
bool number(const std::string& text, double& out)
{
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return !text.empty() && end && *end == '\0';
}
} // namespace

bool runLocationCommand(const std::string& args, std::string& error)
{
    auto words = splitScriptWords(args);
    auto& service = device::LocationService::current();
    if (words.empty()) {
        error = "location LAT LON [\"ADDRESS\"] | on | off | allow STATUS | noaddress | fail | nofix";
        return false;
    }
    const std::string& what = words[0];
    if (what == "on" || what == "off") {
        service.setServicesEnabled(what == "on");
    } else if (what == "allow" && words.size() == 2) {
        auto status = device::authorizationStatusFromString(words[1]);
        if (!status) {
            error = "location allow notDetermined|restricted|denied|always|whenInUse";
            return false;
        }
        service.setAuthorizationStatus(*status);
    } else if (what == "noaddress") {
        service.setAddress(std::nullopt);
    } else if (what == "nofix") {
        service.setFix(std::nullopt);
    } else if (what == "fail") {
        service.setFixFailure(device::LocationError { device::kLocationErrorLocateFailed, "failed" });
    } else {
        double lat = 0, lon = 0;
        if (words.size() < 2 || words.size() > 3 || !number(words[0], lat) || !number(words[1], lon)
            || !device::isValidCoordinate({ lat, lon })) {
            error = "location LAT LON [\"ADDRESS\"]: latitude -90..90 and longitude -180..180";
            return false;
        }
        service.setFixFailure(std::nullopt);
        if (words.size() == 3)
            service.setFormattedAddress(words[2]);
        service.setCoordinate(lat, lon);
    }
    core::RunLoop::main().runUntilIdle();
    return true;
}

void addLocationCommands(ScriptRunner& runner)
{
    runner.addCommand(
        "location", [](const std::string& args, std::ostream&, std::string& error) { return runLocationCommand(args, error); },
        "move the phone or change its location service",
        "location LAT LON [\"ADDRESS\"] | on | off | allow STATUS | noaddress | nofix | fail");
}

} // namespace ui
