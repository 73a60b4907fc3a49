#pragma once
// How a reply model declares its fields: once, as (type, name) pairs, where the name is also the reply
// key. KESTRO_FIELDS declares the members and a visitor over them (base class fields first), which is
// all the mapper needs to fill any model.
//
//   struct ClassInfo : ModelObject {
//       KESTRO_FIELDS(ModelObject,
//           (Text, eas_id),
//           (Text, class_id))
//   };

#include "Platform/Core/Value.h"

#include <optional>
#include <string>
#include <vector>

namespace kestro {

// The kinds of field a reply model has.
using Text = std::string;                  // empty when the reply has nothing for it
using Integer = long long;                 // 0 when the reply has nothing for it
using Dictionary = core::Value;            // a JSON object as it came; null when nothing
using JsonList = std::vector<core::Value>; // an array kept as it came (no element model)
template <class Model>
using List = std::vector<Model>;           // an array whose objects are filled into Model
template <class Model>
using Nested = std::optional<Model>;       // one object filled into Model

// The root of every model: no fields.
struct ModelObject {
    template <class Visitor>
    void visitFields(Visitor&&) { }
};

} // namespace kestro

// Applies macro to every argument (up to 256).
#define KESTRO_PARENS ()
#define KESTRO_EXPAND(...) KESTRO_EXPAND3(KESTRO_EXPAND3(KESTRO_EXPAND3(KESTRO_EXPAND3(__VA_ARGS__))))
#define KESTRO_EXPAND3(...) KESTRO_EXPAND2(KESTRO_EXPAND2(KESTRO_EXPAND2(KESTRO_EXPAND2(__VA_ARGS__))))
#define KESTRO_EXPAND2(...) KESTRO_EXPAND1(KESTRO_EXPAND1(KESTRO_EXPAND1(KESTRO_EXPAND1(__VA_ARGS__))))
#define KESTRO_EXPAND1(...) __VA_ARGS__
#define KESTRO_FOR_EACH(macro, ...) __VA_OPT__(KESTRO_EXPAND(KESTRO_FOR_EACH_STEP(macro, __VA_ARGS__)))
#define KESTRO_FOR_EACH_STEP(macro, first, ...) \
    macro(first) __VA_OPT__(KESTRO_FOR_EACH_AGAIN KESTRO_PARENS(macro, __VA_ARGS__))
#define KESTRO_FOR_EACH_AGAIN() KESTRO_FOR_EACH_STEP

#define KESTRO_FIELD_DECLARE(field) KESTRO_FIELD_DECLARE_ field
#define KESTRO_FIELD_DECLARE_(type, name) type name {};
#define KESTRO_FIELD_VISIT(field) KESTRO_FIELD_VISIT_ field
#define KESTRO_FIELD_VISIT_(type, name) visit(#name, name);

#define KESTRO_FIELDS(Base, ...)                               \
    KESTRO_FOR_EACH(KESTRO_FIELD_DECLARE, __VA_ARGS__)         \
    template <class Visitor>                                   \
    void visitFields(Visitor&& visit)                          \
    {                                                          \
        Base::visitFields(visit);                              \
        KESTRO_FOR_EACH(KESTRO_FIELD_VISIT, __VA_ARGS__)       \
    }
