#pragma once
// Replies of the roll-call server's internship functions.

#include "Class/Service/BaseModel.h"

namespace kestro {

// One internship of the user.
struct PracticeInfo : ModelObject {
    KESTRO_FIELDS(ModelObject,
        (Text, practicepk),
        (Text, practice_name),
        (Text, starttime),
        (Text, endtime),
        (Text, status)) // "1" running, else ended
};

// "RollCall_Practice_List".
struct PracticeInfoList : BaseModel {
    KESTRO_FIELDS(BaseModel,
        (List<PracticeInfo>, list))
};

// The keys of the "detail" object of "RollCall_Practice_Detail" (read by key from the reply).
struct PracticeDetail : ModelObject {
    KESTRO_FIELDS(ModelObject,
        (Text, practicepk),
        (Text, practice_name),
        (Text, starttime),
        (Text, endtime),
        (Text, status),
        (Text, mgr_teacher),
        (Text, longitude),
        (Text, latitude),
        (Text, address),
        (Text, scope),      // radius of the allowed circle, metres
        (Text, leave),
        (Text, sign_in),
        (Text, sign_out),
        (Text, ctrl_scope)) // not 0: sign inside the circle only
};

// One internship company; also the whole reply of "RollCall_Practice_Addrs_Item".
struct PracticeCompanyInfo : ModelObject {
    KESTRO_FIELDS(ModelObject,
        (Text, pk_exer_addrs),
        (Text, corp_name),
        (Text, corp_manager),
        (Text, corp_dept),
        (Text, corp_cont),
        (Text, corp_addr),
        (Text, user_station),
        (Text, corp_post),
        (Text, station_none),
        (Text, is_default), // "1" for the default company
        (Integer, state),
        (Text, info))
};

// "RollCall_Practice_Addrs_List".
struct PracticeCompanyInfoList : BaseModel {
    KESTRO_FIELDS(BaseModel,
        (List<PracticeCompanyInfo>, list))
};

// One daily log in the list.
struct PracticeVoteInfo : ModelObject {
    KESTRO_FIELDS(ModelObject,
        (Text, user_name),
        (Text, user_code),
        (Text, user_pic),
        (Text, work_date),
        (Text, work_time),
        (Text, user_vote),
        (Text, corp_name),
        (Text, corp_addr),
        (Text, user_addr),
        (Text, pk_exer_work))
};

// "RollCall_Practice_Vote_List".
struct PracticeVoteInfoList : BaseModel {
    KESTRO_FIELDS(BaseModel,
        (List<PracticeVoteInfo>, list))
};

// "RollCall_Practice_Vote_Item": one log with its review.
struct PracticeVoteDetailInfo : BaseModel {
    KESTRO_FIELDS(BaseModel,
        (Text, user_name),
        (Text, user_code),
        (Text, user_pic),
        (Text, work_date),
        (Text, user_vote),
        (Text, work_pic), // picture addresses joined with ","
        (Text, corp_name),
        (Text, corp_addr),
        (Text, user_addr),
        (Text, pk_exer_work),
        (Text, pk_teacher),
        (Text, is_review),
        (Text, pk_work_corp),
        (Text, review_time),
        (Text, review_vote),
        (Text, pk_review))
};

} // namespace kestro
