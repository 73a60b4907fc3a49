/*
 * Sends an appeal, marks the local record once the reply is ok, and tells LostAnswerCheck how to
 * find out whether an appeal with a lost answer arrived. The record key links all three steps.
 */
#include "Class/Service/AppealService.h"

#include "Class/Service/LessonStore.h"

#include "Platform/Core/Dispatch.h"
#include "Platform/Core/Localization.h"


namespace kestro {

void AppealService::commitAppeal(const SourceInfo& lesson, const std::string& reason, Completion done)
{
    // Copied out because the delayed mark runs when the caller's lesson may be gone.
    const std::string recordPk = lesson.pk_kestro_syllabus_user;
    CPHttpManager::sendUserExplainApplyWithSourceCode(lesson.pk_kestro_syllabus, lesson.pk_teacher, reason, recordPk,
        [recordPk, done = std::move(done)](const Reply& reply) {
            // Only the key is captured, so the mark doesn't depend on the form or on `done` being
            // set.
            if (reply.ok())
                core::dispatch::after(kMarkDelay, [recordPk] { markAppealed(recordPk); });
            if (done)
                done(reply);
        });
}

LostAnswerCheck::Look AppealService::appealLook()
{
    // Arguments: lesson, teacher, reason, record. A record has one appeal at most: the platform lists
    // its witnesses once it holds one, whatever reason it was sent with.
    LostAnswerCheck::Look look;
    // Only the record key counts: a second appeal with another reason is the same request.
    look.identity = [](const LostAnswerCheck::Request& r) { return std::vector<std::string> { r.arg(3) }; };
    look.after = [](const LostAnswerCheck::Request& r, const core::Value&, std::function<void(LostAnswerCheck::Finding)> found) {
        CPHttpManager::getUserExplainItemWithId(r.arg(3), [found = std::move(found)](const Reply& reply) {
            using Held = LostAnswerCheck::Held;
            // A failed reply or a missing list must not pass for an empty one, which means that no
            // appeal is held.
            const core::Value* list = reply.ok() ? core::member(reply.json(), "record_item_list") : nullptr;
            if (!list || !list->is_array())
                found(Held::NotKnown);
            else
                found(list->empty() ? Held::No : Held::Yes);
        });
    };
    return look;
}

void AppealService::markAppealed(const std::string& recordPk)
{
    if (recordPk.empty())
        return;
    core::Value change { { "pk_kestro_syllabus_user", recordPk }, { "syllabus_status", 1 } };
    LessonStore::operateDBWithData(LessonStore::createUpdateSql(change, LessonStore::kRecordTable));
}

} // namespace kestro
