#pragma once
// Byte encodings and digests shared by the app and the platform.

#include <optional>
#include <string>
#include <string_view>

namespace core {

// Standard base64 with padding. lineLength > 0 breaks the output with "\r\n" every lineLength
// characters (64 and 76 are the platform's line options).
std::string base64Encode(std::string_view bytes, size_t lineLength = 0);
// Strict decode: nothing when the text is not base64. Line breaks ("\r", "\n") are ignored only
// when ignoreLineBreaks is set.
std::optional<std::string> base64Decode(std::string_view text, bool ignoreLineBreaks = false);

// Lower-case hexadecimal, two digits a byte.
std::string hexEncode(std::string_view bytes);
std::string md5Hex(std::string_view bytes);
std::string sha256Hex(std::string_view bytes);
// Bytes from the system's cryptographic random source.
std::string randomBytes(size_t count);

// Percent-encoding of a form field (application/x-www-form-urlencoded).
std::string formEncode(std::string_view text);
std::string urlDecode(std::string_view text);
// Text as it stands inside an HTML or XML element or attribute: & < > " ' as character references.
std::string markupEscaped(std::string_view text);

} // namespace core
