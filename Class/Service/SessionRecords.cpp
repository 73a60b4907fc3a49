#include "Class/Service/CacheUtil.h"
#include "Class/Service/HeadlineDayStamp.h"
#include "Class/Service/LoginUserDetail.h"
#include "Class/Service/LoginUserInfo.h"

namespace kestro {

namespace {
core::Value dictionaryAt(const char* key)
{
    auto record = CacheUtil::ReadDicWithKey(key);
    return record && record->is_object() ? *record : core::Value::object();
}

bool setValueAt(const char* recordKey, const std::string& key, const core::Value& value)
{
    core::Value record = dictionaryAt(recordKey);
    if (value.is_null())
        record.erase(key);
    else
        record[key] = value;
    return CacheUtil::CacheDic(record, recordKey);
}
}

std::optional<core::Value> LoginUserInfo::read() { return CacheUtil::ReadDicWithKey(kLoginUserInfoKey); }
core::Value LoginUserInfo::dictionary() { return dictionaryAt(kLoginUserInfoKey); }
bool LoginUserInfo::store(const core::Value& record) { return CacheUtil::CacheDic(record, kLoginUserInfoKey); }
bool LoginUserInfo::setValue(const std::string& key, const core::Value& value) { return setValueAt(kLoginUserInfoKey, key, value); }
bool LoginUserInfo::removeKey(const std::string& key) { return setValueAt(kLoginUserInfoKey, key, nullptr); }
bool LoginUserInfo::clear() { return CacheUtil::CacheDic(core::Value::object(), kLoginUserInfoKey); }
std::string LoginUserInfo::text(const std::string& key) { return core::textAt(dictionary(), key); }

std::optional<core::Value> LoginUserDetail::read() { return CacheUtil::ReadDicWithKey(kLoginUserDetailKey); }
core::Value LoginUserDetail::dictionary() { return dictionaryAt(kLoginUserDetailKey); }
bool LoginUserDetail::store(const core::Value& record) { return CacheUtil::CacheDic(record, kLoginUserDetailKey); }
bool LoginUserDetail::setValue(const std::string& key, const core::Value& value) { return setValueAt(kLoginUserDetailKey, key, value); }
bool LoginUserDetail::removeKey(const std::string& key) { return setValueAt(kLoginUserDetailKey, key, nullptr); }
bool LoginUserDetail::clear() { return CacheUtil::CacheDic(core::Value::object(), kLoginUserDetailKey); }
std::string LoginUserDetail::text(const std::string& key) { return core::textAt(dictionary(), key); }

std::optional<std::string> HeadlineDayStamp::time()
{
    auto record = CacheUtil::ReadDicWithKey(kHeadlineDayStampKey);
    if (!record || !core::has(*record, "time"))
        return std::nullopt;
    return core::textAt(*record, "time");
}

bool HeadlineDayStamp::setTime(const std::string& day)
{
    return CacheUtil::CacheDic(core::Value { { "time", day } }, kHeadlineDayStampKey);
}

} // namespace kestro
