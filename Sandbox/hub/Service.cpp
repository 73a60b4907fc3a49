#include "Sandbox/hub/Service.h"

#include <algorithm>

#include "Platform/Core/Encoding.h"
#include "Platform/Core/Files.h"
#include "Platform/Core/Log.h"
#include "Platform/Core/Utf16.h"
#include "Sandbox/base/Lessons.h"
#include "Sandbox/base/Pictures.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace sandbox {

std::vector<std::string> splitComma(const std::string& text)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

bool isWebAddress(const std::string& text)
{
    return text.rfind("http://", 0) == 0 || text.rfind("https://", 0) == 0 || isStoredPicture(text);
}

bool teachesStudent(Database& db, const Session& teacher, long long studentUserId)
{
    if (teacher.role != kRoleTeacher)
        return false;
    return db.queryOne("SELECT 1 AS one FROM courses c JOIN users u ON u.class_id = c.class_id "
                       "WHERE u.id = ? AND u.user_role = 2 AND c.teacher_user_id = ? LIMIT 1",
                 { studentUserId, teacher.userId })
        .has_value();
}

Service::Service(Database& db, SchoolClock& clock, std::filesystem::path picturesDir)
    : m_db(db)
    , m_clock(clock)
    , m_picturesDir(std::move(picturesDir))
{
    setFaceDecodesAtOnce(0);
    // A key one side renamed would make a handler read nothing (or throw) on every call: refuse to
    // start instead.
    auto differences = keyDifferences(rowKeys(protocol::serverFunctions()), takenKeys());
    if (!differences.empty()) {
        std::string what = "the sandbox's catalogue and the protocol's table differ:";
        for (const auto& line : differences)
            what += "\n  " + line;
        throw std::logic_error(what);
    }
}

void Service::setPictureBaseUrl(std::string url)
{
    m_pictureBaseUrl = std::move(url);
}

