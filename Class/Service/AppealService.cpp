#include "Class/Service/AppealService.h"

#include "Class/Service/LessonStore.h"
#include "Class/Service/LostAnswerCheck.h"

#include "Platform/Core/Dispatch.h"
#include "Platform/Core/Localization.h"

#include <set>

namespace kestro {

namespace {

// Sign records whose appeal's fate could not be found out after a lost answer (main loop only).
std::set<std::string>& appealsNotKnown()
{
    static std::set<std::string> records;
    return records;
}

// Whether the platform holds an appeal of the record: it lists the appeal's witnesses.
void lookForAppeal(const std::string& recordPk, std::function<void(LostAnswerCheck::Held)> found)
{
    CPHttpManager::getUserExplainItemWithId(recordPk, [found = std::move(found)](const Reply& reply) {
        using Held = LostAnswerCheck::Held;
        const core::Value* list = reply.ok() ? core::member(reply.json(), "record_item_list") : nullptr;
        if (!list || !list->is_array())
            found(Held::NotKnown);
        else
            found(list->empty() ? Held::No : Held::Yes);
    });
}

} // namespace

void AppealService::commitAppeal(const SourceInfo& lesson, const std::string& reason, Completion done)
{
    const std::string recordPk = lesson.pk_kestro_syllabus_user;
    LostAnswerCheck::sendOnce(
        { .send = [lesson, reason, recordPk](auto sent) {
             CPHttpManager::sendUserExplainApplyWithSourceCode(lesson.pk_kestro_syllabus, lesson.pk_teacher, reason, recordPk, sent);
         },
            .look = [recordPk](auto found) { lookForAppeal(recordPk, found); },
            .takenText = "",
            .notKnownText = core::L("CP_APPEAL_NOTKNOWN"),
            .lookFirst = appealsNotKnown().contains(recordPk) },
        [recordPk, done = std::move(done)](const Reply& reply) {
            appealsNotKnown().erase(recordPk);
            if (LostAnswerCheck::notKnown(reply))
                appealsNotKnown().insert(recordPk);
            if (reply.ok())
                core::dispatch::after(kMarkDelay, [recordPk] { markAppealed(recordPk); });
            if (done)
                done(reply);
        });
}

void AppealService::markAppealed(const std::string& recordPk)
{
    if (recordPk.empty())
        return;
    core::Value change { { "pk_kestro_syllabus_user", recordPk }, { "syllabus_status", 1 } };
    LessonStore::operateDBWithData(LessonStore::createUpdateSql(change, LessonStore::kRecordTable));
}

} // namespace kestro
