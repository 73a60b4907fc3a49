#pragma once
// Header texts of a week (Monday to Sunday) in the device's zone: the month label "%d月" of the
// reference moment, then the seven day numbers.

#include <string>
#include <vector>

namespace kestro {

class DateUtils {
public:
    // The current week; on a Sunday the week that ends that day.
    static std::vector<std::string> getDatesOfCurrence();
    // The week of the moment `weeks` weeks from now (604 800 s each); on a Sunday the coming week.
    static std::vector<std::string> getDatesSinceCurence(int weeks);
};

} // namespace kestro
