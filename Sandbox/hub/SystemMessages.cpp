#include "Sandbox/hub/SystemMessages.h"

#include "Sandbox/base/Lessons.h"

#include <chrono>
#include <cstdio>
#include <deque>

namespace sandbox {

namespace {

// Absences older than this get no reminder (a database opened after a long pause is not flooded).
constexpr double kReminderWindow = 7 * 86400.0;
// How long one batch of the absence check may spend writing while it holds the writer, which every
// other write waits for (its commit comes on top, and one lesson is written whole, about this long
// for 40 absent students). Batches of 2 ms held the writer 3.5 ms, and that wait was a sign-in's
// slowest part while a school's check ran; at this length a batch holds it under a millisecond and
// the check takes no longer.
constexpr std::chrono::microseconds kAbsenceBatchTime { 250 };
// Absent students read ahead of the batches at a time (some lessons' worth).
constexpr size_t kAbsentReadAhead = 200;

// "3月2日" of a "yyyy-MM-dd" day.
std::string monthDay(const std::string& day)
{
    int y = 0, m = 0, d = 0;
    if (std::sscanf(day.c_str(), "%d-%d-%d", &y, &m, &d) != 3)
        return day;
    return std::to_string(m) + "月" + std::to_string(d) + "日";
}

std::string clockText(int minutes)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", minutes / 60 % 24, minutes % 60);
    return text;
}

} // namespace

void prepareSystemMessages(Database& db)
{
    db.exec(R"SQL(
CREATE TABLE IF NOT EXISTS system_messages (id INTEGER PRIMARY KEY, sender TEXT NOT NULL,
  user_id INTEGER NOT NULL REFERENCES users(id), text TEXT NOT NULL, sent_at REAL NOT NULL,
  handed_over INTEGER NOT NULL DEFAULT 0, about TEXT UNIQUE);
CREATE INDEX IF NOT EXISTS system_messages_waiting ON system_messages(handed_over) WHERE handed_over = 0;
CREATE TABLE IF NOT EXISTS absence_checks (lesson_id INTEGER PRIMARY KEY REFERENCES lessons(id));
)SQL");
}

void queueSystemMessage(Database& db, const std::string& sender, long long userId, const std::string& text, double sentAt,
    const std::string& about)
{
    db.run("INSERT OR IGNORE INTO system_messages (sender, user_id, text, sent_at, about) VALUES (?, ?, ?, ?, ?)",
        { sender, userId, text, sentAt, about.empty() ? core::Value() : core::Value(about) });
}

void queueAppealToWitness(Database& db, long long recordId, long long appellantId, long long witnessId,
    double sentAt, const std::string& about)
{
    auto row = db.queryOne("SELECT u.user_name, l.lesson_date, c.name, c.start_min FROM sign_records s "
                           "JOIN lessons l ON l.id = s.lesson_id JOIN courses c ON c.id = l.course_id "
                           "JOIN users u ON u.id = ? WHERE s.id = ?",
        { appellantId, recordId });
    if (!row)
        return;
    std::string text = core::textAt(*row, "user_name") + "对" + monthDay(core::textAt(*row, "lesson_date")) + " "
        + clockText(static_cast<int>(core::intAt(*row, "start_min"))) + " 的" + core::textAt(*row, "name")
        + "旷课提出申诉，请你作证。";
    queueSystemMessage(db, kAppealSender, witnessId, text, sentAt, about);
}

