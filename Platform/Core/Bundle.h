#pragma once
// What the program knows about itself: its versions and its resource files.

#include <string>

namespace core {

class Bundle {
public:
    // "CFBundleShortVersionString", e.g. "1.0.0".
    static std::string shortVersion();
    // "CFBundleVersion", the build number.
    static std::string buildVersion();
    // The info dictionary's value for one of the two keys above ("" for anything else).
    static std::string infoValue(const std::string& key);
    // The resources folder: $KESTRO_RESOURCES, else the one of the source tree this was built from.
    static std::string resourceDirectory();
    static void setResourceDirectory(const std::string& dir);
    // "<resources>/<name>.<ext>" searched in the folder and its subfolders; "" when missing.
    static std::string pathForResource(const std::string& name, const std::string& ext);
};

} // namespace core
