#pragma once
// Small helpers many screens share: operations on text (trimming, validators for the sign-in and
// account forms, MD5, base64 of request envelopes, URL encoding), and EWUtils, the app's file, sound,
// user-defaults and dialler shortcuts.

#include "Platform/Core/Files.h"
#include "Platform/Core/Value.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gfx {
class Image;
}

namespace kestro {

// Every space and every line feed removed.
std::string ew_removeSpacesAndLineBreaks(std::string_view text);
// Spaces and tabs trimmed at both ends.
std::string ew_removeSpaces(std::string_view text);
bool ew_hasSubString(std::string_view text, std::string_view sub);
// Every occurrence of `target` replaced (an empty target changes nothing).
std::string ew_replaceString(std::string_view text, std::string_view target, std::string_view replacement);
// The pieces between the separators (the whole text when the separator is empty).
std::vector<std::string> wk_sepratorwithString(std::string_view text, std::string_view separator);

// Validators: the whole text must match.
// Letters, digits and "._%+-", "@", letters, digits, "." and "-", then "." and 2 to 4 letters.
bool ew_checkEmail(std::string_view text);
// 11 digits; 7-8 digits; area code of 3-4 digits "-" 7-8 digits, optionally "-" and a 1-4 digit
// extension; 7-8 digits "-" a 1-4 digit extension.
bool ew_checkPhoneNumber(std::string_view text);
// Empty, or year (4 digits), month, day with at most one "-", "/" or white space between them; a year is
// a leap year when its last two digits are divisible by 4.
bool ew_checkTimeNumber(std::string_view text);
// 18 characters: region code not starting with 0, a 19xx birth date valid for its month (February up
// to 28), three digits, then a digit, "X" or "x". The check digit is not computed.
bool ew_checkIDNumber(std::string_view text);
// 6 to 20 ASCII letters and digits, neither all digits nor all letters.
bool ew_checkNumAndCharacter(std::string_view text);

// MD5 of the UTF-8 bytes up to the first zero byte, 32 lower-case hexadecimal digits.
std::string ew_md5Encrypt(std::string_view text);
// Standard base64 with padding, one line.
std::string ew_base64Encode(std::string_view text);
// The decoded text; nothing when the input is not base64 (line breaks included) or the bytes are not
// UTF-8.
std::optional<std::string> ew_base64Decode(std::string_view text);
// Percent-encoding (UTF-8) for use in an address; only letters, digits and "-_.!~*'()" stay as they are.
std::string ew_urlEncode(std::string_view text);
// Every percent escape replaced; a "%" not followed by two hexadecimal digits stays.
std::string ew_urlDecode(std::string_view text);

class EWUtils {
public:
    // The build number ("CFBundleVersion"), sent as "client_version" at logout.
    static std::string ew_bundleVersion();
    static core::fs::path ew_documentsPath();
    static core::fs::path ew_cachePath();
    // "name.ext" in the resources; "" when there is no such resource.
    static std::string ew_bundleFile(const std::string& fileName);
    static core::fs::path ew_documentFile(const std::string& name);
    static bool ew_fileExist(const std::string& name);
    // Plays the sound file (nothing when the path is empty or the file is missing).
    static void ew_playSound(const std::string& path);
    static void ew_playSoundWithVibrate(const std::string& path);
    static void ew_playVibrate();
    // Ends every notification observation of the owner.
    static void uninstallNotification(const void* owner);
    // Stores a value in the user defaults (a null value is ignored).
    static void setObject(const core::Value& value, const std::string& key);
    static std::optional<core::Value> getObjectForKey(const std::string& key);
    static void deleteObject(const std::string& key);
    // Opens "telprompt:<number>" (the dialler asks before calling).
    static void ew_callNumber(const std::string& number);
    // The status bar, with the fade animation.
    static void showStatusBar();
    static void hideStatusBar();
    // The picture redrawn at half its width and half its height.
    static std::shared_ptr<gfx::Image> scaleToSize(const gfx::Image& image);
};

} // namespace kestro
