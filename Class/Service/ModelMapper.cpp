/*
 * Each overload looks at the kind of the JSON value before it writes, so a value of the wrong kind
 * never overwrites what the model holds, be it a default or an earlier value.
 */
#include "Class/Service/ModelMapper.h"

namespace kestro {

void ModelMapper::assign(Text& field, const core::Value& v)
{
    if (v.is_string() || v.is_number() || v.is_boolean())
        field = core::textOf(v);
}

void ModelMapper::assign(Integer& field, const core::Value& v)
{
    if (v.is_string() || v.is_number() || v.is_boolean())
        field = core::intOf(v);
}

void ModelMapper::assign(core::Value& field, const core::Value& v)
{
    if (v.is_object())
        field = v;
}

void ModelMapper::assign(JsonList& field, const core::Value& v)
{
    if (v.is_array())
        field.assign(v.begin(), v.end());
}

} // namespace kestro
