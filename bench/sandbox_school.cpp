// The sandbox at a whole school's size against the demo school alone, as processes of their own:
// `kestro-sandbox --school N` (N classes of 40 students beside the demo school; 500 by default, or
// KESTRO_BENCH_SCHOOL) against the seed. In rounds, the two taking turns (seed, school, seed...):
//
//   start      a start of the same data (seeded before the rounds) to the first answer
//   list       a student's day of lessons ("RollCall_SourceListDay")
//   signin     a student's sign-in to the lesson open now, each student once ("RollCall_SignInSource")
//   totals     a student's own totals ("RollCall_PersonTotalSign")
//   week       a class's counts of the week, asked by its teacher ("RollCall_ClassSignCount")
//   closing    the first lesson list after the clock jumps past the close of a round of lessons
//   during     lesson lists sent one after another while the absence check of that close runs
//   rest_signin, check_signin (the school only)
//              sign-ins sent open-loop, one due every 10 ms whatever came back, from a pool of
//              connections: at rest (to the lesson begun at 08:00, before the close) and while the
//              absence check of the close runs (to the lesson opening at the close, each student
//              once, enough of them to last through the check), both beside the same lesson lists
//              sent one after another (the "during" ones while the check runs); a request that falls due while
//              every connection is held up is timed from when it was due, so a stall counts for
//              every request it holds up, as it would for the students waiting on it; one whose
//              connection was free is timed from when its thread woke to send it, so that the
//              client's own late wake on a busy machine is not put on the server (the latest such
//              wake is printed beside: "probe_late_wake_max_ms")
//
// The school keeps its data from round to round, as a sandbox that is restarted does: each round
// uses students who have not signed in yet and jumps to the next close of lessons at which another
// lesson is open for sign-in (Monday 09:56, 15:56, Tuesday 09:56...). The seed starts each round from a copy of its first
// start's data, as it has only a few students to sign in. Counters: p50 and p99 in milliseconds of
// each figure for both ("school_list_p50_ms", "seed_list_p50_ms"...), the start's median and
// maximum in seconds, the ratios school / seed of the students' own requests' medians and the
// ratio of the sign-ins' p99 during the check to theirs at rest ("school_check_over_rest_signin_p99"),
// each taken round by round (the median of the rounds' ratios, "_min" and "_max" beside), the number
// of reminders the school's check queued per close and how long it took, and the school sandbox's
// resident memory (read from its process) after the last round.
//
// Whether a student's own requests stay flat as the school grows is asked of the same students: the
// demo school's, who are in both sandboxes, list their lessons and their totals in the school too
// ("flat_list", "flat_totals": their medians in the school over those in the seed, round by round). A school student
// has more to answer than a demo one (four lessons a day of 40 students each, against two or three of
// three or four), so the school's own students against the seed's ("school_students_list"...) is
// printed beside, without a goal. Sign-ins are one each, so "flat_signin" sets the school's own
// against the seed's.

#include "SandboxProcess.h"
#include "SideBySide.h"

#include "Platform/Core/Value.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    size_t i = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(i, values.size() - 1)];
}

// Reads the sandbox's database beside the running sandbox (read-only; it is in WAL mode).
class Peek {
public:
    explicit Peek(const fs::path& file)
    {
        sqlite3_open_v2(file.c_str(), &m_db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_busy_timeout(m_db, 5000);
    }
    ~Peek() { sqlite3_close(m_db); }
    long long number(const std::string& sql, const std::vector<std::string>& params = {})
    {
        sqlite3_stmt* stmt = nullptr;
        long long out = -1;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
            for (size_t i = 0; i < params.size(); ++i)
                sqlite3_bind_text(stmt, static_cast<int>(i + 1), params[i].c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(stmt) == SQLITE_ROW)
                out = sqlite3_column_int64(stmt, 0);
        }
        sqlite3_finalize(stmt);
        return out;
    }
    std::string text(const std::string& sql)
    {
        sqlite3_stmt* stmt = nullptr;
        std::string out;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
            if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0))
                out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        }
        sqlite3_finalize(stmt);
        return out;
    }

private:
    sqlite3* m_db = nullptr;
};

