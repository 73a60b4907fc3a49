#include "Class/Service/UserModels.h"

#include "Class/Service/ModelMapper.h"
#include "Class/Service/SessionRecordSeam.h"

namespace kestro {

std::optional<UserInfo> UserData::readUserInfo()
{
    return ModelMapper::fill<UserData>(session_seam::loginUserInfo()).data;
}

} // namespace kestro
