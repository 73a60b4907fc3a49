#pragma once
// The server's function a request's form carries in its "interface" field, as a proxy in front of
// the sandbox reads it to count or cut a chosen function's requests (KeepAliveCutter's classifier).

#include "Platform/Core/Encoding.h"
#include "Sandbox/http/Envelope.h"

#include <string>
#include <variant>

namespace kestro::testing {

// "" for a request that carries no function (a picture, a page).
inline std::string functionOfForm(const std::string& /*path*/, const std::string& body)
{
    auto field = body.find("interface=");
    if (field == std::string::npos)
        return "";
    auto decoded = sandbox::decodeInterface(core::urlDecode(body.substr(field + 10, body.find('&', field) - field - 10)));
    auto* envelope = std::get_if<sandbox::Envelope>(&decoded);
    return envelope ? envelope->function : "";
}

} // namespace kestro::testing