struct Figures {
    std::vector<double> start, list, signin, totals, week, closing, during, restSignin, checkSignin;
    // The demo school's students, asked in the school.
    std::vector<double> demoList, demoTotals;
    std::vector<double> checkSeconds, reminders;
    double residentMB = 0;
    // The open-loop probes: their threads' latest wake, and the rounds whose check outlasted the
    // sign-ins sent during it.
    double probeLateWake = 0;
    int checksOutlastingProbe = 0;
    // Each round's own figures ("list_p50", "checkSignin_p99"...), for ratios taken round by round:
    // a round of the seed and one of the school run a moment apart, and the sign-ins at rest and
    // during the check of one round a moment apart, so that a machine that gets busier or quieter
    // during the run weighs on both sides of a ratio alike.
    std::map<std::string, std::vector<double>> rounds;
};

// Keeps a round's own p50 (or another percentile) of the series it was given, from the values the
// round added to each.
class RoundMarks {
public:
    RoundMarks(Figures& f, std::initializer_list<std::tuple<std::string, const std::vector<double>*, double>> series)
        : m_figures(f)
    {
        for (const auto& [name, values, p] : series)
            m_marks.push_back({ name, values, p, values->size() });
    }
    void keep()
    {
        for (const auto& m : m_marks)
            if (m.values->size() > m.from)
                m_figures.rounds[m.name].push_back(percentile(std::vector<double>(m.values->begin() + static_cast<std::ptrdiff_t>(m.from), m.values->end()), m.p));
    }

private:
    struct Mark {
        std::string name;
        const std::vector<double>* values;
        double p;
        size_t from;
    };
    Figures& m_figures;
    std::vector<Mark> m_marks;
};

// The closes of lessons, one a round: each jump passes the sign-out of one or two rounds of lessons,
// and the next lesson (10:00 or 16:00) is open for sign-in at it.
std::string closeOfRound(int round)
{
    static const char* const kDays[] = { "2026-03-02", "2026-03-03", "2026-03-04", "2026-03-05", "2026-03-06" };
    static const char* const kTimes[] = { "09:56:00", "15:56:00" };
    return std::string(kDays[(round / 2) % 5]) + " " + kTimes[round % 2];
}

// The sign-in of a student's lesson starting at `begin` on `day`, as the app sends it; empty when the
// student has no such lesson.
core::Value signInOf(const bench::SandboxProcess& s, bench::Connection& c, const std::string& token, const std::string& day,
    const std::string& begin)
{
    auto list = core::parseJson(s.call(c, "RollCall_SourceSignList", { { "date", day }, { "pk_syllabus_user", "" }, { "userKey", token } }));
    std::string pk;
    if (list)
        for (const auto& r : (*list)["sign_record_list"])
            if (core::textAt(r, "begin_time") == begin)
                pk = core::textAt(r, "pk_kestro_syllabus_user");
    if (pk.empty())
        return {};
    return { { "pk_kestro_syllabus_user", pk }, { "sign_in_type", 2 }, { "u_begin_time", "" }, { "late_time_length", 0 },
        { "late_num", 0 }, { "ask_leave_num", 0 }, { "in_longitude", "" }, { "in_latitude", "" }, { "userKey", token } };
}

// Sends the i-th of `requests` when it is due, `paceMs` after the one before, whatever has come back,
// from `connections` threads with a connection each, until all are sent or `stop` is set. A request
// that a connection takes up only after it fell due (every connection was held up by the server)
// is timed from when it was due: a stall of the server counts for every request due during it. One
// that a free connection waited for is timed from when its thread woke to send it: the thread may
// wake late on a busy machine, which is the client's own queueing, not the server's.
class OpenLoop {
public:
    OpenLoop(const bench::SandboxProcess& s, const std::string& function, std::vector<core::Value> requests, double paceMs, int connections)
        : m_requests(std::move(requests))
    {
        m_began = Clock::now();
        for (int t = 0; t < connections; ++t)
            m_threads.emplace_back([this, &s, function, paceMs] {
                bench::Connection c;
                std::vector<double> mine;
                double lateWake = 0;
                for (size_t i; !m_stop.load() && (i = m_next.fetch_add(1)) < m_requests.size();) {
                    auto due = m_began + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(paceMs * static_cast<double>(i)));
                    auto from = due;
                    if (Clock::now() < due) {
                        std::this_thread::sleep_until(due);
                        from = Clock::now();
                        lateWake = std::max(lateWake, std::chrono::duration<double, std::milli>(from - due).count());
                    }
                    std::string reply = s.call(c, function, m_requests[i]);
                    mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - from).count());
                    if (!bench::accepted(reply))
                        m_refused.fetch_add(1);
                }
                std::lock_guard lock(m_mutex);
                m_times.insert(m_times.end(), mine.begin(), mine.end());
                m_lateWake = std::max(m_lateWake, lateWake);
            });
    }
    ~OpenLoop() { finish(); }
    void stop() { m_stop = true; }
    // Waits for the threads; the times of the requests sent, in milliseconds.
    std::vector<double> finish()
    {
        for (auto& t : m_threads)
            if (t.joinable())
                t.join();
        return m_times;
    }
    int refused() const { return m_refused.load(); }
    // How much later than due a free connection's thread woke at most, in milliseconds (once
    // finished).
    double lateWake() const { return m_lateWake; }
    // When the last request falls due, in milliseconds after the first.
    double span(double paceMs) const { return paceMs * static_cast<double>(m_requests.size()); }

