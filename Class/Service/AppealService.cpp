#include "Class/Service/AppealService.h"

#include "Class/Service/LessonStore.h"

#include "Platform/Core/Dispatch.h"

namespace kestro {

void AppealService::commitAppeal(const SourceInfo& lesson, const std::string& reason, Completion done)
{
    const std::string recordPk = lesson.pk_kestro_syllabus_user;
    CPHttpManager::sendUserExplainApplyWithSourceCode(lesson.pk_kestro_syllabus, lesson.pk_teacher, reason, recordPk,
        [recordPk, done = std::move(done)](const Reply& reply) {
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
