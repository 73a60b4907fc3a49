#pragma once
// The campus community's changes as the platform keeps them: how a topic, a comment and a like whose
// answer was lost are told apart from what the platform held before (LostAnswerCheck). The platform
// hands the student's topics and a topic's comments out newest first, a page at a time: a look reads
// from the first page until it meets a record that was there before the request went out, so a new
// record is found wherever others' pushed it, and an older one that looks the same never counts (nor
// one older still that moved up onto the first page as another record went meanwhile).

#include "Class/Service/LostAnswerCheck.h"

namespace kestro {

struct TopicInfo;

class CommunityService {
public:
    // The platform's texts of a comment and a like made.
    static constexpr const char* kCommentTaken = "留言成功";
    static constexpr const char* kLikeTaken = "点赞成功";
    static constexpr const char* kUnlikeTaken = "已取消点赞";
    // The platform's refusal of the headline when none was sent yet.
    static constexpr const char* kNoHeadline = "今日暂无头条";

    // "Activity_Add_Topic": a topic of the student's with this column, title and text (its pictures
    // are uploaded anew at each attempt, so they do not tell attempts apart) that is new.
    static LostAnswerCheck::Look topicLook();
    // "Activity_Add_TopicComm": a comment of the student's with this text that is new on the topic.
    static LostAnswerCheck::Look commentLook();
    // "Activity_Change_TopicGood": the student's mark on the topic turned from what it was (as the
    // person saw it, or read first). The ok reply it tells carries the topic's "good_num" and
    // "good_check" as the platform holds them.
    static LostAnswerCheck::Look likeLook();
    // Takes into the topic the like a reply to "Activity_Change_TopicGood" (or its look) carries: the
    // platform's "good_num" and "good_check"; a reply without the mark turns the one the topic had.
    static void takeLike(TopicInfo& topic, const Reply& reply);

    // "Organization_Send_HeadMsg": the platform shows its newest headline only; one with this text
    // that is not the one shown before is this one, and another one newer still hides it (not known).
    static LostAnswerCheck::Look headlineLook();
};

} // namespace kestro
