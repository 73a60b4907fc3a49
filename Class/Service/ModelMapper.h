#pragma once
// Fills reply models from the server's JSON. Each field takes the value under its own name:
// - a missing key or null leaves the field as it was;
// - text takes a text as it is and a number as its decimal text (1 -> "1", 2.5 -> "2.5", true -> "1");
// - an integer takes a number (a fraction dropped) or a text read like intValue ("12" -> 12, "abc" -> 0);
// - a dictionary takes an object as it is; a JsonList takes an array as it is;
// - a List<M> takes an array, each object in it filled into a new M; a Nested<M> takes an object;
// - a value of any other kind leaves the field as it was. Nothing here throws on a bad reply.

#include "Class/Service/ModelFields.h"

#include <optional>
#include <string_view>
#include <type_traits>

namespace kestro {

class ModelMapper {
public:
    // The model of a reply: nothing when there is no reply (null); a text holding JSON is read first;
    // a reply that is no dictionary gives a model with nothing set.
    template <class Model>
    static std::optional<Model> map(const core::Value& reply)
    {
        if (reply.is_null())
            return std::nullopt;
        if (reply.is_string()) {
            auto parsed = core::parseJson(reply.get_ref<const std::string&>());
            return fill<Model>(parsed ? *parsed : core::Value());
        }
        return fill<Model>(reply);
    }

    // A model filled from one JSON object (anything else leaves every field at its default).
    template <class Model>
    static Model fill(const core::Value& object)
    {
        Model model {};
        if (object.is_object()) {
            model.visitFields([&object](std::string_view key, auto& field) {
                auto it = object.find(key);
                if (it != object.end() && !it->is_null())
                    assign(field, *it);
            });
        }
        return model;
    }

private:
    static void assign(Text& field, const core::Value& v);
    static void assign(Integer& field, const core::Value& v);
    static void assign(core::Value& field, const core::Value& v);
    static void assign(JsonList& field, const core::Value& v);

    template <class Model>
    static void assign(List<Model>& field, const core::Value& v)
    {
        if (!v.is_array())
            return;
        field.clear();
        for (auto& element : v) {
            if (element.is_object())
                field.push_back(fill<Model>(element));
        }
    }

    template <class Model>
    static void assign(Nested<Model>& field, const core::Value& v)
    {
        if (v.is_object())
            field = fill<Model>(v);
    }
};

} // namespace kestro
