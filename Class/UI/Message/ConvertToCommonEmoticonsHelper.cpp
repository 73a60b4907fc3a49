/*
 * Translates chat text between emoji and bracketed codes by walking one fixed table in either
 * direction, and builds one-line message summaries on top of that. Both directions edit a copy of
 * the text through the same replace helper. The pointer and value forms only filter their input
 * before handing over to the string form, which the summary uses too.
 */
#include "Class/UI/Message/ConvertToCommonEmoticonsHelper.h"

#include "Platform/Core/Localization.h"

#include <array>

namespace kestro {
namespace {

// The size is spelled out: a 36th row fails to compile until it is raised, while a removed row
// without lowering it leaves an empty entry, which replaceAll must never get.
constexpr std::array<EmoticonCode, 35> kEmoticons{{
    {"\U0001F60A", "[):]"},  {"\U0001F603", "[:D]"},  {"\U0001F609", "[;)]"},  {"\U0001F62E", "[:-o]"},
    {"\U0001F60B", "[:p]"},  {"\U0001F60E", "[(H)]"}, {"\U0001F621", "[:@]"},  {"\U0001F616", "[:s]"},
    {"\U0001F633", "[:$]"},  {"\U0001F61E", "[:(]"},  {"\U0001F62D", "[:'(]"}, {"\U0001F610", "[:|]"},
    {"\U0001F607", "[(a)]"}, {"\U0001F62C", "[8o|]"}, {"\U0001F606", "[8-|]"}, {"\U0001F631", "[+o(]"},
    {"\U0001F385", "[<o)]"}, {"\U0001F634", "[|-)]"}, {"\U0001F615", "[*-)]"}, {"\U0001F637", "[:-#]"},
    {"\U0001F62F", "[:-*]"}, {"\U0001F60F", "[^o)]"}, {"\U0001F611", "[8-)]"}, {"\U0001F496", "[(|)]"},
    {"\U0001F494", "[(u)]"}, {"\U0001F319", "[(S)]"}, {"\U0001F31F", "[(*)]"}, {"\U0001F31E", "[(#)]"},
    {"\U0001F308", "[(R)]"}, {"\U0001F61A", "[(})]"}, {"\U0001F60D", "[({)]"}, {"\U0001F48B", "[(k)]"},
    {"\U0001F339", "[(F)]"}, {"\U0001F342", "[(W)]"}, {"\U0001F44D", "[(D)]"},
}};

// Edits the text in place. The searched text must not be empty: it would match at every position
// and the loop would not end.
void replaceAll(std::string& text, std::string_view from, std::string_view to)
{
    size_t at = text.find(from);
    while (at != std::string::npos) {
        text.replace(at, from.size(), to);
        // Resumes behind the inserted text, so a replacement is not scanned again: after "[:D]"
        // goes in at byte 3, the search continues at byte 7.
        at = text.find(from, at + to.size());
    }
}

} // namespace

std::span<const EmoticonCode> ConvertToCommonEmoticonsHelper::emoticons()
{
    return kEmoticons;
}

// Codes never overlap one another (each runs from "[" to the first "]"), nor do the emoji, so one
// pass over the table in any order is complete.
std::string ConvertToCommonEmoticonsHelper::convertToCommonEmoticons(const std::string& text)
{
    std::string result = text;
    for (const EmoticonCode& row : kEmoticons)
        replaceAll(result, row.emoji, row.code);
    return result;
}

std::string ConvertToCommonEmoticonsHelper::convertToSystemEmoticons(const std::string& text)
{
    std::string result = text;
    for (const EmoticonCode& row : kEmoticons)
        replaceAll(result, row.code, row.emoji);
    return result;
}

std::string ConvertToCommonEmoticonsHelper::convertToSystemEmoticons(const char* text)
{
    // A std::string must not be built from a null pointer, so null is answered with an empty text
    // first.
    return text ? convertToSystemEmoticons(std::string(text)) : std::string();
}

std::string ConvertToCommonEmoticonsHelper::convertToSystemEmoticons(const core::Value& value)
{
    if (!value.is_string())
        return {};
    return convertToSystemEmoticons(value.get_ref<const std::string&>());
}

// A null message and one without a last body both end in the same empty answer. Of the caller's
// words only the one for the matching kind is looked up.
std::string ConvertToCommonEmoticonsHelper::summaryOfLastBody(const im::MessagePtr& message, const KindWords& words)
{
    const im::MessageBody* body = message ? message->lastBody() : nullptr;
    if (!body)
        return "";
    switch (body->type) {
    case im::BodyType::Text:
        return convertToSystemEmoticons(body->text);
    case im::BodyType::Image:
        return core::L(words.image);
    case im::BodyType::Video:
        return core::L(words.video);
    case im::BodyType::Location:
        return core::L(words.location);
    case im::BodyType::Voice:
        return core::L(words.voice);
    default:
        return "";
    }
}

} // namespace kestro
