#include "Class/Category/ChineseToPinyin.h"

#include <array>
#include <cstdint>
#include <memory>

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

namespace kestro {
namespace {

struct PinyinRange {
    std::uint16_t first;
    std::uint16_t last;
    std::uint16_t syllable;
};

#include "Class/Category/PinyinTable.inc"

constexpr unsigned kChineseToPinyinRows = 94;
constexpr unsigned kCells = 94;

// Syllable index for every row/cell of the GB 2312 grid, built at compile time from the level-1
// ranges and the level-2 rows, so a lookup is one array read.
constexpr std::array<std::uint16_t, kChineseToPinyinRows * kCells> buildGrid()
{
    std::array<std::uint16_t, kChineseToPinyinRows * kCells> grid{};
    for (const PinyinRange& range : kPinyinLevel1) {
        for (unsigned code = range.first; code <= range.last; ++code) {
            unsigned cell = code % 100;
            if (cell >= 1 && cell <= kCells)
                grid[(code / 100 - 1) * kCells + cell - 1] = range.syllable;
        }
    }
    for (unsigned row = 0; row < 32; ++row) {
        for (unsigned cell = 0; cell < kCells; ++cell)
            grid[(row + 55) * kCells + cell] = kPinyinLevel2[row][cell];
    }
    return grid;
}

constexpr std::array<std::uint16_t, kChineseToPinyinRows * kCells> kGrid = buildGrid();

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};

// ICU converters are not thread-safe; each thread keeps its own.
UConverter* gb18030Converter()
{
    thread_local std::unique_ptr<UConverter, ConverterCloser> converter = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<UConverter, ConverterCloser> opened(ucnv_open("GB18030", &status));
        if (U_FAILURE(status))
            opened.reset();
        return opened;
    }();
    return converter.get();
}

// UTF-8 -> GB 18030. Ill-formed UTF-8 becomes U+FFFD, which the walk drops like any other
// character outside GB 2312.
std::string toGb18030(const std::string& text)
{
    UErrorCode status = U_ZERO_ERROR;
    int32_t units = 0;
    u_strFromUTF8WithSub(nullptr, 0, &units, text.data(), static_cast<int32_t>(text.size()), 0xFFFD,
                         nullptr, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return {};
    std::u16string utf16(static_cast<size_t>(units), u'\0');
    status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(utf16.data(), units, nullptr, text.data(), static_cast<int32_t>(text.size()),
                         0xFFFD, nullptr, &status);
    if (U_FAILURE(status))
        return {};

    UConverter* converter = gb18030Converter();
    if (!converter)
        return {};
    ucnv_reset(converter);
    // GB 18030 needs at most four bytes per UTF-16 unit.
    std::string bytes(static_cast<size_t>(units) * 4, '\0');
    status = U_ZERO_ERROR;
    int32_t length = ucnv_fromUChars(converter, bytes.data(), static_cast<int32_t>(bytes.size()),
                                     utf16.data(), units, &status);
    if (U_FAILURE(status))
        return {};
    bytes.resize(static_cast<size_t>(length));
    return bytes;
}

} // namespace

std::string_view ChineseToPinyin::pinyinSyllableForCode(unsigned code)
{
    unsigned row = code / 100;
    unsigned cell = code % 100;
    if (row < 1 || row > kChineseToPinyinRows || cell < 1 || cell > kCells)
        return {};
    return kPinyinSyllables[kGrid[(row - 1) * kCells + cell - 1]];
}

std::string ChineseToPinyin::pinyinFromChineseString(const std::string& text)
{
    if (text.empty())
        return {};
    const std::string bytes = toGb18030(text);
    std::string result;
    result.reserve(bytes.size() * 3);
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        const auto b1 = static_cast<unsigned char>(bytes[i]);
        if (b1 < 0x80) {
            result.push_back(static_cast<char>(b1 >= 0x60 ? b1 - 0x20 : b1));
            ++i;
            continue;
        }
        if (b1 == 0x80 || b1 == 0xFF || i + 1 >= n) {
            ++i; // not a lead byte, or a sequence cut short
            continue;
        }
        const auto b2 = static_cast<unsigned char>(bytes[i + 1]);
        if (b1 >= 0xA1 && b2 >= 0xA1) {
            result += pinyinSyllableForCode((b1 - 160u) * 100 + (b2 - 160u));
            i += 2;
        } else if (b2 >= 0x30 && b2 <= 0x39) {
            i += 4; // four-byte character: nothing to add
        } else {
            i += 2; // two-byte character outside GB 2312
        }
    }
    return result;
}

} // namespace kestro
