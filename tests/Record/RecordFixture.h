#pragma once
// The lesson record screens against the in-process sandbox on the virtual clock (Monday 2026-03-02
// 08:00). The sandbox's first class (张三 20150101, 李四 demo2015, 赵六 20150102) has the two weeks
// before with evaluations, and last week absences and appeals: 张三 missed the four first lessons of
// last week (Monday's three, appealed, and Tuesday 08:00 线性代数, not appealed yet).

#include "ScreenTest.h"

#include "Class/Service/CPHttpManager.h"
#include "Class/Service/LessonModels.h"
#include "Class/Service/LessonStore.h"
#include "Class/Service/ModelMapper.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Device/Environment.h"
#include "Platform/Net/HttpClient.h"
#include "Platform/UI/ScriptRunner.h"
#include "Platform/UI/Window.h"

#include <sstream>

namespace kestro::testing {

class RecordScreenTest : public ScreenTest {
protected:
    // One request through the client, answered.
    Reply ask(const std::function<void(std::function<void(const Reply&)>)>& send)
    {
        std::optional<Reply> got;
        send([&got](const Reply& r) { got = r; });
        waitUntil([&got] { return got.has_value(); });
        return *got;
    }

    // The signed-in user's lesson of a day by name, joined with the user's sign record as the study
    // tab's day list holds it, and stored in the local lesson store like the day list stores it.
    core::Value lessonRow(const std::string& day, const std::string& name)
    {
        auto lessons = ask([&](auto done) { CPHttpManager::getUserSourceListWithDate(day, done); });
        auto records = ask([&](auto done) { CPHttpManager::getUserSourceSignListWithDate(day, "", done); });
        core::Value row = core::Value::object();
        for (const auto& l : lessons.json().value("sourcelist", core::Value::array()))
            if (core::textAt(l, "lesson_name") == name)
                row = l;
        EXPECT_FALSE(row.empty()) << day << " " << name;
        // The launch makes the tables; these tests show screens without launching.
        LessonStore::createTable(LessonStore::kDatabaseFileName);
        LessonStore::insertData(LessonStore::createInsertSql(row, LessonStore::kCourseTable));
        for (const auto& r : records.json().value("sign_record_list", core::Value::array()))
            if (core::textAt(r, "pk_kestro_syllabus") == core::textAt(row, "pk_kestro_syllabus")) {
                LessonStore::insertData(LessonStore::createInsertSql(r, LessonStore::kRecordTable));
                for (auto it = r.begin(); it != r.end(); ++it)
                    if (!row.contains(it.key()) || it.key().rfind("pk_", 0) != 0)
                        row[it.key()] = it.value();
            }
        row["isCourseTimeOut"] = day < "2026-03-02" ? 1 : 0;
        sandbox->clearRequests();
        return row;
    }
    kestro::SourceInfo lessonInfo(const std::string& day, const std::string& name)
    {
        return kestro::ModelMapper::fill<kestro::SourceInfo>(lessonRow(day, name));
    }
    // The local copy of the user's sign record.
    core::Value storedRecord(const std::string& pk)
    {
        auto rows = LessonStore::selectData(LessonStore::createSelectSql(
            core::Value { { "key", "pk_kestro_syllabus_user" }, { "value", pk } }, LessonStore::kRecordTable));
        return rows.empty() ? core::Value() : rows[0];
    }
    // A phone of another size, with a new window.
    void useScreen(double width, double height)
    {
        device::Environment::current().setScreenSize(width, height);
        makeWindow();
    }
    static std::string word(const std::string& key) { return core::L(key); }

    // Runs script lines as a person types them, letting the answers of each arrive before the next;
    // the first failure as "line: error" ("" when all ran).
    std::string runScript(const std::vector<std::string>& lines)
    {
        for (const auto& line : lines) {
            bool ok = script.runLine(line);
            for (int i = 0; i < 100 && net::HttpClient::shared().inFlight() != 0; ++i)
                core::RunLoop::main().runUntil([] { return net::HttpClient::shared().inFlight() == 0; }, 0.2);
            settle();
            if (!ok)
                return line + ": " + script.lastError();
        }
        return {};
    }
    std::ostringstream scriptOutput;
    ui::ScriptRunner script { scriptOutput };
};

} // namespace kestro::testing
