#pragma once
// Replies about users: the login user, contacts and search, the profile, classes, points, the class
// group and medals.

#include "Class/Service/BaseModel.h"

#include <optional>

namespace kestro {

struct OrganizationModel : ModelObject {
    KESTRO_FIELDS(ModelObject,
        (Integer, orgPk),
        (Text, orgName))
};

// "Member_Login".
struct UserInfo : BaseModel {
    KESTRO_FIELDS(BaseModel,
        (Text, user_code),
        (Text, user_email),
        (Text, user_name),
        (Text, user_phone),
        (Text, token),
        (Text, user_singlekey),
        (Text, user_pic),
        (Text, birthday),
        (Text, sex),
        (Text, user_id),
        (Text, user_type),
        (Integer, user_role), // 0 administrator, 1 teacher, 2 student
        (Integer, user_auth),
        (Integer, initUser),  // 0 while the initial password is unchanged
        (List<OrganizationModel>, orgList),
        (Text, pk_user),
        (Integer, new_join))  // 1 for a freshman who has not completed the freshman steps
};

struct UserData : BaseModel {
    KESTRO_FIELDS(BaseModel,
        (Nested<UserInfo>, data))

    // The UserInfo under "data" of the cached login record; nothing when the record has none.
    static std::optional<UserInfo> readUserInfo();
};

struct SearchUserInfo : ModelObject {
    KESTRO_FIELDS(ModelObject,
        (Text, user_code),
        (Text, user_name),
        (Text, user_pic),
        (Text, easid),
        (Text, userpk),
        (Text, is_friends)) // "1" when already a friend
};

// "Member_Contacts" and "Member_Search". The entries stay dictionaries, read by key.
struct SearchUserInfoList : BaseModel {
    KESTRO_FIELDS(BaseModel,
        (JsonList, friendsList))
};

struct UserDetail : ModelObject {
    KESTRO_FIELDS(ModelObject,
        (Text, user_code),
        (Text, user_name),
        (Text, user_pic),
        (Text, easid),
        (Text, userpk),
        (Text, is_friends),
        (Text, signature),
        (Text, birthday),
        (Text, user_email),
        (Text, user_phone),
        (Text, team_name),
        (Text, year),
        (Text, group_name),
        (Text, org_name),
        (Text, qualification),
        (Text, user_type),
        (Text, integral))
};

struct UserInfoDetail : BaseModel {
    KESTRO_FIELDS(BaseModel)
    // Named as a UserDetail element, which only arrays take, so a reply never fills it; readers take
    // "detail" from the reply itself.
    Dictionary detail;
};

struct ClassInfo : ModelObject {
    KESTRO_FIELDS(ModelObject,
        (Text, eas_id),   // the class's group chat
        (Text, class_id),
        (Text, class_name))
};

// "Member_Get_Class".
struct ClassInfoList : BaseModel {
    KESTRO_FIELDS(BaseModel,
        (List<ClassInfo>, class_list))
};

struct IntegralInfo : ModelObject {
    KESTRO_FIELDS(ModelObject,
        (Text, integral_type),   // 0 attendance, else headline
        (Text, integral_status), // 0 gained, else spent
        (Text, integral_date),
        (Text, integral))
};

// "Member_Get_Integral".
struct IntegralInfoList : BaseModel {
    KESTRO_FIELDS(BaseModel,
        (List<IntegralInfo>, integral_list))
};

struct GroupMemberInfo : ModelObject {
    KESTRO_FIELDS(ModelObject,
        (Text, user_code),
        (Text, user_name),
        (Text, user_pic),
        (Text, easid),
        (Text, userpk),
        (Text, is_firends),
        (Text, sex))
};

// "Member_Get_Group".
struct GroupDetailInfo : BaseModel {
    KESTRO_FIELDS(BaseModel,
        (Text, group_name),
        (Text, group_info),
        (Text, group_icon),
        (Text, group_id),
        (List<GroupMemberInfo>, group_members))
};

struct UserMedalDetailInfo : BaseModel {
    KESTRO_FIELDS(BaseModel,
        (Text, medal_code), // two digits, "01" for the first medal
        (Text, medal_name),
        (Text, medal_pic),
        (Text, medal_url),
        (Text, medal_date))
};

// "Member_Get_UserMedal".
struct UserMedalInfoList : BaseModel {
    KESTRO_FIELDS(BaseModel,
        (List<UserMedalDetailInfo>, medal_list))
};

} // namespace kestro
