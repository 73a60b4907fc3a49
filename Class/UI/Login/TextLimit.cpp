#include "Class/UI/Login/TextLimit.h"

#include "Platform/Core/Utf16.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <memory>

namespace kestro {
namespace {

// Calls fn(byteOffsetOfBoundary) for each character boundary after the start, in order, until it
// returns false. Falls back to code points when the break iterator is unavailable.
template<typename Fn>
void forEachBoundary(std::string_view utf8, Fn&& fn)
{
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) {
        for (size_t i = 0; i < utf8.size();) {
            i = core::nextCharacter(utf8, i);
            if (!fn(i))
                return;
        }
        return;
    }
    it->setText(text);
    // Byte offsets follow the UTF-16 offsets the iterator reports.
    size_t byte = 0;
    int32_t unit = 0;
    for (int32_t next = it->next(); next != icu::BreakIterator::DONE; next = it->next()) {
        while (unit < next) {
            UChar32 c = text.char32At(unit);
            unit += U16_LENGTH(c);
            byte += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        }
        if (!fn(std::min(byte, utf8.size())))
            return;
    }
}

} // namespace

size_t characterCount(std::string_view utf8)
{
    size_t count = 0;
    forEachBoundary(utf8, [&](size_t) {
        ++count;
        return true;
    });
    return count;
}

std::string prefixCharacters(std::string_view utf8, size_t limit)
{
    if (limit == 0)
        return {};
    size_t count = 0;
    size_t end = utf8.size();
    forEachBoundary(utf8, [&](size_t offset) {
        if (++count == limit) {
            end = offset;
            return false;
        }
        return true;
    });
    return std::string(utf8.substr(0, end));
}

} // namespace kestro