void Service::createSchema()
{
    m_db.exec(R"SQL(
CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS colleges (id INTEGER PRIMARY KEY, pk TEXT UNIQUE NOT NULL, name TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS classes (id INTEGER PRIMARY KEY, class_id TEXT UNIQUE NOT NULL, class_name TEXT NOT NULL,
  eas_id TEXT NOT NULL, college_id INTEGER NOT NULL REFERENCES colleges(id), year TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS users (id INTEGER PRIMARY KEY, pk_user TEXT UNIQUE NOT NULL, user_code TEXT UNIQUE NOT NULL,
  password_hash TEXT NOT NULL, user_name TEXT NOT NULL, sex TEXT NOT NULL DEFAULT '', birthday TEXT NOT NULL DEFAULT '',
  user_email TEXT NOT NULL DEFAULT '', user_phone TEXT NOT NULL DEFAULT '', user_role INTEGER NOT NULL,
  user_type TEXT NOT NULL, user_auth INTEGER NOT NULL DEFAULT 1, init_user INTEGER NOT NULL DEFAULT 1,
  new_join INTEGER NOT NULL DEFAULT 0, singlekey TEXT NOT NULL, user_pic TEXT NOT NULL DEFAULT '',
  signature TEXT NOT NULL DEFAULT '', client_id TEXT NOT NULL DEFAULT '', face_key TEXT NOT NULL DEFAULT '',
  class_id INTEGER REFERENCES classes(id), college_id INTEGER REFERENCES colleges(id),
  qualification TEXT NOT NULL DEFAULT '', integral INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS sessions (token TEXT PRIMARY KEY, user_id INTEGER NOT NULL REFERENCES users(id),
  created REAL NOT NULL, ended INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS friends (user_id INTEGER NOT NULL, friend_id INTEGER NOT NULL, PRIMARY KEY (user_id, friend_id));
CREATE TABLE IF NOT EXISTS sms_codes (id INTEGER PRIMARY KEY, address TEXT NOT NULL, sms_type TEXT NOT NULL,
  code TEXT NOT NULL, sent_at REAL NOT NULL, used INTEGER NOT NULL DEFAULT 0, account TEXT NOT NULL DEFAULT '',
  tries INTEGER NOT NULL DEFAULT 0, verified INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS sms_codes_address ON sms_codes(address);
-- Wrong passwords lately, by account ("account") and by the address they came from ("address").
CREATE TABLE IF NOT EXISTS password_tries (kind TEXT NOT NULL, who TEXT NOT NULL, wrong INTEGER NOT NULL,
  last REAL NOT NULL, PRIMARY KEY (kind, who));
CREATE INDEX IF NOT EXISTS password_tries_last ON password_tries(last);
-- The addresses each account last signed in from with its password, the latest few.
CREATE TABLE IF NOT EXISTS password_places (account TEXT NOT NULL, address TEXT NOT NULL, last REAL NOT NULL,
  PRIMARY KEY (account, address));
-- The phones (their device cookies' ids) each account last signed in on with its password, the latest
-- few, with the password it was ("password", its generation): another one ends them.
CREATE TABLE IF NOT EXISTS password_devices (account TEXT NOT NULL, device TEXT NOT NULL, password TEXT NOT NULL,
  last REAL NOT NULL, PRIMARY KEY (account, device));
CREATE TABLE IF NOT EXISTS rooms (id INTEGER PRIMARY KEY, pk TEXT UNIQUE NOT NULL, name TEXT NOT NULL, uuid TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS courses (id INTEGER PRIMARY KEY, pk TEXT NOT NULL, name TEXT NOT NULL,
  class_id INTEGER NOT NULL REFERENCES classes(id), room_id INTEGER NOT NULL REFERENCES rooms(id),
  teacher_user_id INTEGER REFERENCES users(id), teacher_code TEXT NOT NULL, teacher_name TEXT NOT NULL,
  teacher_pk TEXT NOT NULL, weekday INTEGER NOT NULL, start_min INTEGER NOT NULL, end_min INTEGER NOT NULL,
  section_num INTEGER NOT NULL, selective INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS lessons (id INTEGER PRIMARY KEY, pk TEXT UNIQUE NOT NULL,
  course_id INTEGER NOT NULL REFERENCES courses(id), lesson_date TEXT NOT NULL, week_num INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS lessons_date ON lessons(lesson_date);
CREATE TABLE IF NOT EXISTS sign_records (id INTEGER PRIMARY KEY, pk TEXT UNIQUE NOT NULL,
  lesson_id INTEGER NOT NULL REFERENCES lessons(id), user_id INTEGER NOT NULL REFERENCES users(id),
  u_begin_time TEXT NOT NULL DEFAULT '', u_end_time TEXT NOT NULL DEFAULT '',
  sign_in_type INTEGER NOT NULL DEFAULT 0, sign_out_type INTEGER NOT NULL DEFAULT 0,
  late_time_length INTEGER NOT NULL DEFAULT 0, leave_ago_time_length INTEGER NOT NULL DEFAULT 0,
  late_num INTEGER NOT NULL DEFAULT 0, leave_num INTEGER NOT NULL DEFAULT 0, ask_leave_num INTEGER NOT NULL DEFAULT 0,
  ok_num INTEGER NOT NULL DEFAULT 0, reviewscore INTEGER NOT NULL DEFAULT 0, reviewcontent TEXT NOT NULL DEFAULT '',
  signed_in_status INTEGER NOT NULL DEFAULT 0, signed_out_status INTEGER NOT NULL DEFAULT 0,
  syllabus_status INTEGER NOT NULL DEFAULT 0, in_longitude TEXT NOT NULL DEFAULT '',
  in_latitude TEXT NOT NULL DEFAULT '', UNIQUE (lesson_id, user_id));
-- A student's records with what their totals and a class's counts read of them, so that those read
-- a page or two of the index instead of a page for each record (a school's records of one lesson
-- lie together, a student's are spread over the table).
CREATE INDEX IF NOT EXISTS sign_records_of_user ON sign_records(user_id, lesson_id, u_begin_time, u_end_time,
  late_time_length, leave_ago_time_length, ask_leave_num);
DROP INDEX IF EXISTS sign_records_user;
CREATE TABLE IF NOT EXISTS weeks (monday TEXT PRIMARY KEY);
CREATE TABLE IF NOT EXISTS integral (id INTEGER PRIMARY KEY, user_id INTEGER NOT NULL, integral_type TEXT NOT NULL,
  integral_status TEXT NOT NULL, integral_date TEXT NOT NULL, integral INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS trial_apps (id INTEGER PRIMARY KEY, trial_name TEXT NOT NULL, trial_cont TEXT NOT NULL,
  trial_group TEXT NOT NULL, created TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS freshman_data (user_id INTEGER PRIMARY KEY, high_school TEXT, home_adress TEXT,
  parents TEXT, relationship TEXT, contact TEXT, anticipate_date TEXT, want_new_phone TEXT, id_card TEXT, updated TEXT);
CREATE TABLE IF NOT EXISTS pictures (name TEXT PRIMARY KEY, user_id INTEGER NOT NULL, content_type TEXT NOT NULL,
  created TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS face_groups (gid TEXT PRIMARY KEY, auth_id TEXT NOT NULL, signature TEXT NOT NULL,
  created TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS users_class ON users(class_id, user_role);
CREATE INDEX IF NOT EXISTS users_singlekey ON users(singlekey);
CREATE INDEX IF NOT EXISTS courses_class ON courses(class_id);
CREATE INDEX IF NOT EXISTS lessons_course ON lessons(course_id, lesson_date);
)SQL");
    prepareSystemMessages(m_db);
    migrate();
}

void Service::migrate()
{
    // Columns added since the first databases were made.
    auto have = m_db.columns("sms_codes");
    for (auto [column, declaration] : { std::pair { "account", "TEXT NOT NULL DEFAULT ''" },
             std::pair { "tries", "INTEGER NOT NULL DEFAULT 0" }, std::pair { "verified", "INTEGER NOT NULL DEFAULT 0" } }) {
        if (std::find(have.begin(), have.end(), column) == have.end())
            m_db.exec(std::string("ALTER TABLE sms_codes ADD COLUMN ") + column + " " + declaration);
    }
    m_db.exec("CREATE INDEX IF NOT EXISTS sms_codes_account ON sms_codes(account)");
    // Sessions are kept by the hash of their token; earlier databases kept the tokens themselves.
    m_db.transaction([&] {
        for (const auto& row : m_db.query("SELECT token FROM sessions WHERE length(token) != 64")) {
            std::string token = core::textAt(row, "token");
            m_db.run("UPDATE sessions SET token = ? WHERE token = ?", { core::sha256Hex(token), token });
        }
    });
    m_db.exec("CREATE INDEX IF NOT EXISTS sessions_user ON sessions(user_id)");
    // Accounts made by registration rather than by the school. Before they were marked, registration
    // was the one way to an account named by its own phone number outside every class.
    auto userColumns = m_db.columns("users");
    if (std::find(userColumns.begin(), userColumns.end(), "registered") == userColumns.end()) {
        m_db.exec("ALTER TABLE users ADD COLUMN registered INTEGER NOT NULL DEFAULT 0");
        m_db.exec("UPDATE users SET registered = 1 WHERE user_code = user_phone AND length(user_code) = 11 "
                  "AND class_id IS NULL AND college_id IS NULL");
    }
}

void Service::prepare()
{
    // Keys and the seeded history of many rows are made inside the statements that make the rows.
    m_db.defineTextFunction("sandbox_key", [](std::string_view what) {
        std::string text;
        text.reserve(16 + what.size());
        text.append("kestro-sandbox|").append(what);
        return core::md5Hex(text);
    });
    m_db.defineFunction("sandbox_history_pick", 1, [](const Database::Params& a) {
        std::string pk = a.at(0).is_string() ? a.at(0).get<std::string>() : std::string();
        return core::Value(static_cast<long long>(std::stoul(pk.substr(0, 6), nullptr, 16) % 10));
    });
    // One transaction for every table and seed: a fresh sandbox commits once instead of once a
    // statement, and a start that fails half-way leaves nothing half-seeded behind. A school's
    // seed (or a new week of it) writes a hundred megabytes: with SQLite's small default cache its
    // indexes would be read back from the file over and over, so the cache is large meanwhile and
    // given back afterwards.
    m_db.exec("PRAGMA cache_size = -262144");
    try {
        m_db.transaction([&] { prepareTables(); });
    } catch (...) {
        m_db.exec("PRAGMA cache_size = -2000");
        throw;
    }
    m_db.exec("PRAGMA cache_size = -2000");
    prepareDeviceCookies();
    // The query planner picks between indexes by their statistics: without them it walks a whole
    // day's lessons of a school to find a student's four. Made once, sampled (fast at any size).
    if (!m_db.queryOne("SELECT 1 AS one FROM sqlite_master WHERE name = 'sqlite_stat1'"))
        m_db.exec("PRAGMA analysis_limit = 1000; ANALYZE");
}

core::Date Service::mondayOf(core::Date day) const
{
    auto c = m_clock.civil(day);
    core::Date midnight = m_clock.fromCivil(CivilTime { c.year, c.month, c.day, 0, 0, 0, c.weekday });
    return midnight.addingSeconds(-86400.0 * (c.weekday - 1));
}

std::string Service::weekOf(core::Date day) const
{
    return m_clock.dayText(mondayOf(day));
}

void Service::ensureLessonsAround(core::Date now, bool nextAside)
{
    core::Date monday = mondayOf(now);
    for (int week = 0; week < 2; ++week) {
        core::Date start = monday.addingSeconds(86400.0 * 7 * week);
        std::string key = m_clock.dayText(start);
        {
            std::unique_lock lock(m_weeksMutex);
            if (auto made = m_weeks.find(key); made != m_weeks.end()) {
                // Another request may have made it after this one's snapshot began.
                m_db.endThreadSnapshotOlderThan(made->second);
                continue;
            }
            if (week == 1 && nextAside && m_weeksAside) {
                if (m_weekAside.empty()) {
                    if (m_weekAsideThread.joinable())
                        m_weekAsideThread.join(); // done: it clears m_weekAside as it ends
                    m_weekAside = key;
                    m_weekAsideThread = std::thread([this, start, key] { makeWeekAside(start, key); });
                }
                continue;
            }
        }
        // A week being made on the side is finished there first; what is left is made here.
        awaitWeekAside(key);
        {
            std::lock_guard lock(m_weeksMutex);
            if (auto made = m_weeks.find(key); made != m_weeks.end()) {
                m_db.endThreadSnapshotOlderThan(made->second);
                continue;
            }
        }
        m_db.transaction([&] {
            if (m_db.run("INSERT OR IGNORE INTO weeks (monday) VALUES (?)", { key }) == 0)
                return;
            makeWeek(start, now);
        });
        std::lock_guard lock(m_weeksMutex);
        m_weeks.emplace(key, m_db.writes());
    }
}

std::optional<Session> Service::session(const std::string& token)
{
    if (token.empty())
        return std::nullopt;
    auto s = sessionByDigest(core::sha256Hex(token));
    if (s)
        s->token = token;
    return s;
}

std::optional<Session> Service::sessionByDigest(const std::string& digest)
{
    if (digest.empty())
        return std::nullopt;
    auto row = m_db.queryOne("SELECT u.id, u.pk_user, u.user_code, u.user_role FROM sessions s JOIN users u ON u.id = s.user_id "
                             "WHERE s.token = ? AND s.ended = 0 AND s.created > ?",
        { digest, m_clock.now().seconds - m_sessionLifetime.load() });
    if (!row)
        return std::nullopt;
    return Session { core::intAt(*row, "id"), {}, core::textAt(*row, "pk_user"), core::textAt(*row, "user_code"),
        static_cast<int>(core::intAt(*row, "user_role")) };
}

std::optional<Service::Lease> Service::leaseByDigest(const std::string& digest)
{
    if (digest.empty())
        return std::nullopt;
    // Taken before the look-up: an end that comes later changes it. The look-up goes through the
    // writer, so it waits for a transaction that is ending sessions right now to commit.
    unsigned long long generation = m_sessionsEnded.load();
    std::optional<core::Value> row;
    m_db.transaction([&] {
        row = m_db.queryOne("SELECT u.id, u.pk_user, u.user_code, u.user_role, s.created FROM sessions s JOIN users u ON u.id = s.user_id "
                            "WHERE s.token = ? AND s.ended = 0 AND s.created > ?",
            { digest, m_clock.now().seconds - m_sessionLifetime.load() });
    });
    if (!row)
        return std::nullopt;
    Lease lease;
    lease.session = Session { core::intAt(*row, "id"), {}, core::textAt(*row, "pk_user"), core::textAt(*row, "user_code"),
        static_cast<int>(core::intAt(*row, "user_role")) };
    lease.expires = core::doubleAt(*row, "created") + m_sessionLifetime.load();
    lease.generation = generation;
    return lease;
}

std::optional<Session> Service::sessionAs(const std::string& userCode)
{
    auto row = userCode.empty() ? std::nullopt : userByCode(userCode);
    // Only the school's own accounts: anyone may register one, and none may act through it unsigned.
    if (!row || core::intAt(*row, "registered") != 0)
        return std::nullopt;
    return Session { core::intAt(*row, "id"), {}, core::textAt(*row, "pk_user"), core::textAt(*row, "user_code"),
        static_cast<int>(core::intAt(*row, "user_role")) };
}

namespace {
// How long the first absence check may hold up the opening of the data.
constexpr std::chrono::milliseconds kFirstAbsenceCheckTime { 1000 };
} // namespace

Service::~Service()
{
    stopAbsenceChecks();
}

namespace {
// Courses a batch of a week made on the side: at 40 students a course, about 320 records, which hold
// the writer some 25 ms on a school's database (its whole week, 400,000 records, held it 8 s in one
// transaction, every sign-in waiting; in batches the week takes about 34 s on the side).
constexpr long long kWeekAsideCourses = 8;
} // namespace

void Service::makeWeekAside(core::Date monday, const std::string& key)
{
    Database::BackgroundWork background;
    bool whole = false;
    try {
        std::vector<long long> courses;
        for (const auto& row : m_db.query("SELECT id FROM courses ORDER BY id"))
            courses.push_back(core::intAt(row, "id"));
        size_t at = 0;
        while (at < courses.size() && m_weeksAside) {
            size_t last = std::min(courses.size(), at + static_cast<size_t>(kWeekAsideCourses)) - 1;
            m_db.transaction([&] { fillWeek(monday, courses[at], courses[last]); });
            at = last + 1;
        }
        // The week counts as made only once every batch is in: one stopped half-way is finished by
        // the next that asks for it (the inserts skip what is there).
        if (at >= courses.size()) {
            m_db.run("INSERT OR IGNORE INTO weeks (monday) VALUES (?)", { key });
            whole = true;
        }
    } catch (const std::exception& e) {
        core::log::error("sandbox", std::string("making the week of ") + key + " failed: " + e.what());
    }
    std::lock_guard lock(m_weeksMutex);
    if (whole)
        m_weeks.emplace(key, m_db.writes());
    m_weekAside.clear();
    m_weekAsideDone.notify_all();
}

void Service::awaitWeekAside(const std::string& key)
{
    {
        std::unique_lock lock(m_weeksMutex);
        if (m_weekAside != key)
            return;
        m_weekAsideDone.wait(lock, [&] { return m_weekAside != key; });
    }
    // A request's reads share one snapshot, taken before it waited: its next query sees the week.
    m_db.endThreadSnapshot();
}

void Service::stopWeekAside()
{
    m_weeksAside = false;
    std::thread ending;
    {
        std::lock_guard lock(m_weeksMutex);
        ending = std::move(m_weekAsideThread);
    }
    if (ending.joinable())
        ending.join();
}

void Service::setSystemMessageSink(SystemMessageSink sink)
{
    {
        std::lock_guard lock(m_systemMessagesMutex);
        m_systemMessageSink = std::move(sink);
        m_outboxEmptyAt = kOutboxNotLooked;
    }
    deliverSystemMessages();
}

void Service::setFriendshipWitness(FriendshipWitness witness)
{
    std::lock_guard lock(m_friendshipMutex);
    m_friendshipWitness = std::move(witness);
}

bool Service::absenceCheckDue() const
{
    return std::abs(m_clock.now().seconds - m_absencesLookedAt.load()) >= 60;
}

void Service::deliverSystemMessages()
{
    // A minute of the clock has passed: the checker looks now rather than at its next poll.
    if (absenceCheckDue())
        m_checkWake.notify_one();
    // Every request ends here, and nearly all of them write nothing: with nothing written since a look
    // found the outbox empty there is nothing to hand over, and the requests need not queue for the
    // lock below to learn so.
    if (m_db.writes() == m_outboxEmptyAt.load())
        return;
    // One delivery at a time: two threads must not hand the same messages over twice. A request
    // neither waits behind another delivery nor takes up the absence check's (a school's reminders,
    // batch after batch): the checker hands over what is left once that one is done.
    std::unique_lock lock(m_systemMessagesMutex, std::defer_lock);
    if (m_checkRunning || !lock.try_lock()) {
        {
            std::lock_guard check(m_checkMutex);
            m_handOverAsked = true;
        }
        m_checkWake.notify_one();
        return;
    }
    handOverSystemMessagesLocked();
}

void Service::handOverSystemMessages(bool byChecker)
{
    std::lock_guard lock(m_systemMessagesMutex);
    handOverSystemMessagesLocked(byChecker);
}

void Service::handOverSystemMessagesLocked(bool byChecker)
{
    if (!m_systemMessageSink)
        return;
    // Counted before the look: a message queued while it runs moves the count past it.
    uint64_t before = m_db.writes();
    auto messages = waitingSystemMessages(m_db);
    bool allTaken = true;
    // A few at a time: one transaction each rather than one a message (a school's check hands over tens
    // of thousands), short enough that a student's sign-in waiting for the writer is not held long
    // (32 held it about a millisecond, the longest of the check's holds with the batches shortened).
    constexpr size_t kAtOnce = 16;
    for (size_t start = 0; start < messages.size(); start += kAtOnce) {
        std::vector<SystemMessage> some(messages.begin() + start, messages.begin() + std::min(messages.size(), start + kAtOnce));
        if (byChecker)
            restBetweenCheckWrites();
        auto taken = m_systemMessageSink(some, [&](size_t i) { markSystemMessageHandedOver(m_db, some[i].id); });
        for (size_t i = 0; i < some.size(); ++i)
            allTaken = allTaken && i < taken.size() && taken[i];
    }
    if (byChecker && !messages.empty())
        restBetweenCheckWrites();
    if (messages.empty())
        m_outboxEmptyAt = before;
    else if (!allTaken)
        m_outboxEmptyAt = m_db.writes(); // what was not taken is offered again after the next write or check
}

void Service::startAbsenceChecks()
{
    if (m_absenceChecker.joinable())
        return;
    m_checkStopping = false;
    // The first look is made here, as the data opens, so that what the last run left to remind of
    // is with the relay when the first request comes; a look that would take longer (a whole school
    // after a long pause) goes on on the checker's thread.
    bool whole = true;
    try {
        auto began = std::chrono::steady_clock::now();
        m_absencesLookedAt = m_clock.now().seconds;
        queueAbsenceReminders(m_db, m_clock, [&] {
            handOverSystemMessages();
            whole = std::chrono::steady_clock::now() - began < kFirstAbsenceCheckTime;
            return whole;
        });
        handOverSystemMessages();
    } catch (const std::exception& e) {
        core::log::error("sandbox", std::string("the absence check failed: ") + e.what());
    }
    m_checkAsked = !whole;
    m_absenceChecker = std::thread([this] { runAbsenceChecks(); });
    m_weeksAside = true;
}

void Service::stopAbsenceChecks()
{
    stopWeekAside();
    {
        std::lock_guard lock(m_checkMutex);
        m_checkStopping = true;
    }
    m_checkWake.notify_all();
    m_checkDone.notify_all();
    if (m_absenceChecker.joinable())
        m_absenceChecker.join();
}

void Service::awaitAbsenceCheck()
{
    std::unique_lock lock(m_checkMutex);
    if (!m_absenceChecker.joinable() || m_checkStopping)
        return;
    // A pass under way may have begun before the clock moved: the one after it counts. A pass
    // already asked for (the first look at the start stopped part-way) is one to wait for too.
    unsigned long long target = m_checkPasses + (m_checkBusy ? 1 : 0);
    if (m_checkAsked || absenceCheckDue() || m_handOverAsked) {
        m_checkAsked = true;
        target = m_checkPasses + (m_checkBusy ? 2 : 1);
        m_checkWake.notify_one();
    }
    m_checkDone.wait(lock, [&] { return m_checkPasses >= target || m_checkStopping; });
}

void Service::runAbsenceChecks()
{
    // The check's batches and its hand-over of reminders, message after message, let the students'
    // writes (a sign-in) go first.
    Database::BackgroundWork background;
    std::unique_lock lock(m_checkMutex);
    while (!m_checkStopping) {
        bool due = m_checkAsked || absenceCheckDue();
        bool handOver = m_handOverAsked;
        if (!due && !handOver) {
            // The clock may be a frozen one that jumps, or a test's: it is looked at every second.
            m_checkWake.wait_for(lock, std::chrono::seconds(1));
            continue;
        }
        m_checkAsked = m_handOverAsked = false;
        m_checkBusy = true;
        m_checkRunning = due;
        lock.unlock();
        m_checkWorkingSince = std::chrono::steady_clock::now();
        try {
            if (due) {
                m_absencesLookedAt = m_clock.now().seconds;
                queueAbsenceReminders(m_db, m_clock, [this] {
                    restBetweenCheckWrites();
                    handOverSystemMessages(true);
                    return !m_checkStopping;
                });
            }
            handOverSystemMessages(true);
        } catch (const std::exception& e) {
            core::log::error("sandbox", std::string("the absence check failed: ") + e.what());
        }
        m_checkRunning = false;
        lock.lock();
        m_checkBusy = false;
        ++m_checkPasses;
        m_checkDone.notify_all();
    }
}

void Service::restBetweenCheckWrites()
{
    auto worked = std::chrono::steady_clock::now() - m_checkWorkingSince;
    auto rest = std::min<std::chrono::steady_clock::duration>(worked, kMaxCheckRest);
    if (m_checkRest)
        m_checkRest(rest);
    else
        std::this_thread::sleep_for(rest);
    m_checkWorkingSince = std::chrono::steady_clock::now();
}

core::Value Service::call(const FunctionInfo& f, const core::Value& param, const std::optional<Session>& session,
    const std::string& pictureBase, const std::string& callerAddress)
{
    Caller caller { callerAddress, {}, {} };
    return call(f, param, session, pictureBase, caller);
}

core::Value Service::call(const FunctionInfo& f, const core::Value& param, const std::optional<Session>& session,
    const std::string& pictureBase, Caller& caller)
{
    std::string base = pictureBase.empty() ? m_pictureBaseUrl : pictureBase;
    // "http://host:port/pic/" -> "host:port": addresses the client was given on this host.
    std::string ownHost = base.rfind("http://", 0) == 0 ? base.substr(7, base.size() - 7 - std::string(kPicturePath).size()) : "";
    // Most requests name no picture: they are not copied (an upload's picture is megabytes of text).
    std::optional<core::Value> stored;
    if (mentionsPictures(param)) {
        stored = param;
        storePicturesIn(*stored, ownHost, [&](const std::string& name) {
            return m_db.queryOne("SELECT 1 AS one FROM pictures WHERE name = ?", { name }).has_value();
        });
    }
    core::Value reply = dispatch(f, Params(f, stored ? *stored : param), session, caller);
    answerPicturesIn(reply, base);
    deliverSystemMessages();
    return reply;
}

std::string Service::pictureAddresses(const std::string& stored, const std::string& pictureBase) const
{
    return answeredPictures(stored, pictureBase.empty() ? m_pictureBaseUrl : pictureBase);
}

std::optional<std::string> Service::password(const Params& param, std::string_view key)
{
    if (!m_key)
        return std::nullopt;
    return decryptPasswordField(*m_key, param.text(key));
}

// ---- SMS ---------------------------------------------------------------------------------------

namespace {
constexpr double kSmsLifetime = 10 * 60;
// Wrong guesses a code survives; the next wrong one ends it.
constexpr long long kSmsTries = 5;
// Codes one phone, or one account, may be sent: a few in ten minutes, a few more in an hour. Anyone
// may ask for them, so the bound is a short one: however many codes someone else asked for, the
// student's own is sent again within the hour.
constexpr long long kSmsPerTenMinutes = 5;
constexpr long long kSmsPerHour = 10;
} // namespace

std::optional<std::string> Service::sendSms(const std::string& address, const std::string& type, const std::string& account)
{
    std::optional<std::string> sent;
    m_db.transaction([&] {
        double now = m_clock.now().seconds;
        auto sentSince = [&](const char* column, const std::string& value, double seconds) {
            auto row = m_db.queryOne(std::string("SELECT COUNT(*) AS n FROM sms_codes WHERE ") + column + " = ? AND sent_at > ?",
                { value, now - seconds });
            return row ? core::intAt(*row, "n") : 0;
        };
        for (auto [column, value] : { std::pair { "address", address }, std::pair { "account", account } }) {
            if (value.empty())
                continue;
            if (sentSince(column, value, 600) >= kSmsPerTenMinutes || sentSince(column, value, 3600) >= kSmsPerHour)
                return;
        }
        std::string raw = core::randomBytes(4);
        unsigned v = 0;
        for (unsigned char c : raw)
            v = v * 256 + c;
        char code[8];
        std::snprintf(code, sizeof code, "%06u", v % 1000000);
        // A new code replaces the earlier one sent for the same purpose.
        m_db.run("UPDATE sms_codes SET used = 1 WHERE address = ? AND sms_type = ? AND account = ? AND used = 0",
            { address, type, account });
        m_db.run("INSERT INTO sms_codes (address, sms_type, account, code, sent_at) VALUES (?, ?, ?, ?, ?)",
            { address, type, account, std::string(code), now });
        sent = code;
    });
    if (sent)
        core::log::notice("sandbox", "SMS to " + address + " (type " + type + "): verification code " + *sent);
    return sent;
}

bool Service::checkSms(const std::string& address, const std::vector<SmsPurpose>& purposes, const std::string& code, SmsUse use)
{
    if (address.empty() || purposes.empty())
        return false;
    bool ok = false;
    m_db.transaction([&] {
        std::string sql = "SELECT id, code, verified, tries FROM sms_codes WHERE address = ? AND used = 0 AND sent_at >= ? AND (";
        Database::Params params { address, m_clock.now().seconds - kSmsLifetime };
        for (size_t i = 0; i < purposes.size(); ++i) {
            sql += i ? " OR " : "";
            sql += "(sms_type = ? AND account = ?)";
            params.push_back(purposes[i].type);
            params.push_back(purposes[i].account);
        }
        sql += ") ORDER BY sent_at DESC, id DESC LIMIT 1";
        // Only the latest code counts: a resend replaces the earlier one.
        auto row = m_db.queryOne(sql, params);
        if (!row)
            return;
        long long id = core::intAt(*row, "id");
        if (use == SmsUse::SpendVerified) {
            ok = core::intAt(*row, "verified") != 0;
            if (ok)
                m_db.run("UPDATE sms_codes SET used = 1 WHERE id = ?", { id });
            return;
        }
        if (code.empty() || core::textAt(*row, "code") != code) {
            m_db.run("UPDATE sms_codes SET tries = tries + 1, used = CASE WHEN tries + 1 >= ? THEN 1 ELSE used END WHERE id = ?",
                { kSmsTries, id });
            return;
        }
        if (use == SmsUse::Verify) {
            // A code proves a phone once; the step it was sent for may still spend it afterwards.
            if (core::intAt(*row, "verified"))
                return;
            m_db.run("UPDATE sms_codes SET verified = 1 WHERE id = ?", { id });
        } else {
            m_db.run("UPDATE sms_codes SET used = 1 WHERE id = ?", { id });
        }
        ok = true;
    });
    return ok;
}

// ---- Password tries -----------------------------------------------------------------------------

namespace {
// Wrong passwords let through before the tries of an account, or of an address (which many accounts
// may share), or of a phone with its device cookie, wait; the first wait, which doubles with each
// further wrong password up to the longest; and how long a quiet account or address keeps its count.
constexpr long long kWrongPasswordsPerAccount = 5;
constexpr long long kWrongPasswordsPerAddress = 20;
constexpr long long kWrongPasswordsPerDevice = 5;
constexpr double kFirstPasswordWait = 60;
constexpr double kLongestPasswordWait = 15 * 60;
constexpr double kWrongPasswordsKept = 86400;
// The places (addresses) an account signed in from that its tries keep clear of its wait: a few
// phones, a home and a school network, the latest ones.
constexpr long long kPasswordPlacesPerAccount = 8;

// A phone's device cookie: "<id>.<issued>.<signature>", the id 32 hexadecimal digits, the moment it
// was issued (whole seconds of the sandbox's clock) and the HMAC-SHA256 of the id and moment under the
// sandbox's secret. One for the phone, whichever accounts sign in on it (cookies named per account
// filled a shared phone's requests past what a header may hold): which accounts signed in on it, and
// with which of their passwords, the sandbox keeps itself (password_devices). It lasts half a year from
// the last sign-in on it, and an account's mark on it half a year from that account's last one there.
constexpr const char* kDeviceCookieName = "kestro_device";
// Earlier sandboxes named a cookie for each account ("kestro_device_<16 hex>"): a sign-in's answer
// tells the phone to forget those it brings.
constexpr const char* kAccountCookiePrefix = "kestro_device_";
constexpr long long kDeviceCookieLifetime = 180LL * 86400;
constexpr size_t kDeviceIdDigits = 32;
// The phones an account's tries are let past its waits on: as many as the places kept for it.
constexpr long long kDevicesPerAccount = 8;

double waitAfterWrongPasswords(long long wrong, long long allowed)
{
    if (wrong < allowed)
        return 0;
    double wait = kFirstPasswordWait;
    for (long long n = allowed; n < wrong && wait < kLongestPasswordWait; ++n)
        wait *= 2;
    return std::min(wait, kLongestPasswordWait);
}

std::string deviceSignature(const std::string& secret, const std::string& device, long long issued)
{
    return hmacSha256Hex(secret, "device|" + device + "|" + std::to_string(issued));
}

bool isLowerHex(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// What a phone's wrong passwords at an account count against: the phone's tries at that account alone
// (on a shared phone, one student's mistakes do not hold back the others').
std::string deviceCount(const std::string& account, const std::string& device)
{
    return account + "|" + device;
}
} // namespace

std::map<std::string, std::string> Service::cookiesOf(std::string_view header)
{
    std::map<std::string, std::string> cookies;
    auto trim = [](std::string_view t) {
        while (!t.empty() && (t.front() == ' ' || t.front() == '\t'))
            t.remove_prefix(1);
        while (!t.empty() && (t.back() == ' ' || t.back() == '\t'))
            t.remove_suffix(1);
        return t;
    };
    while (!header.empty()) {
        size_t end = header.find(';');
        std::string_view pair = header.substr(0, end);
        header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
        size_t equals = pair.find('=');
        if (equals == std::string_view::npos)
            continue;
        std::string_view name = trim(pair.substr(0, equals)), value = trim(pair.substr(equals + 1));
        if (!name.empty())
            cookies.emplace(std::string(name), std::string(value));
    }
    return cookies;
}

void Service::prepareDeviceCookies()
{
    // A secret of this data folder's own, made at its first opening: no two sandboxes (and no copy of
    // the program) share it, and it outlives a restart, as the phones' cookies do.
    m_db.run("INSERT OR IGNORE INTO settings (key, value) VALUES ('device_cookie_secret', ?)", { randomHex(32) });
    auto row = m_db.queryOne("SELECT value FROM settings WHERE key = 'device_cookie_secret'");
    m_deviceSecret = row ? core::textAt(*row, "value") : std::string();
}

Service::PasswordTry Service::passwordTryOf(const std::string& account, const std::string& passwordHash, const Caller& caller)
{
    PasswordTry attempt { account, caller.address, {}, {}, account.empty() ? std::string() : passwordGeneration(passwordHash) };
    auto it = caller.cookies.find(kDeviceCookieName);
    if (it == caller.cookies.end() || m_deviceSecret.empty())
        return attempt;
    // "<id>.<issued>.<signature>"
    const std::string& value = it->second;
    size_t first = value.find('.'), second = first == std::string::npos ? first : value.find('.', first + 1);
    if (second == std::string::npos || first != kDeviceIdDigits || second - first - 1 > 12 || second == first + 1)
        return attempt;
    std::string device = value.substr(0, first), issuedText = value.substr(first + 1, second - first - 1),
                signature = value.substr(second + 1);
    if (!isLowerHex(device) || !std::all_of(issuedText.begin(), issuedText.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return attempt;
    long long issued = std::stoll(issuedText);
    auto now = static_cast<long long>(m_clock.now().seconds);
    // Issued by this sandbox's clock: not from the future (a minute's leeway for a clock set back),
    // and not longer ago than it lasts.
    if (issued > now + 60 || now - issued > kDeviceCookieLifetime)
        return attempt;
    if (!sameSecretText(signature, deviceSignature(m_deviceSecret, device, issued)))
        return attempt;
    attempt.phone = device;
    if (account.empty())
        return attempt;
    // The account signed in on this phone, lately and with the password it has now.
    auto mark = m_db.queryOne("SELECT password, last FROM password_devices WHERE account = ? AND device = ?", { account, device });
    if (mark && sameSecretText(core::textAt(*mark, "password"), attempt.password)
        && now - core::doubleAt(*mark, "last") <= static_cast<double>(kDeviceCookieLifetime))
        attempt.device = device;
    return attempt;
}

std::string Service::passwordGeneration(const std::string& passwordHash)
{
    // Each hash has a salt of its own: every change or reset, to the same password too, is another.
    return core::sha256Hex("password|" + passwordHash);
}

bool Service::passwordStands(const PasswordTry& attempt)
{
    if (attempt.account.empty())
        return false;
    auto user = userByCode(attempt.account);
    return user && sameSecretText(passwordGeneration(core::textAt(*user, "password_hash")), attempt.password);
}

void Service::earnDevice(const PasswordTry& attempt, Caller& caller, bool newPhoneId)
{
    if (m_deviceSecret.empty() || attempt.account.empty())
        return;
    std::string device = attempt.phone.empty() || newPhoneId ? randomHex(kDeviceIdDigits / 2) : attempt.phone;
    double now = m_clock.now().seconds;
    const std::string& account = attempt.account;
    bool earned = false;
    m_db.transaction([&] {
        // A password changed since this one was checked earns nothing, nor does what it earned before.
        if (!passwordStands(attempt))
            return;
        if (device != attempt.phone && !attempt.phone.empty()) {
            // The phone proved itself by replacing the password (with the old one, or with the code
            // sent by SMS): this account's wrong passwords on it, its own or a copy's of its cookie,
            // are behind it, as a right password's are. The other accounts that signed in on it go on
            // being let past their waits there under its new id, and their mistakes on it stay counted.
            m_db.run("DELETE FROM password_tries WHERE kind = 'device' AND who = ?", { deviceCount(account, attempt.phone) });
            m_db.run("UPDATE password_devices SET device = ? WHERE device = ?", { device, attempt.phone });
            m_db.run("UPDATE password_tries SET who = substr(who, 1, length(who) - ?) || ? WHERE kind = 'device' AND who LIKE ?",
                { static_cast<long long>(kDeviceIdDigits), device, "%|" + attempt.phone });
        }
        m_db.run("INSERT INTO password_devices (account, device, password, last) VALUES (?, ?, ?, ?) "
                 "ON CONFLICT (account, device) DO UPDATE SET password = excluded.password, last = excluded.last",
            { account, device, attempt.password, now });
        m_db.run("DELETE FROM password_devices WHERE account = ? AND (password != ? OR device NOT IN "
                 "(SELECT device FROM password_devices WHERE account = ? ORDER BY last DESC, rowid DESC LIMIT ?))",
            { account, attempt.password, account, kDevicesPerAccount });
        earned = true;
    });
    if (!earned)
        return;
    auto issued = static_cast<long long>(now);
    caller.setCookies.push_back(std::string(kDeviceCookieName) + "=" + device + "." + std::to_string(issued) + "."
        + deviceSignature(m_deviceSecret, device, issued) + "; Max-Age=" + std::to_string(kDeviceCookieLifetime)
        + "; Path=/; HttpOnly; SameSite=Strict");
    for (const auto& [name, value] : caller.cookies)
        if (name.size() == std::string_view(kAccountCookiePrefix).size() + 16 && name.rfind(kAccountCookiePrefix, 0) == 0
            && isLowerHex(std::string_view(name).substr(name.size() - 16)))
            caller.setCookies.push_back(name + "=; Max-Age=0; Path=/; HttpOnly; SameSite=Strict");
}

void Service::forgetPasswordPlaces(const std::string& account, const std::string& keepAddress)
{
    m_db.run("DELETE FROM password_places WHERE account = ? AND address != ?", { account, keepAddress });
}

bool Service::signedInFrom(const std::string& account, const std::string& address)
{
    return !account.empty() && !address.empty()
        && m_db.queryOne("SELECT 1 AS one FROM password_places WHERE account = ? AND address = ?", { account, address }).has_value();
}

std::optional<std::string> Service::passwordWait(const PasswordTry& attempt)
{
    return passwordWait(attempt, signedInFrom(attempt.account, attempt.address));
}

std::optional<std::string> Service::passwordWait(const PasswordTry& attempt, bool signedInThere)
{
    struct Counted {
        const char* kind;
        std::string who;
        long long allowed;
    };
    std::vector<Counted> counted;
    if (!attempt.device.empty()) {
        // The phone the account signed in on before: its own tries alone hold it back, not a guesser
        // on its network nor one elsewhere.
        counted.push_back({ "device", deviceCount(attempt.account, attempt.device), kWrongPasswordsPerDevice });
    } else {
        // An account's wait holds back the tries from places it has not signed in from: a guesser
        // elsewhere does not keep the student out of their own account.
        counted.push_back({ "account", signedInThere ? std::string() : attempt.account, kWrongPasswordsPerAccount });
        counted.push_back({ "address", attempt.address, kWrongPasswordsPerAddress });
    }
    double now = m_clock.now().seconds;
    double waitEnds = now;
    for (const auto& c : counted) {
        if (c.who.empty())
            continue;
        auto row = m_db.queryOne("SELECT wrong, last FROM password_tries WHERE kind = ? AND who = ? AND last >= ?",
            { c.kind, c.who, now - kWrongPasswordsKept });
        if (row)
            waitEnds = std::max(waitEnds, core::doubleAt(*row, "last") + waitAfterWrongPasswords(core::intAt(*row, "wrong"), c.allowed));
    }
    if (waitEnds <= now)
        return std::nullopt;
    auto minutes = static_cast<long long>(std::ceil((waitEnds - now) / 60));
    return "密码错误次数过多，请" + std::to_string(std::max(1LL, minutes)) + "分钟后再试";
}

std::optional<std::string> Service::finishPasswordTry(const PasswordTry& attempt, bool& right)
{
    const std::string& account = attempt.account;
    const std::string& address = attempt.address;
    const bool onDevice = !attempt.device.empty();
    std::optional<std::string> refusal;
    m_db.transaction([&] {
        double now = m_clock.now().seconds;
        m_db.run("DELETE FROM password_tries WHERE last < ?", { now - kWrongPasswordsKept });
        // A wait that began while this password was being checked (tries sent side by side) refuses it,
        // right or wrong: its answer tells nothing of the password.
        bool known = signedInFrom(account, address);
        if ((refusal = passwordWait(attempt, known)))
            return;
        // A password replaced since it was read earns nothing from here on, and is no wrong guess.
        if (right && !passwordStands(attempt)) {
            right = false;
            return;
        }
        auto count = [&](const char* kind, const std::string& who) {
            if (!who.empty())
                m_db.run("INSERT INTO password_tries (kind, who, wrong, last) VALUES (?, ?, 1, ?) "
                         "ON CONFLICT (kind, who) DO UPDATE SET wrong = wrong + 1, last = excluded.last",
                    { kind, who, now });
        };
        auto notePlace = [&] {
            m_db.run("INSERT INTO password_places (account, address, last) VALUES (?, ?, ?) "
                     "ON CONFLICT (account, address) DO UPDATE SET last = excluded.last",
                { account, address, now });
            m_db.run("DELETE FROM password_places WHERE account = ? AND address NOT IN "
                     "(SELECT address FROM password_places WHERE account = ? ORDER BY last DESC, rowid DESC LIMIT ?)",
                { account, account, kPasswordPlacesPerAccount });
        };
        if (onDevice) {
            // A phone with the account's cookie, which no wait but its own held back: its mistakes are
            // its own, and its right password ends its count alone, as a known place's does.
            if (!right) {
                count("device", deviceCount(attempt.account, attempt.device));
                return;
            }
            m_db.run("DELETE FROM password_tries WHERE kind = 'device' AND who = ?", { deviceCount(attempt.account, attempt.device) });
            if (!address.empty())
                notePlace();
            return;
        }
        // The account's count is of the wrong passwords from places it has not signed in from. A
        // right password from such a place ends it; one from a known place leaves it, so that the
        // student signing in at home does not hand a guesser elsewhere a fresh start. The address's
        // count is never ended: an account of one's own must not clear the guesses made at others'
        // from the same address.
        if (right && known) {
            m_db.run("UPDATE password_places SET last = ? WHERE account = ? AND address = ?", { now, account, address });
        } else if (right && !account.empty()) {
            m_db.run("DELETE FROM password_tries WHERE kind = 'account' AND who = ?", { account });
            if (!address.empty())
                notePlace();
        } else if (!right) {
            count("account", known ? std::string() : account);
            count("address", address);
        }
    });
    return refusal;
}

void Service::endSessions(long long userId, const std::string& keepToken)
{
    m_db.run("UPDATE sessions SET ended = 1 WHERE user_id = ? AND ended = 0 AND token != ?",
        { userId, keepToken.empty() ? std::string() : core::sha256Hex(keepToken) });
    ++m_sessionsEnded;
}

void Service::endSession(const std::string& token)
{
    m_db.run("UPDATE sessions SET ended = 1 WHERE token = ?", { core::sha256Hex(token) });
    ++m_sessionsEnded;
}

std::optional<std::string> Service::smsCodeFor(const std::string& phone)
{
    auto row = m_db.queryOne("SELECT code FROM sms_codes WHERE address = ? ORDER BY sent_at DESC, id DESC LIMIT 1", { phone });
    if (!row)
        return std::nullopt;
    return core::textAt(*row, "code");
}

std::optional<core::Value> Service::userByCode(const std::string& code)
{
    return m_db.queryOne("SELECT * FROM users WHERE user_code = ?", { code });
}

std::optional<core::Value> Service::userById(long long id)
{
    return m_db.queryOne("SELECT * FROM users WHERE id = ?", { id });
}

} // namespace sandbox
