#pragma once
// The appeal of an absence from a lesson. The server's acceptance is the user's, not the form's: the
// local sign record is marked as appealed here, whether or not the form that sent the appeal is still
// open, so the lesson screens open the appeals sent instead of a form the server would refuse.
//
// An appeal reaches the platform once per call. When its answer is lost on the way after the platform
// may have taken it, the record's appeal is looked for ("RollCall_Explain_Item") before anything is
// told (LostAnswerCheck, appealLook): one the platform holds is told and marked as accepted, none as the
// failure it was; when the look fails too the student is told that it is not known whether it was sent
// ("CP_APPEAL_NOTKNOWN"), and the next appeal of that record looks before it sends, after a start too.
//
//   AppealService::commitAppeal(lesson, "那天在校医院", [](const Reply& reply) { ... });
//
// Every completion runs on the main loop with one Reply (CPHttpManager's rules).

#include "Class/Service/LostAnswerCheck.h"
#include "Class/Service/LessonModels.h"

#include <string>

namespace kestro {

class AppealService {
public:
    using Completion = CPHttpManager::Completion;

    // Seconds between the server's acceptance and the mark in the local store: the form tells the
    // screen that opened it at that moment too, so both see the record change together.
    static constexpr double kMarkDelay = 1.0;

    // "RollCall_Explain_Apply" for the lesson's sign record with the reason as typed. On ok (an answer
    // lost and the appeal found held included) the record is marked appealed kMarkDelay seconds later
    // (markAppealed); `done` runs on the reply.
    static void commitAppeal(const SourceInfo& lesson, const std::string& reason, Completion done);

    // Marks the signed-in user's sign record with this key as appealed ("syllabus_status" 1) in the
    // local store. Nothing without a key.
    static void markAppealed(const std::string& recordPk);

    // "RollCall_Explain_Apply": the record's appeal on the platform.
    static LostAnswerCheck::Look appealLook();
};

} // namespace kestro
