#pragma once
// Replies of the campus server's organisation and community functions: apps and banner,
// announcements, the headline, college websites, topic columns, topics and comments.

#include "Class/Service/BaseModel.h"

namespace kestro {

struct AppInfo : ModelObject {
    KESTRO_FIELDS(ModelObject,
        (Text, app_code),
        (Text, app_name),
        (Text, app_type),
        (Text, app_template_type),
        (Text, app_kind),
        (Text, app_url),
        (Text, app_head_pic),
        (Text, if_need_student_no),
        (Text, if_need_bind_phone),
        (Text, if_defalt),
        (Text, appid),
        (Text, user_appid))
};

// "Organization_Get_User_Apps".
struct AppInfoList : BaseModel {
    KESTRO_FIELDS(BaseModel,
        (List<AppInfo>, apps))
};

struct BannerInfo : ModelObject {
    KESTRO_FIELDS(ModelObject,
        (Text, pic_url),
        (Text, link_url),
        (Text, show_text),
        (Text, if_default))
};

// "Organization_Banner_By_AppList".
struct BannerInfoList : BaseModel {
    KESTRO_FIELDS(BaseModel,
        (List<BannerInfo>, list))
};

struct CollegeWebsiteInfo : ModelObject {
    KESTRO_FIELDS(ModelObject,
        (Text, build_id),
        (Text, build_name),
        (Text, build_icon),
        (Text, build_url))
};

// "Organization_School_Buildings".
struct CollegeWebsiteInfoList : BaseModel {
    KESTRO_FIELDS(BaseModel,
        (List<CollegeWebsiteInfo>, buildings))
};

struct NoticeInfo : ModelObject {
    KESTRO_FIELDS(ModelObject,
        (Text, notice_code),
        (Text, notice_title),
        (Text, notice_time),
        (Text, notice_type),
        (Text, notice_user),
        (Text, notice_user_name),
        (Text, notice_cont),
        (Text, notice_pic))
};

// "Organization_Get_Notices".
struct NoticeInfoList : BaseModel {
    KESTRO_FIELDS(BaseModel,
        (List<NoticeInfo>, notice_list))
};

// The "notice" object of "Organization_Get_Notices_Detail".
struct NoticeDetailInfo : ModelObject {
    KESTRO_FIELDS(ModelObject,
        (Text, notice_code),
        (Text, notice_title),
        (Text, notice_time),
        (Text, notice_user),
        (Text, notice_user_name),
        (Text, notice_cont),
        (Text, notice_url),
        (Text, notice_type),
        (Text, notice_pic))
};

// The keys of the "head_message" object of "Organization_Get_HeadMessage" (read by key).
struct HeadMessageInfo : ModelObject {
    KESTRO_FIELDS(ModelObject,
        (Text, head_code),
        (Text, head_send_time),
        (Text, head_content), // empty: no headline to show
        (Text, head_user),
        (Text, head_user_pic),
        (Text, head_good_num))
};

// A community column.
struct TopicTypeInfo : ModelObject {
    KESTRO_FIELDS(ModelObject,
        (Text, pk_type),
        (Text, type_name),
        (Text, if_defalt)) // 1: shown as a page
};

// "Activity_Find_UserTopicType".
struct TopicTypeInfoList : BaseModel {
    KESTRO_FIELDS(BaseModel,
        (List<TopicTypeInfo>, list))
};

// A topic; also the whole reply of "Activity_Find_TopicItem" (whose message is read from the reply).
struct TopicInfo : ModelObject {
    KESTRO_FIELDS(ModelObject,
        (Text, pk_topic),
        (Text, user_name),
        (Text, user_pic),
        (Text, send_time),
        (Text, org_name),
        (Text, show_num),
        (Text, comm_num),
        (Text, good_num),
        (Text, topic_name),
        (Text, topic_pic), // picture addresses joined with ","
        (Text, topic_value),
        (Integer, state),
        (Integer, good_check)) // not 0: the user likes it
};

// "Activity_Find_TopicList", "Activity_My_Topic", "Activity_My_Join_Topic".
struct TopicInfoList : BaseModel {
    KESTRO_FIELDS(BaseModel,
        (List<TopicInfo>, list))
};

struct TopicCommInfo : ModelObject {
    KESTRO_FIELDS(ModelObject,
        (Text, pk_topic_comm),
        (Text, user_name),
        (Text, user_pic),
        (Text, comm_time),
        (Text, comm_value),
        (Text, pk_user))
};

// "Activity_Find_TopicCommList".
struct TopicCommInfoList : BaseModel {
    KESTRO_FIELDS(BaseModel,
        (List<TopicCommInfo>, list))
};

} // namespace kestro