private:
    std::vector<core::Value> m_requests;
    Clock::time_point m_began;
    std::atomic<size_t> m_next { 0 };
    std::atomic<bool> m_stop { false };
    std::atomic<int> m_refused { 0 };
    std::mutex m_mutex;
    std::vector<double> m_times;
    double m_lateWake = 0;
    std::vector<std::thread> m_threads;
};

// Students for the open-loop sign-ins, logged in: `count` of them from `first` on, spread over the
// school's classes.
std::vector<std::string> loggedIn(const bench::SandboxProcess& s, int first, int count, int students)
{
    std::vector<std::string> tokens(static_cast<size_t>(count));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            bench::Connection c;
            for (int i = t; i < count; i += 8) {
                char code[16];
                std::snprintf(code, sizeof code, "S%06d", (first + i) * 37 % students);
                tokens[static_cast<size_t>(i)] = s.login(c, code);
            }
        });
    for (auto& t : threads)
        t.join();
    return tokens;
}

constexpr double kProbePaceMs = 10;
constexpr int kProbeConnections = 8;
constexpr int kProbeRestStudents = 300;
constexpr int kProbeCheckStudents = 2500;

// One round on a running sandbox. `students` sign in to their 08:00 lesson (open at the clock's
// 08:20); the teacher counts `classKey`'s week. `demo` (the demo school's students, in the school's
// round) list their lessons and totals beside `students`.
bool measureRound(bench::SandboxProcess& s, const std::vector<std::string>& students, const std::vector<std::string>& demo,
    const std::string& classKey, int round, Figures& f, std::string& why, const std::vector<std::string>& restProbe = {},
    const std::vector<std::string>& checkProbe = {})
{
    RoundMarks marks(f, { { "list_p50", &f.list, 0.5 }, { "totals_p50", &f.totals, 0.5 }, { "signin_p50", &f.signin, 0.5 },
                            { "demoList_p50", &f.demoList, 0.5 }, { "demoTotals_p50", &f.demoTotals, 0.5 },
                            { "restSignin_p99", &f.restSignin, 0.99 }, { "checkSignin_p99", &f.checkSignin, 0.99 } });
    bench::Connection c;
    std::vector<std::string> tokens, demoTokens;
    for (auto [from, into] : { std::pair { &students, &tokens }, std::pair { &demo, &demoTokens } })
        for (const auto& student : *from) {
            into->push_back(s.login(c, student));
            if (into->back().empty()) {
                why = student + " could not log in";
                return false;
            }
        }
    std::string teacher = s.login(c, "T20100001");
    const std::string today = "2026-03-02";
    auto timed = [&](std::vector<double>& into, const std::string& function, const core::Value& param) {
        auto began = Clock::now();
        std::string reply = s.call(c, function, param);
        into.push_back(msSince(began));
        if (!bench::accepted(reply)) {
            why = function + " was refused: " + reply.substr(0, 200);
            return false;
        }
        return true;
    };
    auto ownRequests = [&](const std::string& token, std::vector<double>& list, std::vector<double>& totals) {
        return timed(list, "RollCall_SourceListDay", { { "date", today }, { "userKey", token } })
            && timed(totals, "RollCall_PersonTotalSign",
                { { "source_code", "" }, { "user_code", "" }, { "start", "" }, { "end", "" }, { "userKey", token } });
    };
    for (int repeat = 0; repeat < 5; ++repeat) {
        for (const auto& token : tokens)
            if (!ownRequests(token, f.list, f.totals))
                return false;
        for (const auto& token : demoTokens)
            if (!ownRequests(token, f.demoList, f.demoTotals))
                return false;
    }
    for (int repeat = 0; repeat < 20; ++repeat)
        if (!timed(f.week, "RollCall_ClassSignCount",
                { { "class_pk", classKey }, { "start", "2026-03-02" }, { "end", "2026-03-08" }, { "userKey", teacher } }))
            return false;
    for (const auto& token : tokens) {
        auto list = core::parseJson(s.call(c, "RollCall_SourceSignList", { { "date", today }, { "pk_syllabus_user", "" }, { "userKey", token } }));
        std::string pk;
        if (list)
            for (const auto& r : (*list)["sign_record_list"])
                if (core::textAt(r, "begin_time") == "08:00")
                    pk = core::textAt(r, "pk_kestro_syllabus_user");
        if (!timed(f.signin, "RollCall_SignInSource",
                { { "pk_kestro_syllabus_user", pk }, { "sign_in_type", 2 }, { "u_begin_time", "" }, { "late_time_length", 0 },
                    { "late_num", 0 }, { "ask_leave_num", 0 }, { "in_longitude", "" }, { "in_latitude", "" }, { "userKey", token } }))
            return false;
    }

    // A close of lessons, and the lesson lists meanwhile.
    Peek peek(s.data() / "sandbox.sqlite");
    std::string close = closeOfRound(round);
    std::string day = close.substr(0, 10);

    // The open-loop sign-ins: at rest now, and during the check to the lesson opening at the close.
    std::vector<core::Value> restSignIns, checkSignIns;
    for (const auto& token : restProbe)
        if (auto r = signInOf(s, c, token, today, "08:00"); !r.is_null())
            restSignIns.push_back(std::move(r));
    std::string opening = close.substr(11, 2) == "09" ? "10:00" : "16:00";
    for (const auto& token : checkProbe)
        if (auto r = signInOf(s, c, token, day, opening); !r.is_null())
            checkSignIns.push_back(std::move(r));
    if (restSignIns.size() != restProbe.size() || checkSignIns.size() != checkProbe.size()) {
        why = "a probe student has no lesson to sign in to";
        return false;
    }
    std::string minute = std::to_string(std::stoi(close.substr(11, 2)) * 60 + std::stoi(close.substr(14, 2)));
    // Lessons of the week whose sign-out has closed by then and that the check has not gone through.
    const std::string unchecked = "SELECT COUNT(*) FROM lessons l JOIN courses c ON c.id = l.course_id "
                                  "WHERE l.lesson_date >= '2026-03-02' AND (l.lesson_date < ?1 OR (l.lesson_date = ?1 "
                                  "AND c.end_min + 15 < CAST(?2 AS INTEGER))) "
                                  "AND NOT EXISTS (SELECT 1 FROM absence_checks a WHERE a.lesson_id = l.id)";
    const std::string waiting = "SELECT COUNT(*) FROM system_messages WHERE handed_over = 0";
    if (!restSignIns.empty()) {
        // While the check runs the benchmark itself sends lesson lists one after another and looks
        // into the database after each (below): the same goes on beside the sign-ins at rest, so that
        // the two sets of sign-ins differ by the check alone, not by the benchmark's own traffic (a
        // busy client thread and a busy worker that the sign-ins at rest did not share the machine
        // with before).
        std::atomic<bool> restDone { false };
        std::thread beside([&] {
            bench::Connection conn;
            Peek look(s.data() / "sandbox.sqlite");
            for (size_t i = 0; !restDone.load(); ++i) {
                s.call(conn, "RollCall_SourceListDay", { { "date", day }, { "userKey", tokens[i % tokens.size()] } });
                look.number(unchecked, { day, minute });
                look.number(waiting);
            }
        });
        OpenLoop rest(s, "RollCall_SignInSource", std::move(restSignIns), kProbePaceMs, kProbeConnections);
        auto times = rest.finish();
        restDone = true;
        beside.join();
        f.restSignin.insert(f.restSignin.end(), times.begin(), times.end());
        f.probeLateWake = std::max(f.probeLateWake, rest.lateWake());
        if (rest.refused() > 0) {
            why = "a sign-in at rest was refused";
            return false;
        }
    }
    // Nothing else queues messages meanwhile: the last id counts the reminders.
    const std::string lastQueued = "SELECT COALESCE(MAX(id), 0) FROM system_messages";
    long long queuedBefore = peek.number(lastQueued);
    if (!s.setClock(close)) {
        why = "the clock could not be set";
        return false;
    }
    auto jumped = Clock::now();
    std::optional<OpenLoop> duringCheck;
    if (!checkSignIns.empty())
        duringCheck.emplace(s, "RollCall_SignInSource", std::move(checkSignIns), kProbePaceMs, kProbeConnections);
    if (!timed(f.closing, "RollCall_SourceListDay", { { "date", day }, { "userKey", tokens.front() } }))
        return false;
    // Lesson lists one after another until the check has gone through the closed lessons and the
    // relay holds every reminder (or two minutes have passed).
    double doneAt = -1;
    while (msSince(jumped) < 120000) {
        size_t i = f.during.size() % tokens.size();
        if (!timed(f.during, "RollCall_SourceListDay", { { "date", day }, { "userKey", tokens[i] } }))
            return false;
        if (peek.number(unchecked, { day, minute }) == 0 && peek.number(waiting) == 0) {
            doneAt = msSince(jumped);
            break;
        }
    }
    if (duringCheck) {
        duringCheck->stop();
        auto times = duringCheck->finish();
        f.checkSignin.insert(f.checkSignin.end(), times.begin(), times.end());
        f.probeLateWake = std::max(f.probeLateWake, duringCheck->lateWake());
        if (doneAt > duringCheck->span(kProbePaceMs))
            ++f.checksOutlastingProbe;
        if (duringCheck->refused() > 0) {
            why = "a sign-in during the check was refused";
            return false;
        }
    }
    if (doneAt < 0) {
        why = "the absence check of " + close + " did not end within two minutes";
        return false;
    }
    long long queued = peek.number(lastQueued);
    f.checkSeconds.push_back(doneAt / 1000);
    f.reminders.push_back(static_cast<double>(queued - queuedBefore));
    marks.keep();
    return true;
}

