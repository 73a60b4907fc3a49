/*
 * Unwraps a request's form field into an Envelope, one layer at a time: base64, base64 again, then
 * JSON whose members are checked. The first layer that fails ends the work with a string saying
 * why, so a caller must see which alternative of the variant it holds.
 */
#include "Sandbox/http/Envelope.h"

#include "Platform/Core/Encoding.h"

namespace sandbox {

std::optional<core::Value> parseRequestJson(std::string_view text)
{
    return core::parseJson(text);
}

std::variant<Envelope, std::string> decodeInterface(std::string_view field)
{
    if (field.empty())
        return std::string("missing form field \"interface\"");
    // Form decoding turns an unescaped "+" into a space; put it back before decoding base64.
    std::string outer(field);
    for (auto& c : outer)
        if (c == ' ')
            c = '+';
    auto inner = core::base64Decode(outer, true);
    if (!inner)
        return std::string("\"interface\" is not base64");
    // Only the outer layer went through form decoding, so this one gets no "+" repair.
    auto json = core::base64Decode(*inner, true);
    if (!json)
        return std::string("\"interface\" is not base64 of base64");
    // parseJson has the same limit; testing first gives excess depth its own message instead of
    // "not a JSON object".
    if (!core::jsonNestingWithin(*json, kMaxJsonNesting))
        return "the envelope nests deeper than " + std::to_string(kMaxJsonNesting) + " levels";
    auto value = core::parseJson(*json);
    if (!value || !value->is_object())
        return std::string("the envelope is not a JSON object");
    const auto* type = core::member(*value, "CommType");
    if (!type || !type->is_string() || type->get<std::string>() != "function")
        return std::string("\"CommType\" must be \"function\"");
    const auto* comm = core::member(*value, "Comm");
    if (!comm || !comm->is_string() || comm->get<std::string>().empty())
        return std::string("\"Comm\" must name a function");
    const auto* param = core::member(*value, "Param");
    if (param && !param->is_object())
        return std::string("\"Param\" must be an object");
    // An absent "Param" leaves this empty object, so param is an object either way.
    Envelope out { comm->get<std::string>(), core::Value::object() };
    // Moving is fine here: value is local and not read again.
    if (auto it = value->find("Param"); it != value->end())
        out.param = std::move(*it);
    return out;
}

} // namespace sandbox
