/*
 * Stores each record whole through CacheUtil under its own key. Field reads go through
 * dictionary(), which turns a missing or non-object record into an empty object. A field change
 * reads the record, edits it and stores all of it again.
 */
#include "Class/Service/CacheUtil.h"
#include "Class/Service/HeadlineDayStamp.h"
#include "Class/Service/LoginUserDetail.h"
#include "Class/Service/LoginUserInfo.h"

namespace kestro {

template <const char* Key>
std::optional<core::Value> CachedRecord<Key>::read()
{
    return CacheUtil::ReadDicWithKey(Key);
}

template <const char* Key>
core::Value CachedRecord<Key>::dictionary()
{
    auto record = read();
    return record && record->is_object() ? *record : core::Value::object();
}

template <const char* Key>
bool CachedRecord<Key>::store(const core::Value& record)
{
    return CacheUtil::CacheDic(record, Key);
}

template <const char* Key>
bool CachedRecord<Key>::setValue(const std::string& key, const core::Value& value)
{
    core::Value record = dictionary();
    // Null erases the key instead of being stored, which is what removeKey() relies on.
    if (value.is_null())
        record.erase(key);
    else
        record[key] = value;
    return store(record);
}

template <const char* Key>
bool CachedRecord<Key>::removeKey(const std::string& key)
{
    return setValue(key, nullptr);
}

template <const char* Key>
bool CachedRecord<Key>::clear()
{
    return store(core::Value::object());
}

template <const char* Key>
std::string CachedRecord<Key>::text(const std::string& key)
{
    return core::textAt(dictionary(), key);
}

// The member bodies are visible only here, so a record under a new key needs its own instantiation
// or its callers fail to link.
template class CachedRecord<kLoginUserInfoKey>;
template class CachedRecord<kLoginUserDetailKey>;
template class CachedRecord<kSessionsLeftKey>;

std::optional<std::string> HeadlineDayStamp::time()
{
    auto record = CacheUtil::ReadDicWithKey(kHeadlineDayStampKey);
    // A record without "time" reads as no stamp, not as an empty day.
    if (!record || !core::has(*record, "time"))
        return std::nullopt;
    return core::textAt(*record, "time");
}

bool HeadlineDayStamp::setTime(const std::string& day)
{
    return CacheUtil::CacheDic(core::Value { { "time", day } }, kHeadlineDayStampKey);
}

} // namespace kestro
