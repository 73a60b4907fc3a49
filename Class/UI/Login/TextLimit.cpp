/*
 * Forwards both length helpers to the core character functions, so counting and cutting share one
 * rule.
 */
#include "Class/UI/Login/TextLimit.h"

#include "Platform/Core/Characters.h"

namespace kestro {

size_t characterCount(std::string_view utf8)
{
    return core::characterCount(utf8);
}

std::string prefixCharacters(std::string_view utf8, size_t limit)
{
    return core::characterPrefix(utf8, limit);
}

} // namespace kestro
