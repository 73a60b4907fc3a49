#pragma once
// Upper-case pinyin of names, used to file, sort and colour them by their first letter.

#include <string>
#include <string_view>

namespace kestro {

class ChineseToPinyin {
public:
    // The text's GB 18030 bytes walked once: ASCII is kept (bytes 0x60-0x7F lowered by 0x20, so
    // letters come out in upper case), each GB 2312 character becomes its toneless syllable in
    // upper case without separators, every other character is dropped. "abc张" -> "ABCZHANG".
    static std::string pinyinFromChineseString(const std::string& text);

    // Syllable of a GB 2312 character code (row * 100 + cell, 1601 for 啊), or "" when the table
    // has no entry for it.
    static std::string_view pinyinSyllableForCode(unsigned code);
};

} // namespace kestro
