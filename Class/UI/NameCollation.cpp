/*
 * Sorts entries into 27 lists by a one-character key. pinyinKey supplies that key both for
 * choosing a section and for ordering within it, so the two cannot disagree. The positions in
 * sectionTitles are the section numbers the other methods count by.
 */
#include "UI/NameCollation.h"

#include "Category/ChineseToPinyin.h"

#include <algorithm>

namespace kestro {

namespace {
// The first character of the upper-cased pinyin ('\0' when there is none).
char pinyinKey(const std::string& name)
{
    std::string pinyin = ChineseToPinyin::pinyinFromChineseString(name);
    if (pinyin.empty())
        return '\0';
    char c = pinyin[0];
    // Only a to z are shifted: 'b' becomes 'B', while '7' stays as it is.
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
} // namespace

const std::vector<std::string>& NameCollation::sectionTitles()
{
    static const std::vector<std::string> titles = [] {
        std::vector<std::string> out;
        for (char c = 'A'; c <= 'Z'; ++c)
            out.emplace_back(1, c);
        out.emplace_back("#");
        return out;
    }();
    return titles;
}

size_t NameCollation::sectionForName(const std::string& name)
{
    char key = pinyinKey(name);
    if (key >= 'A' && key <= 'Z')
        return static_cast<size_t>(key - 'A');
    // The index of "#", 26; the '\0' of a name without pinyin ends here too.
    return sectionTitles().size() - 1;
}

std::vector<std::vector<core::Value>> NameCollation::sortDataArray(const core::Value& list, const std::string& nameKey)
{
    std::vector<std::vector<core::Value>> sections(sectionTitles().size());
    // Anything but an array still gives all 27 sections, empty, so they can be indexed as usual.
    if (!list.is_array())
        return sections;
    for (const auto& entry : list)
        sections[sectionForName(core::textAt(entry, nameKey))].push_back(entry);
    // The sort must be stable, since all keys within a letter are equal. Comparing as unsigned
    // puts bytes above 127 after ASCII even where char is signed; in "#" a name without pinyin
    // comes first, as its key is 0.
    for (auto& section : sections)
        std::stable_sort(section.begin(), section.end(), [&](const core::Value& a, const core::Value& b) {
            return static_cast<unsigned char>(pinyinKey(core::textAt(a, nameKey)))
                < static_cast<unsigned char>(pinyinKey(core::textAt(b, nameKey)));
        });
    return sections;
}

std::vector<std::string> NameCollation::indexTitles(const std::vector<std::vector<core::Value>>& sections)
{
    std::vector<std::string> out;
    const auto& titles = sectionTitles();
    // Empty sections are skipped, so a position in the result is not a section number: with only B
    // and "#" filled it gives two titles, and sectionForIndexTitle turns them back into 1 and 26.
    for (size_t i = 0; i < sections.size() && i < titles.size(); ++i)
        if (!sections[i].empty())
            out.push_back(titles[i]);
    return out;
}

int NameCollation::sectionForIndexTitle(const std::string& title)
{
    const auto& titles = sectionTitles();
    auto it = std::find(titles.begin(), titles.end(), title);
    return it == titles.end() ? 0 : static_cast<int>(it - titles.begin());
}

} // namespace kestro