void setFigures(benchmark::State& state, const std::string& prefix, const Figures& f)
{
    for (auto [name, values] : std::map<std::string, const std::vector<double>*> { { "list", &f.list }, { "signin", &f.signin },
             { "totals", &f.totals }, { "week", &f.week }, { "closing", &f.closing }, { "during", &f.during } }) {
        state.counters[prefix + name + "_p50_ms"] = percentile(*values, 0.5);
        state.counters[prefix + name + "_p99_ms"] = percentile(*values, 0.99);
        state.counters[prefix + name + "_n"] = static_cast<double>(values->size());
    }
    for (auto [name, values] : std::map<std::string, const std::vector<double>*> { { "rest_signin", &f.restSignin }, { "check_signin", &f.checkSignin } }) {
        if (values->empty())
            continue;
        state.counters[prefix + name + "_p50_ms"] = percentile(*values, 0.5);
        state.counters[prefix + name + "_p99_ms"] = percentile(*values, 0.99);
        state.counters[prefix + name + "_max_ms"] = percentile(*values, 1);
        state.counters[prefix + name + "_n"] = static_cast<double>(values->size());
    }
    state.counters[prefix + "start_min_s"] = percentile(f.start, 0);
    state.counters[prefix + "start_median_s"] = bench::median(f.start);
    state.counters[prefix + "start_max_s"] = percentile(f.start, 1);
    state.counters[prefix + "check_median_s"] = bench::median(f.checkSeconds);
    state.counters[prefix + "check_max_s"] = percentile(f.checkSeconds, 1);
    state.counters[prefix + "reminders_per_close"] = bench::median(f.reminders);
    state.counters[prefix + "rss_MB"] = f.residentMB;
    if (!f.checkSignin.empty()) {
        state.counters[prefix + "probe_late_wake_max_ms"] = f.probeLateWake;
        state.counters[prefix + "checks_outlasting_probe"] = f.checksOutlastingProbe;
    }
}

