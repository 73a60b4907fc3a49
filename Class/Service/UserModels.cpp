/*
 * Builds typed user data from the stored session record, reading that record again at every call.
 */
#include "Class/Service/UserModels.h"

#include "Class/Service/ModelMapper.h"
#include "Class/Service/LoginUserInfo.h"

namespace kestro {

std::optional<UserInfo> UserData::readUserInfo()
{
    auto record = LoginUserInfo::read();
    if (!record)
        return std::nullopt;
    return ModelMapper::fill<UserData>(*record).data;
}

} // namespace kestro
