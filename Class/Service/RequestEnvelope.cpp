/*
 * Turns a server function and its arguments into the text that is posted. buildParam encodes each
 * argument by the kind of its key, buildEnvelope wraps the result with the function's name, and
 * encodeEnvelope serializes the whole. Only buildParam can give nothing, and its caller has to
 * check that before going on.
 */
#include "Class/Service/RequestEnvelope.h"

#include "Class/Service/AppConfig.h"
#include "Class/Service/SecKeyWrapper.h"

#include "Platform/Core/Encoding.h"

#include <climits>

namespace kestro {

namespace {
// Values out of range stop at the nearest limit instead of wrapping: 3000000000 becomes
// 2147483647.
long long clampToInt32(long long v)
{
    return std::min<long long>(std::max<long long>(v, INT_MIN), INT_MAX);
}
}

std::optional<core::Value> buildParam(const ServerFunction& function, const std::vector<std::string>& args,
                                      const std::string& token)
{
    static const std::string kNone;
    core::Value param = core::Value::object();
    for (size_t i = 0; i < function.keys.size(); ++i) {
        const auto& key = function.keys[i];
        // Arguments pair with keys by position, so their order matters; surplus ones are ignored.
        // The static empty text gives the reference something to bind to when an argument is
        // missing.
        const std::string& arg = i < args.size() ? args[i] : kNone;
        std::string name(key.name);
        switch (key.kind) {
        case ParamKind::Text:
            param[name] = arg;
            break;
        case ParamKind::Integer:
            param[name] = clampToInt32(core::intValue(arg));
            break;
        case ParamKind::Password: {
            auto cipher = SecKeyWrapper::encryptPassword(arg, AppConfig::current()->publicKey());
            // One password that cannot be encrypted drops the whole parameter object, so no
            // request is built without it.
            if (!cipher)
                return std::nullopt;
            // The cipher text is already base64 when it comes back; these two rounds go on top of
            // that.
            param[name] = core::base64Encode(core::base64Encode(*cipher));
            break;
        }
        case ParamKind::FileData:
            param[name] = core::base64Encode(core::base64Encode(arg, 64));
            break;
        case ParamKind::AlwaysEmpty:
            param[name] = "";
            break;
        }
    }
    if (function.userKey)
        param["userKey"] = token;
    // Written after the function's own keys, so it would replace one of the same name.
    param["Source_PlatForm"] = "1";
    return param;
}

core::Value buildEnvelope(std::string_view comm, core::Value param)
{
    core::Value envelope = core::Value::object();
    envelope["CommType"] = "function";
    envelope["Comm"] = std::string(comm);
    envelope["Param"] = std::move(param);
    return envelope;
}

std::string encodeEnvelope(const core::Value& envelope)
{
    // Text that is not UTF-8 is written with replacement characters rather than failing the request.
    std::string json = envelope.dump(4, ' ', false, core::Value::error_handler_t::replace);
    return core::base64Encode(core::base64Encode(json));
}

} // namespace kestro
