#pragma once
// Replies of the roll-call server's lesson and attendance functions.

#include "Class/Service/BaseModel.h"

namespace kestro {

// A lesson of a day with the user's sign record of it: a "sourcelist" entry or a row of the local
// store's day query. The record columns the lesson screens do not show (uuid, pk_user, the offline
// flags...) are read from the row dictionaries instead.
struct SourceInfo : ModelObject {
    KESTRO_FIELDS(ModelObject,
        (Text, lesson_date),
        (Text, selective),
        (Text, week_num),
        (Text, week_item),
        (Text, week_name),
        (Text, begin_time),
        (Text, end_time),
        (Text, section_num),
        (Text, pk_kestro_semester),
        (Text, pk_kestro_organize),
        (Text, pk_group),
        (Text, pk_kestro_timezone),
        (Text, campus),
        (Text, lesson_name),
        (Text, pk_kestro_lesson),
        (Text, teacher_id),
        (Text, teacher_name),
        (Text, pk_teacher),
        (Text, class_room_name),
        (Text, pk_kestro_classroom),
        (Text, class_name),
        (Text, pk_kestro_team),
        (Text, pk_kestro_syllabus),
        (Text, batch_id),
        (Text, singlekey),
        (Text, cur_count),
        (Text, max_count),
        (Text, pk_kestro_syllabus_user),
        (Text, user_id),
        (Text, user_name),
        (Text, reviewscore),
        (Text, reviewcontent),
        (Text, syllabus_status),
        (Text, absent_num),
        (Text, late_num),
        (Text, leave_num),
        (Text, ask_leave_num),
        (Text, ok_num),
        (Text, get_num),
        (Text, user_num),
        (Text, pk_lesson),
        (Text, teacher_pic),
        (Text, before_class_time),
        (Text, after_class_time),
        (Text, before_class_over_time),
        (Text, after_class_over_time),
        (Text, u_begin_time),
        (Text, u_end_time),
        (Text, late_time_length),
        (Text, leave_ago_time_length),
        (Text, course_signed_in_status),  // 0 not signed in, 1 on time, 2 late
        (Text, course_signed_out_status), // 0 not signed out, 1 normal, 3 early
        (Integer, isCourseTimeOut))       // set by the study tab on its rows, never by the server
};

// "RollCall_SourceListDay".
struct SourceInfoList : BaseModel {
    KESTRO_FIELDS(BaseModel,
        (List<SourceInfo>, sourcelist))
};

// A leave application.
struct RecordInfo : ModelObject {
    KESTRO_FIELDS(ModelObject,
        (Text, leave_code),
        (Text, leave_status), // 1 pending, 2 approved, 3 refused
        (Text, leave_type),   // 0 sick leave, else personal leave
        (Text, leave_start),
        (Text, leave_end),
        (Text, leave_sick),   // not empty: cancelled
        (Text, leave_sender),
        (Text, sender_pic),
        (Text, leave_reason),
        (Text, leave_date))
};

// "RollCall_LeaveRecord".
struct RecordInfoList : BaseModel {
    KESTRO_FIELDS(BaseModel,
        (List<RecordInfo>, record_list))
};

struct SourceScoreInfo : ModelObject {
    KESTRO_FIELDS(ModelObject,
        (Text, reviewscore),
        (Text, reviewcontent))
};

// "RollCall_Source_Score".
struct SourceScoreInfoList : BaseModel {
    KESTRO_FIELDS(BaseModel,
        (List<SourceScoreInfo>, score_list))
};

// An absence appeal the user is asked to witness.
struct AbsentAppealInfo : ModelObject {
    KESTRO_FIELDS(ModelObject,
        (Text, explain_code),
        (Text, explain_reason),
        (Text, explain_status),
        (Text, explain_time),
        (Text, explain_title),
        (Text, explain_user),
        (Text, lesson_name),
        (Text, teacher_name),
        (Text, week_day),
        (Text, lesson_date),
        (Text, lesson_time),
        (Text, commit_num),
        (Text, ok_num),
        (Text, no_num))
};

// "RollCall_Explain_Record".
struct AbsentAppealInfoList : BaseModel {
    KESTRO_FIELDS(BaseModel,
        (List<AbsentAppealInfo>, record_list))
};

// One witness of the user's own appeal.
struct MyAbsentAppealInfo : ModelObject {
    KESTRO_FIELDS(ModelObject,
        (Text, explain_item_code),
        (Text, explain_status),
        (Text, explain_item_status),
        (Text, user_name),
        (Text, user_type),
        (Text, user_pic),
        (Text, user_easid))
};

// "RollCall_Explain_Item".
struct MyAbsentAppealInfoList : BaseModel {
    KESTRO_FIELDS(BaseModel,
        (List<MyAbsentAppealInfo>, record_item_list))
};

// The student's attendance on one lesson date of a course.
struct LessonSignDetailInfo : ModelObject {
    KESTRO_FIELDS(ModelObject,
        (Text, state), // a field of the record, not the reply's outcome
        (Text, record_date),
        (Text, leave_before),
        (Text, absent),
        (Text, late),
        (Text, leave),
        (Text, common))
};

// "RollCall_LessonSignDetail".
struct LessonSignDetailInfoList : BaseModel {
    KESTRO_FIELDS(BaseModel,
        (List<LessonSignDetailInfo>, record_list))
};

struct AllSourceInfo : ModelObject {
    KESTRO_FIELDS(ModelObject,
        (Text, source_code),
        (Text, source_name),
        (Text, teacher))
};

// "RollCall_all_Source".
struct AllSourceInfoList : BaseModel {
    KESTRO_FIELDS(BaseModel,
        (List<AllSourceInfo>, source_list))
};

// One student's totals per sign state.
struct SourceSignDetailInfo : ModelObject {
    KESTRO_FIELDS(ModelObject,
        (Text, user_code),
        (Text, user_head),
        (Text, user_class),
        (Text, user_name),
        (Text, absent),
        (Text, late),
        (Text, leave),
        (Text, common),
        (Text, leave_before))
};

// "RollCall_SourceSignDetail".
struct SourceSignDetailInfoList : BaseModel {
    KESTRO_FIELDS(BaseModel,
        (List<SourceSignDetailInfo>, user_list))
};

// "RollCall_ClassSignCount".
struct ClassSignCountInfoList : BaseModel {
    KESTRO_FIELDS(BaseModel,
        (List<SourceSignDetailInfo>, user_list))
};

// One score band of a lesson's evaluation.
struct SortInfo : ModelObject {
    KESTRO_FIELDS(ModelObject,
        (Text, sort_name),
        (Text, sort_ratio),
        (Text, sort_num))
};

// "RollCall_Source_Score_Total".
struct SortInfoList : BaseModel {
    KESTRO_FIELDS(BaseModel,
        (Text, lesson_avg), // "0.00": no evaluation yet
        (Text, lesson_all_sort),
        (List<SortInfo>, sort_list))
};

// "RollCall_PersonTotalSign": a student's lessons in a period counted by sign state.
struct PersonTotalSignInfo : BaseModel {
    KESTRO_FIELDS(BaseModel,
        (Integer, absent),      // sign state 4
        (Integer, late),        // 2
        (Integer, leave),       // 5
        (Integer, common),      // 1
        (Integer, leave_before)) // 3
};

} // namespace kestro
