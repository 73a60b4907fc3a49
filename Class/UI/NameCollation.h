#pragma once
// Files people by the first letter of the pinyin of their names, the way the contact lists show them:
// one section per letter A to Z and a last section "#" for everything else (a name starting with a
// digit or a sign, and a name without any pinyin at all, such as an empty one).

#include "Platform/Core/Value.h"

#include <string>
#include <vector>

namespace kestro {

class NameCollation {
public:
    // "A" to "Z", then "#".
    static const std::vector<std::string>& sectionTitles();
    // The section of a name: its pinyin's first letter, or the last section.
    static size_t sectionForName(const std::string& name);
    // The entries of `list` (objects; `nameKey` their name) in one list per section title. Each
    // section is ordered by the first character of the upper-cased pinyin, keeping the list's order
    // among equal ones: within a letter the list's order stays; in "#" names are ordered by their
    // first character.
    static std::vector<std::vector<core::Value>> sortDataArray(const core::Value& list, const std::string& nameKey = "user_name");
    // The titles of the sections that hold entries, in section order (the side index).
    static std::vector<std::string> indexTitles(const std::vector<std::vector<core::Value>>& sections);
    // The section a title of the side index stands for (the first section when it is unknown).
    static int sectionForIndexTitle(const std::string& title);
};

} // namespace kestro