size_t queueAbsenceReminders(Database& db, SchoolClock& clock, const std::function<bool()>& afterBatch)
{
    double now = clock.now().seconds;
    std::string from = clock.dayText(core::Date { now - kReminderWindow - 86400.0 });
    std::string to = clock.dayText(clock.now());
    struct Closed {
        long long lessonId;
        std::string text;
        double closed;
    };
    std::vector<Closed> lessons;
    for (const auto& r : db.query("SELECT l.id, l.lesson_date, c.name, c.start_min, c.end_min FROM lessons l "
                                  "JOIN courses c ON c.id = l.course_id WHERE l.lesson_date BETWEEN ? AND ? "
                                  "AND NOT EXISTS (SELECT 1 FROM absence_checks a WHERE a.lesson_id = l.id) "
                                  "ORDER BY l.lesson_date, c.start_min, l.id",
             { from, to })) {
        auto day = clock.parseDay(core::textAt(r, "lesson_date"));
        if (!day)
            continue;
        int start = static_cast<int>(core::intAt(r, "start_min"));
        auto w = windowsOf(start, static_cast<int>(core::intAt(r, "end_min")));
        double closed = day->addingSeconds(w.afterClassOver * 60.0).seconds;
        if (closed >= now || closed < now - kReminderWindow)
            continue;
        lessons.push_back({ core::intAt(r, "id"),
            "你" + monthDay(core::textAt(r, "lesson_date")) + " " + clockText(start) + " 的" + core::textAt(r, "name")
                + "没有签到，已记为旷课。如有异议，可在考勤记录中申诉。",
            closed });
    }
    // The absent students of the lessons ahead, read on a reader before a batch takes the writer:
    // the batch then only writes (and looks each record up again by its key, so a sign-in that came
    // meanwhile is no absence), and a read that is slow for once holds up no one's write.
    struct Absent {
        long long recordId;
        long long userId;
        std::string pk;
    };
    struct Ahead {
        size_t lesson;
        std::vector<Absent> absent;
    };
    std::deque<Ahead> ahead;
    size_t read = 0;
    auto readAhead = [&] {
        for (size_t students = 0; read < lessons.size() && students < kAbsentReadAhead; ++read) {
            Ahead a { read, {} };
            for (const auto& r : db.query("SELECT s.id, s.user_id, s.pk FROM sign_records s JOIN users u ON u.id = s.user_id "
                                          "WHERE s.lesson_id = ? AND s.u_begin_time = '' AND s.ask_leave_num = 0 AND u.user_role = 2",
                     { lessons[read].lessonId }))
                a.absent.push_back({ core::intAt(r, "id"), core::intAt(r, "user_id"), core::textAt(r, "pk") });
            students += a.absent.size();
            ahead.push_back(std::move(a));
        }
    };
    size_t queued = 0;
    while (true) {
        if (ahead.empty())
            readAhead();
        if (ahead.empty())
            break;
        db.transaction([&] {
            // As many lessons as fit in a short hold of the writer, one at least.
            auto began = std::chrono::steady_clock::now();
            do {
                const Ahead& a = ahead.front();
                const auto& lesson = lessons[a.lesson];
                for (const auto& student : a.absent)
                    queued += static_cast<size_t>(db.run(
                        "INSERT OR IGNORE INTO system_messages (sender, user_id, text, sent_at, about) "
                        "SELECT ?, ?, ?, ?, ? FROM sign_records WHERE id = ? AND u_begin_time = '' AND ask_leave_num = 0",
                        { kAbsenceSender, student.userId, lesson.text, lesson.closed, "absence|" + student.pk, student.recordId }));
                db.run("INSERT OR IGNORE INTO absence_checks (lesson_id) VALUES (?)", { lesson.lessonId });
                ahead.pop_front();
            } while (!ahead.empty() && std::chrono::steady_clock::now() - began < kAbsenceBatchTime);
        });
        if (afterBatch && !afterBatch())
            break;
    }
    return queued;
}

std::vector<SystemMessage> waitingSystemMessages(Database& db)
{
    std::vector<SystemMessage> out;
    // A cheap look first: nearly every request finds nothing waiting.
    if (!db.queryOne("SELECT id FROM system_messages WHERE handed_over = 0 LIMIT 1"))
        return out;
    // Read through the writer, which sees what another request handed over a moment ago.
    db.transaction([&] {
        auto rows = db.query("SELECT m.id, m.sender, m.text, m.sent_at, u.singlekey FROM system_messages m "
                             "JOIN users u ON u.id = m.user_id WHERE m.handed_over = 0 ORDER BY m.sent_at, m.id");
        for (const auto& r : rows)
            out.push_back({ core::intAt(r, "id"), core::textAt(r, "sender"), core::textAt(r, "singlekey"), core::textAt(r, "text"),
                core::doubleAt(r, "sent_at") });
    });
    return out;
}

void markSystemMessageHandedOver(Database& db, long long id)
{
    db.run("UPDATE system_messages SET handed_over = 1 WHERE id = ?", { id });
}

} // namespace sandbox