void BM_SchoolAgainstSeed(benchmark::State& state)
{
    const char* size = std::getenv("KESTRO_BENCH_SCHOOL");
    const int classes = size ? std::atoi(size) : 500;
    const int rounds = static_cast<int>(state.range(0));
    auto dir = fs::temp_directory_path() / ("kestro-bench-school-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    Figures seedFigures, schoolFigures;
    std::string why;
    for (auto _ : state) {
        // Both seeded once; the seed's first start is kept to copy from.
        bench::SandboxProcess seedFirst(dir / "seed-first"), school(dir / "school");
        double seeded = seedFirst.start();
        seedFirst.stop();
        double schoolSeeded = school.start({ "--school", std::to_string(classes) });
        school.stop();
        if (seeded < 0 || schoolSeeded < 0) {
            why = "a sandbox did not start (is kestro-sandbox built?)";
            break;
        }
        state.counters["school_first_start_s"] = schoolSeeded;
        std::string seedClass, schoolClass;
        {
            Peek a(seedFirst.data() / "sandbox.sqlite"), b(school.data() / "sandbox.sqlite");
            seedClass = a.text("SELECT class_id FROM classes WHERE eas_id = 'group_se1501'");
            schoolClass = b.text("SELECT class_id FROM classes WHERE eas_id = 'group_s0000'");
        }
        // The seed's students with a lesson at 08:00 on Monday.
        const std::vector<std::string> seedStudents { "20150101", "demo2015", "20150102", "20150103" };
        for (int round = 0; round < rounds && why.empty(); ++round) {
            {
                fs::remove_all(dir / "seed");
                fs::copy(seedFirst.data(), dir / "seed", fs::copy_options::recursive);
                bench::SandboxProcess seed(dir / "seed");
                double started = seed.start();
                if (started < 0) {
                    why = "the seed sandbox did not start";
                    break;
                }
                seedFigures.start.push_back(started);
                if (!measureRound(seed, seedStudents, {}, seedClass, 0, seedFigures, why))
                    break;
                seedFigures.residentMB = seed.residentMegabytes();
            }
            double started = school.start();
            if (started < 0) {
                why = "the school sandbox did not start";
                break;
            }
            schoolFigures.start.push_back(started);
            std::vector<std::string> students;
            for (int i = 0; i < 40; ++i) {
                char code[16];
                // Students of different classes, new ones each round.
                std::snprintf(code, sizeof code, "S%06d", (round * 40 + i) * 37 % (classes * 40));
                students.push_back(code);
            }
            // Students of their own for the open-loop sign-ins, new ones each round: three seconds'
            // worth at rest, and enough to last through the check (25 s, where it takes 7 to 20), or as
            // many as a smaller school has for each round (none in a school too small for them).
            const int probePerRound = std::min(kProbeRestStudents + kProbeCheckStudents, (classes * 40 - 1000) / rounds);
            const bool probed = probePerRound > kProbeRestStudents;
            int base = 1000 + round * probePerRound;
            auto restProbe = probed ? loggedIn(school, base, kProbeRestStudents, classes * 40) : std::vector<std::string> {};
            auto checkProbe = probed ? loggedIn(school, base + kProbeRestStudents, probePerRound - kProbeRestStudents, classes * 40)
                                     : std::vector<std::string> {};
            if (std::count(restProbe.begin(), restProbe.end(), "") + std::count(checkProbe.begin(), checkProbe.end(), "") > 0) {
                why = "a probe student could not log in";
                break;
            }
            if (!measureRound(school, students, seedStudents, schoolClass, round, schoolFigures, why, restProbe, checkProbe))
                break;
            schoolFigures.residentMB = school.residentMegabytes();
            school.stop();
        }
    }
    fs::remove_all(dir);
    if (!why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    setFigures(state, "seed_", seedFigures);
    setFigures(state, "school_", schoolFigures);
    // A ratio of two sides round by round: the median of the rounds' ratios ("<name>"), and the
    // lowest and highest of them ("<name>_min", "<name>_max").
    auto ratio = [&](const std::string& name, const std::vector<double>& a, const std::vector<double>& b) {
        std::vector<double> ratios;
        for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
            ratios.push_back(a[i] / std::max(1e-9, b[i]));
        if (ratios.empty())
            return;
        state.counters[name] = bench::median(ratios);
        state.counters[name + "_min"] = *std::min_element(ratios.begin(), ratios.end());
        state.counters[name + "_max"] = *std::max_element(ratios.begin(), ratios.end());
    };
    auto& school = schoolFigures.rounds;
    auto& seed = seedFigures.rounds;
    ratio("flat_list", school["demoList_p50"], seed["list_p50"]);
    ratio("flat_totals", school["demoTotals_p50"], seed["totals_p50"]);
    ratio("flat_signin", school["signin_p50"], seed["signin_p50"]);
    ratio("school_students_list", school["list_p50"], seed["list_p50"]);
    ratio("school_students_totals", school["totals_p50"], seed["totals_p50"]);
    ratio("school_check_over_rest_signin_p99", school["checkSignin_p99"], school["restSignin_p99"]);
    state.counters["school_classes"] = classes;
    state.counters["rounds"] = rounds;
}
BENCHMARK(BM_SchoolAgainstSeed)->Arg(5)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
