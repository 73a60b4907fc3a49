// A handler reads a request's parameters through its function's row: only the keys the catalogue
// lists as read answer, so a name the protocol does not have (or one its row spells differently)
// fails loudly instead of reading nothing. And each row's "only reads" mark holds at the platform.

#include "SandboxFixture.h"

#include "Sandbox/base/Catalogue.h"
#include "Sandbox/base/Params.h"

#include "Platform/Core/Encoding.h"

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

namespace kestro::testing {
namespace {

using sandbox::Params;
using sandbox::UndeclaredParam;

// Params is built straight on the catalogue's row and a hand-made request, so no server takes
// part. The request holds "user_id" and "client_local_id" as well, which shows that a key being
// sent does not make it readable: what decides is the function's row and the catalogue's list.
TEST(SandboxParams, AnswersOnlyTheKeysItsFunctionReads)
{
    const auto* login = sandbox::findFunction("Member_Login");
    // An ASSERT, since the pointer is dereferenced below.
    ASSERT_TRUE(login);
    core::Value value { { "userid", "20150101" }, { "client_local_id", "abc" }, { "user_id", "x" } };
    Params p(*login, value);
    EXPECT_EQ(p.text("userid"), "20150101");
    EXPECT_TRUE(p.has("userid"));
    // "userpwd" is listed as read but was left out of the request. That is an ordinary absence:
    // has() says false and text() gives the fallback, and neither throws. Only a key the function
    // does not declare throws.
    EXPECT_FALSE(p.has("userpwd"));
    EXPECT_EQ(p.text("userpwd", "none"), "none");

    // `what` labels a failure, `key` is the name asked for, and `message` is the whole text the
    // exception must carry.
    struct Case {
        const char* what;
        std::string key;
        std::string message;
    };
    // The messages tell two refusals apart: a key the row lacks, and a key the row has but the
    // catalogue does not list as read. They are compared in full, so a change of wording in Params
    // has to be made here too.
    const Case cases[] = {
        { "a key its row does not have", "user_id",
            "Member_Login reads \"user_id\", which its row in the protocol's table does not have" },
        { "a key of its row the catalogue lists as unread", "client_local_id",
            "Member_Login reads \"client_local_id\", which the sandbox's catalogue does not list as read" },
        { "the token, which the server reads before the handler", "userKey",
            "Member_Login reads \"userKey\", which its row in the protocol's table does not have" },
    };
    for (const auto& c : cases) {
        // A try block rather than EXPECT_THROW, because the text of the exception is checked as
        // well. The ADD_FAILURE is reached only when text() returned.
        try {
            (void)p.text(c.key);
            ADD_FAILURE() << c.what << ": no exception";
        } catch (const UndeclaredParam& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.what;
        }
        EXPECT_THROW((void)p.integer(c.key), UndeclaredParam) << c.what;
        // has() must throw too. If it answered false, a handler could test for a misspelt key and
        // take it for one the client left out.
        EXPECT_THROW((void)p.has(c.key), UndeclaredParam) << c.what;
        EXPECT_THROW((void)p.member(c.key), UndeclaredParam) << c.what;
    }
}

TEST(SandboxParams, AHandlerReadingAKeyTheRowRenamedFails)
{
    // The day's lessons as the client would send them had it renamed "date" to "day" in its row: the
    // handler's read of "date" throws rather than answering an empty day.
    protocol::ServerFunction renamed = *protocol::findServerFunction("RollCall_SourceListDay");
    // The test counts on "date" being the first key of this row; if another key is put before it,
    // the wrong one is renamed. After this the row knows "day" and the catalogue's list still says
    // "date", so neither name is in both and both reads throw.
    renamed.keys[0].name = "day";
    sandbox::FunctionInfo info = *sandbox::findFunction("RollCall_SourceListDay");
    // `info` now points at a local object, so `renamed` has to live as long as `info` and `p` are
    // used.
    info.row = &renamed;
    core::Value value { { "day", "2026-03-02" } };
    Params p(info, value);
    EXPECT_THROW((void)p.text("date"), UndeclaredParam);
    EXPECT_THROW((void)p.text("day"), UndeclaredParam); // nor does the sandbox list the new name
}

using SandboxCatalogue = SandboxTest;

// The test walks the sandbox's whole function list, so a function added there is called here
// without a new case. It asks only that each handler reads declared keys; whether a call is taken
// with such values is left to the marks test further down.
TEST_F(SandboxCatalogue, EveryFunctionTakesARequestWithAllItsKeys)
{
    // Each function once, as a signed-in student, with every key of its row: no handler reads a key
    // its function does not list (that would answer HTTP 500).
    std::string token = login("20150101", "abc123");
    // Without a token the calls below would all go out unsigned, so the test stops here.
    ASSERT_FALSE(token.empty());
    for (const auto& f : sandbox::allFunctions()) {
        core::Value param = core::Value::object();
        // Keys of the password kind all get the password the account already has. A call that sets
        // it therefore leaves the later login with "abc123" working. The other keys get "1", which
        // many handlers may refuse, and a refusal is fine here.
        for (const auto& key : f.row->keys)
            param[std::string(key.name)] = key.kind == protocol::ParamKind::Password ? pw("abc123") : "1";
        if (f.carriesUserKey)
            param["userKey"] = token;
        auto reply = send(std::string(f.name), param);
        // An EXPECT, so that one failing handler does not hide those after it. The body is printed
        // because it is what tells why.
        EXPECT_EQ(reply.status, 200) << f.name << " " << reply.body;
        // The text says that the session has ended and asks for a new sign-in. Getting it would
        // mean the call was turned away for its token, so its parameters would have gone untested.
        EXPECT_NE(core::textAt(reply.json, "info"), "登录已失效，请重新登录") << f.name;
        // This call ends the session in use. The functions after it in the list need a new token,
        // or they would all be turned away for the old one.
        if (f.name == "Member_LoginOut")
            token = login("20150101", "abc123");
    }
}

// The catalogue's "only reads" mark decides how the app sends a function: a read goes on kept-alive
// connections and may reach the platform twice, anything else once on a connection of its own. A
// changing function marked as a read would be done twice after a lost answer (a leave applied for
// twice, a password change sent again and refused). So every function is called once the way the
// platform takes it, and what the platform holds is compared before and after the call.

// What the platform holds, table by table: the number of rows and a sum of their hashes, so that the
// same rows read in another order compare equal.
struct CatalogueTableDigest {
    // Starts at 0, as does the sum, so an empty table has a digest of its own and differs from a
    // table that is not there at all.
    long long rows = 0;
    // Adding does not depend on order, and overflow of an unsigned number simply wraps. Unlike an
    // exclusive or, a sum does not cancel out two equal rows.
    uint64_t sum = 0;
    bool operator==(const CatalogueTableDigest&) const = default;
};
using CatalogueHoldings = std::map<std::string, CatalogueTableDigest>;

// Folds the bytes one after another into 64 bits, so their order inside a row matters, while the
// sum over the rows ignores the order of the rows. The values are compared only within one run and
// are stored nowhere, so the function may be changed freely.
uint64_t catalogueHash(std::string_view bytes)
{
    uint64_t h = 1469598103934665603ull;
    // Taken as unsigned, so that bytes from 0x80 up, as in the Chinese texts, are not
    // sign-extended into the upper bits.
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// A read-only look at the sandbox's database file, beside the sandbox's own connections.
class CatalogueDatabaseLook {
public:
    // A failed open is reported as a test failure and not thrown. The object stays usable: each()
    // then finds nothing and holdings() is empty.
    explicit CatalogueDatabaseLook(const std::filesystem::path& file)
    {
        // Opened for reading only, SQLite neither creates a missing file nor lets a query here
        // change what is being measured.
        if (sqlite3_open_v2(file.c_str(), &m_db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            // SQLite usually hands out a handle even when opening fails. The error text is read
            // from it first, and then it has to be closed like any other.
            ADD_FAILURE() << "cannot open " << file << ": " << sqlite3_errmsg(m_db);
            sqlite3_close(m_db);
            // The null is what each() and the destructor test for.
            m_db = nullptr;
            return;
        }
        // The sandbox's own connections may hold a lock at this moment. A query then waits up to
        // 10,000 ms before it fails as busy.
        sqlite3_busy_timeout(m_db, 10000);
        // One snapshot for everything read through this look.
        sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr);
    }
    // Ends the read transaction before closing. While it is open it may hold back the sandbox's
    // writes or its journal's clean-up, so a look should live no longer than its queries; the
    // callers below use it as a temporary.
    ~CatalogueDatabaseLook()
    {
        if (!m_db)
            return;
        sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(m_db);
    }
    // The object owns the connection, and a copy would close the same handle a second time.
    CatalogueDatabaseLook(const CatalogueDatabaseLook&) = delete;
    CatalogueDatabaseLook& operator=(const CatalogueDatabaseLook&) = delete;

    // Runs `sql` with the texts bound in order; `row` is given each row's columns as texts (a null as
    // nothing), each marked with its type.
    void each(const std::string& sql, const std::vector<std::string>& args,
        const std::function<void(const std::vector<std::pair<int, std::string>>& row)>& row)
    {
        // The constructor has already reported the failed open, so nothing is added here.
        if (!m_db)
            return;
        sqlite3_stmt* stmt = nullptr;
        // After an error in the query `stmt` stays null, so there is nothing to finalize on this
        // way out.
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << sqlite3_errmsg(m_db);
            return;
        }
        // SQLite counts parameters from 1, hence i + 1. The arguments are all bound as text, and
        // SQLITE_TRANSIENT makes SQLite keep its own copy.
        for (size_t i = 0; i < args.size(); ++i)
            sqlite3_bind_text(stmt, static_cast<int>(i + 1), args[i].c_str(), -1, SQLITE_TRANSIENT);
        // One vector serves all rows and is cleared for each, so a callback has to copy what it
        // wants to keep.
        std::vector<std::pair<int, std::string>> columns;
        int step;
        while ((step = sqlite3_step(stmt)) == SQLITE_ROW) {
            columns.clear();
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                // The type is asked for before the value is fetched: reading a number as text
                // converts it, and after that SQLite no longer promises what the type call
                // returns.
                int type = sqlite3_column_type(stmt, c);
                // Blobs are fetched as they are and everything else as text. A null has no bytes;
                // its type, kept beside the empty string, is what tells it from an empty text.
                const void* bytes = type == SQLITE_NULL ? nullptr
                    : type == SQLITE_BLOB               ? sqlite3_column_blob(stmt, c)
                                                        : static_cast<const void*>(sqlite3_column_text(stmt, c));
                // The length is asked for after the fetch, so it belongs to the form just fetched.
                // Using it instead of a terminating zero keeps blobs whole that have zero bytes
                // inside. An empty blob comes back as a null pointer and becomes an empty string.
                columns.emplace_back(type, bytes ? std::string(static_cast<const char*>(bytes), size_t(sqlite3_column_bytes(stmt, c))) : std::string());
            }
            row(columns);
        }
        // The loop also ends on an error or when the wait for a lock runs out. The rows seen so
        // far have been handed over by then, so the failure is what marks the result as
        // incomplete.
        if (step != SQLITE_DONE)
            ADD_FAILURE() << sql << ": " << sqlite3_errmsg(m_db);
        // Needed before the connection closes: sqlite3_close refuses while a statement is still
        // open.
        sqlite3_finalize(stmt);
    }

    // Digests every table the schema lists, with no exceptions. A function marked as only reading
    // may therefore not touch so much as a counter or a time of last use. The names are collected
    // first, so each table's query runs after the list's query has finished.
    CatalogueHoldings holdings()
    {
        std::vector<std::string> tables;
        each("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", {},
            [&](const auto& row) { tables.push_back(row[0].second); });
        CatalogueHoldings out;
        for (const auto& table : tables) {
            // Makes the entry before any row is read, so an empty table appears in the result too.
            auto& digest = out[table];
            // The name is quoted so that a table called like an SQL keyword can be read as well.
            each("SELECT * FROM \"" + table + "\"", {}, [&](const auto& row) {
                std::string bytes;
                for (const auto& [type, text] : row) {
                    // Type and length go before each value so that column borders count. The texts
                    // "ab" and "c" give "3:2:ab3:1:c", while "a" and "bc" give "3:1:a3:2:bc";
                    // joined plainly, both would be "abc". A null gives "5:0:" and an empty text
                    // "3:0:".
                    bytes += std::to_string(type) + ":" + std::to_string(text.size()) + ":";
                    bytes += text;
                }
                ++digest.rows;
                digest.sum += catalogueHash(bytes);
            });
        }
        return out;
    }

private:
    sqlite3* m_db = nullptr;
};

// The tables whose rows differ between two looks.
std::string catalogueChangedTables(const CatalogueHoldings& before, const CatalogueHoldings& after)
{
    // Stays empty when the two looks agree, and the callers compare with "" for that. Otherwise it
    // reads like "leaves, users", in alphabetical order because the names come from a set.
    std::string out;
    // The names of both looks together, so that a table created or dropped in between is found as
    // well.
    std::set<std::string> names;
    for (const auto& [name, digest] : before)
        names.insert(name);
    for (const auto& [name, digest] : after)
        names.insert(name);
    for (const auto& name : names) {
        auto a = before.find(name);
        auto b = after.find(name);
        // The two end() tests come first, since the digests may only be compared when the table is
        // in both looks.
        if (a == before.end() || b == after.end() || !(a->second == b->second))
            out += (out.empty() ? "" : ", ") + name;
    }
    return out;
}

// A checkerboard of 8 by 8 pixel squares in two grey values. (0, 0) gives 0 + 0, even, so 30; (8,
// 0) gives 1 + 0, odd, so 220; (8, 8) gives 1 + 1, even, so 30 again.
int catalogueFacePixel(int x, int y)
{
    return (x / 8 + y / 8) % 2 ? 220 : 30;
}

// Helpers for building the requests of the cases. They sign in, look up keys of seeded records in
// the database file and make the calls a case depends on. All of this changes the database itself,
// so it has to happen while a request is being built, before the first look; otherwise the change
// would be put down to the function under test.
class SandboxCatalogueMarks : public SandboxTest {
protected:
    // The token is kept apart from the parameters. The test's loop puts it in as "userKey" when
    // the function's row asks for one.
    struct Request {
        std::string token; // "" for a function that carries none
        core::Value param;
    };

    std::filesystem::path databaseFile() const { return m_server->dataDirectory() / "sandbox.sqlite"; }

    // A session of a seeded account, made once.
    std::string as(const std::string& user)
    {
        // A reference into the map, so the login below stores its token at once. After a failed
        // login the entry stays empty and the next call tries again.
        auto& token = m_tokens[user];
        // "20160101" is the one account used here with a password of its own. Cases that end a
        // session call login() directly, so that the tokens shared through this map stay good.
        if (token.empty())
            token = login(user, user == "20160101" ? "new123" : "abc123");
        EXPECT_FALSE(token.empty()) << user << " could not sign in";
        return token;
    }
    // The first column of the first row the query finds ("" for none): the seeded data's keys.
    std::string lookUp(const std::string& sql, const std::vector<std::string>& args = {})
    {
        // Stays empty when no row is found, or when the first row's column is itself empty; both
        // are reported as a failure.
        std::string found;
        bool first = true;
        // The look is a temporary and ends with this statement, so its read transaction is over
        // before the caller makes its next call.
        CatalogueDatabaseLook(databaseFile()).each(sql, args, [&](const auto& row) {
            if (first)
                found = row[0].second;
            first = false;
        });
        EXPECT_FALSE(found.empty()) << "nothing found by " << sql;
        return found;
    }
    // A call a case needs made before its own, which must be taken.
    core::Value prepare(const std::string& token, const std::string& function, core::Value param)
    {
        // An empty token stands for a function called without signing in.
        auto reply = token.empty() ? call(function, std::move(param)) : callAs(token, function, std::move(param));
        // A failed preparation is reported here under its own name, and the case still goes on.
        // Its own call may then fail as well, so the first message is the one to read.
        EXPECT_EQ(core::intAt(reply, "state"), 1) << "preparing with " << function << ": " << reply.dump();
        return reply;
    }
    std::string smsCode(const std::string& phone)
    {
        // The code is taken from the server object, since no message really arrives. With none
        // sent, the case goes on with an empty code.
        auto code = m_server->smsCodeFor(phone);
        EXPECT_TRUE(code) << "no code was sent to " << phone;
        return code.value_or("");
    }
    // A leave of the student's, waiting for the teacher.
    std::string pendingLeave(const std::string& user)
    {
        // Always the same hours on 3 March. The leave that the case for RollCall_LeaveApply asks
        // for is on 4 March, so the two do not overlap.
        prepare(as(user), "RollCall_LeaveApply",
            { { "leave_start", "2026-03-03 08:00" }, { "leave_end", "2026-03-03 18:00" }, { "leave_reason", "发烧，去校医院" },
                { "leave_type", "0" } });
        // Status 1 is a leave still waiting. The highest id comes first, so the leave just applied
        // for is found even if older ones are waiting too.
        return lookUp("SELECT v.pk FROM leaves v JOIN users u ON u.id = v.user_id WHERE u.user_code = ? AND v.status = 1 "
                      "ORDER BY v.id DESC LIMIT 1",
            { user });
    }
    std::string approvedLeave(const std::string& user)
    {
        // The key stays the same through the approval, so the one found while the leave was
        // waiting is returned.
        std::string leave = pendingLeave(user);
        prepare(as("T20100001"), "RollCall_DealLeaveRecord", { { "record_id", leave }, { "record_action", "2" } });
        return leave;
    }
    // The student's sign record of today's first lesson.
    std::string firstRecordToday(const std::string& user)
    {
        // The date is written out and has to match the `today` of the test below. Ordering by the
        // course's start minute makes the first record that of the earliest lesson.
        return lookUp("SELECT s.pk FROM sign_records s JOIN lessons l ON l.id = s.lesson_id JOIN courses c ON c.id = l.course_id "
                      "JOIN users u ON u.id = s.user_id WHERE u.user_code = ? AND l.lesson_date = '2026-03-02' "
                      "ORDER BY c.start_min LIMIT 1",
            { user });
    }
    // A face the student enrolled with the face service, as the app enrols it.
    std::string enrolledFace(const std::string& user)
    {
        // The face service is given the user's key in the database as "auth_id", not the code the
        // user signs in with.
        std::string pk = lookUp("SELECT pk_user FROM users WHERE user_code = ?", { user });
        std::map<std::string, std::string> fields { { "appid", "3b0d7f2a" }, { "sst", "reg" }, { "auth_id", pk }, { "token", as(user) } };
        std::string body;
        // Each part opens with the line "--f", and a blank line parts its headers from its value.
        // The "f" has to match the boundary named in the content type below.
        for (const auto& [k, v] : fields)
            body += "--f\r\nContent-Disposition: form-data; name=\"" + k + "\"\r\n\r\n" + v + "\r\n";
        // The picture goes last, and "--f--" closes the whole body.
        body += "--f\r\nContent-Disposition: form-data; name=\"image\"; filename=\"a.jpg\"\r\nContent-Type: image/jpeg\r\n\r\n"
            + makeJpeg(64, 64, 90, catalogueFacePixel) + "\r\n--f--\r\n";
        auto reply = httpPost(m_server->faceServiceUrl(), body, "multipart/form-data; boundary=f").json;
        // 0 means taken. The fallback of -1 makes a reply without "ret" count as a failure.
        EXPECT_EQ(core::intAt(reply, "ret", -1), 0) << reply.dump();
        // This is the value that Member_Update_Face is given as "face_key".
        return core::textAt(reply, "gid");
    }
    // The teacher's comment on a student's internship log (made first when there is none).
    std::string teachersReview(const std::string& teacher)
    {
        std::string pk = lookUp("SELECT pk_user FROM users WHERE user_code = ?", { teacher });
        // A look of its own instead of lookUp(), because finding nothing is allowed here and
        // lookUp() would report it as a failure.
        std::string review;
        CatalogueDatabaseLook(databaseFile()).each("SELECT pk_review FROM practice_logs WHERE pk_teacher = ? LIMIT 1", { pk },
            [&](const auto& row) { review = row[0].second; });
        if (!review.empty())
            return review;
        // An empty pk_review marks a log without a comment. The oldest such log gets one, and the
        // new comment's key is taken from the reply.
        return core::textAt(prepare(as(teacher), "RollCall_Practice_Review_Add",
                                { { "pk_exer_work", lookUp("SELECT pk FROM practice_logs WHERE pk_review = '' ORDER BY id LIMIT 1") },
                                    { "review_vote", "条理清楚" } }),
            "pk_review");
    }

    // Tokens by user code. GoogleTest builds a new fixture for each test, so none is carried from
    // one test to another.
    std::map<std::string, std::string> m_tokens;
};

// Each case goes through the same steps: build the request, look, send, look again, compare. A
// function marked as only reading must leave every table as it was, and any other must change at
// least one. The changing ones are then sent a second time with the same request, and the outcome
// is held against the lost-answer rule in their row. At the end the protocol's table is walked to
// see that no function went without a case.
TEST_F(SandboxCatalogueMarks, AFunctionChangesWhatThePlatformHoldsExactlyWhenItIsNotMarkedAsOnlyReadingAndARepeatFollowsItsRule)
{
    // One sandbox at the test's clock (Monday 08:00, the first lesson open for signing); the cases run
    // in this order, each on seeded records no earlier case uses up. Its remaining checks are over
    // before the first look.
    m_server->awaitAbsenceCheck();
    // Keys of seeded records, by name, for the cases to use.
    const core::Value fixture = m_server->developerFixture();
    auto key = [&](const char* name) { return core::textAt(fixture, name); };
    auto student = [&](core::Value param) { return Request { as("20150101"), std::move(param) }; };
    auto anyone = [](core::Value param) { return Request { "", std::move(param) }; };
    const std::string today = "2026-03-02";
    const std::string classKey = lookUp("SELECT class_id FROM classes WHERE eas_id = 'group_se1501'");
    const std::string topicColumn = lookUp("SELECT pk FROM topic_types WHERE if_defalt = '1' ORDER BY id LIMIT 1");
    // Left without a LIMIT so that the cases can finish it: " LIMIT 1" gives the student's oldest
    // company and " DESC LIMIT 1" the newest. The deletion takes the newest, after the case before
    // it has added one, and so the oldest is left for the cases that change and read it.
    const std::string firstCompany = "SELECT p.pk FROM practice_companies p JOIN users u ON u.id = p.user_id "
                                     "WHERE u.user_code = '20150101' AND p.deleted = 0 ORDER BY p.id";
    auto company = [](const char* isDefault) {
        return core::Value { { "corp_name", "杭州云帆科技有限公司" }, { "corp_manager", "周伟" }, { "corp_dept", "研发中心" },
            { "corp_cont", "0571-88886666" }, { "corp_addr", "杭州市西湖区文三路90号" }, { "user_station", "测试实习生" },
            { "corp_post", "技术经理" }, { "station_none", "编写测试用例" }, { "is_default", isDefault } };
    };

    struct Case {
        const char* function;
        // A function and not a ready request, so that its lookups and preparing calls run just
        // before its own case, on what the earlier cases left behind, and not while the table is
        // being built.
        std::function<Request()> request;
    };
    // The order matters, because the cases share one database. Activity_Del_Topic, for one,
    // removes topic A, while the cases around it that need a topic use topic B. A new case should
    // take records that no other case uses up or depends on.
    const Case cases[] = {
        { "System_GetVersion", [&] { return anyone({ { "package_name", "com.kestro.app" } }); } },
        { "System_SendSmsVCode", [&] { return anyone({ { "sms_type", "0001" }, { "phone", "13812340001" } }); } },
        { "System_SmsVerify",
            [&] {
                // Each case that needs a code uses a phone number of its own, so that no case asks
                // for or uses up the code of another.
                prepare("", "System_SendSmsVCode", { { "sms_type", "0003" }, { "phone", "13812340002" } });
                return anyone({ { "sms_type", "0003" }, { "phone", "13812340002" }, { "sms_code", smsCode("13812340002") } });
            } },
        { "System_DateTime", [&] { return anyone(core::Value::object()); } },
        { "System_Up_Pic",
            [&] {
                // The picture is base64 twice over, which is the form the handler takes it in.
                std::string jpeg = makeJpeg(32, 32, 90, catalogueFacePixel);
                return student({ { "filedata", core::base64Encode(core::base64Encode(jpeg, 64)) } });
            } },
        { "Member_Check_User", [&] { return anyone({ { "user_code", "20150101" } }); } },
        { "Member_Register",
            [&] {
                // The code has to be sent first, with the type for registering and to the very
                // number that becomes the new user's code.
                prepare("", "System_SendSmsVCode", { { "sms_type", "0001" }, { "phone", "13812340003" } });
                return anyone({ { "user_code", "13812340003" }, { "user_password", pw("abc12345") }, { "user_name", "孙八" },
                    { "user_type", "2" }, { "sex", "男" }, { "birthday", "2000-01-01" }, { "sms_code", smsCode("13812340003") } });
            } },
        { "Member_Login",
            [&] { return anyone({ { "userid", "20150101" }, { "userpwd", pw("abc123") }, { "client_local_id", "" } }); } },
        // A session of its own, so that the others of the account go on.
        { "Member_LoginOut",
            [&] {
                return Request { login("demo2015", "abc123"),
                    { { "user_code", "demo2015" }, { "client_local_id", "" }, { "client_version", "1.0" } } };
            } },
        // An account no other case signs in with: the change ends its other sessions.
        { "Member_ChangePassWord",
            [&] {
                return Request { login("20150201", "abc123"),
                    { { "oldpassword", pw("abc123") }, { "password", pw("abc456") }, { "sms_code", "" } } };
            } },
        { "Member_ChangeUserPic", [&] { return student({ { "userpic", "https://example.com/head.jpg" } }); } },
        { "Member_Contacts", [&] { return student({ { "page_num", "1" }, { "page_size", "20" } }); } },
        { "Member_Search", [&] { return student({ { "page_num", "1" }, { "page_size", "20" }, { "search_info", "2015" } }); } },
        { "Member_DetailInfo", [&] { return student({ { "userpk", "" }, { "easid", "" } }); } },
        { "Member_BoundPhone", [&] { return student({ { "phone_code", "1234567899" } }); } },
        { "Member_ChangeInfo",
            [&] {
                return student({ { "sex", "" }, { "birthday", "" }, { "user_email", "" }, { "user_phone", "" }, { "signed", "今天也要加油" } });
            } },
        // Ending a friendship: adding one the other side never asked for is refused.
        { "Member_Friend_Update", [&] { return student({ { "eased", "imdemo2015" }, { "update_type", "1" } }); } },
        { "Member_Update_Face", [&] { return student({ { "face_key", enrolledFace("20150101") } }); } },
        { "Member_Get_Face", [&] { return Request { as("20150102"), { { "phone_code", "1234567801" } } }; } },
        { "Member_Get_Class", [&] { return student(core::Value::object()); } },
        { "Member_CheckUserAndSendSms", [&] { return anyone({ { "user_code", "20150102" } }); } },
        // An account no other case signs in with: the reset ends its sessions.
        { "Member_ForgetPassWord",
            [&] {
                // This call names only the user, and the code goes to the phone stored with the
                // account. The number below must therefore be the one seeded for this user.
                prepare("", "Member_CheckUserAndSendSms", { { "user_code", "20150103" } });
                return anyone({ { "user_code", "20150103" }, { "password", pw("abc456") }, { "sms_code", smsCode("13800000004") } });
            } },
        { "Member_Get_Integral", [&] { return student({ { "page_num", "1" } }); } },
        { "Member_Get_Group", [&] { return student({ { "group_id", "group_se1501" } }); } },
        { "Member_Get_UserMedal",
            [&] { return student({ { "user_pk", lookUp("SELECT pk_user FROM users WHERE user_code = '20150201'") } }); } },
        { "Member_Rookie_PersonInfo",
            [&] {
                return Request { as("20160101"),
                    { { "high_school", "杭州第一中学" }, { "home_adress", "杭州市西湖区文三路1号" }, { "parents", "王大山" },
                        { "relationship", "父子" }, { "contact", "13912345678" }, { "anticipate_date", "2026-09-01" },
                        { "want_new_phone", "0" }, { "id_card", "330106200001010011" } } };
            } },
        { "Member_Rookie_PersonInfo_show", [&] { return Request { as("20160101"), core::Value::object() }; } },
        { "Member_Rookie_Guide", [&] { return Request { as("20160101"), core::Value::object() }; } },
        { "Member_Rookie_Item_List",
            [&] { return Request { as("20160101"), { { "pk_new_join_type", key("admissionItemKey") } } }; } },
        { "Member_Rookie_Item_Operation",
            [&] {
                return Request { as("20160101"),
                    { { "pk_item", lookUp("SELECT pk_item FROM rookie_items WHERE item_type = 0 ORDER BY category_sort, sort LIMIT 1") },
                        { "item_key", "1" } } };
            } },
        { "Member_Rookie_Person_Item", [&] { return Request { as("20160101"), core::Value::object() }; } },

        { "Organization_Get_User_Apps", [&] { return student(core::Value::object()); } },
        { "Organization_Get_Notices", [&] { return student({ { "notice_type", 1 } }); } },
        { "Organization_Get_Notices_Detail", [&] { return student({ { "notice_code", key("noticeCode") } }); } },
        { "Organization_Public_Notice",
            [&] {
                return Request { as("C20100001"),
                    { { "notice_type", "1" }, { "notice_class", classKey }, { "notice_title", "明天停课" },
                        { "notice_cont", "明天上午的课改到周五" }, { "notice_url", "" } } };
            } },
        { "Organization_Get_HeadMessage", [&] { return student(core::Value::object()); } },
        { "Organization_PowerCheck", [&] { return student({ { "phone_code", "1234567801" } }); } },
        { "Organization_Send_HeadMsg", [&] { return student({ { "message", "今天食堂有新菜" } }); } },
        { "Organization_Game_Result",
            [&] { return student({ { "user_code", "20150101" }, { "game_id", "7" }, { "game_result", "60" } }); } },
        { "Organization_School_Buildings", [&] { return student(core::Value::object()); } },
        { "Organization_Trial_App",
            [&] { return anyone({ { "trial_name", "张老师" }, { "trial_cont", "13912345678" }, { "trial_group", "第一中学" } }); } },
        { "Organization_Banner_By_AppList", [&] { return student(core::Value::object()); } },
        { "Activity_Find_UserTopicType", [&] { return student(core::Value::object()); } },
        { "Activity_Add_Topic",
            [&] {
                return student({ { "pk_topic_type", topicColumn }, { "topic_name", "周末去爬山" }, { "topic_value", "有人一起吗" },
                    { "topic_pic", "" } });
            } },
        { "Activity_Find_TopicList", [&] { return student({ { "pk_topic_type", topicColumn }, { "page_num", "1" } }); } },
        { "Activity_Change_TopicGood", [&] { return student({ { "pk_topic", key("topicKeyB") } }); } },
        { "Activity_Add_TopicComm", [&] { return student({ { "pk_topic", key("topicKeyB") }, { "comm_value", "算我一个" } }); } },
        { "Activity_Find_TopicCommList", [&] { return student({ { "pk_topic", key("topicKeyB") }, { "page_num", "1" } }); } },
        { "Activity_Del_TopicComm", [&] { return student({ { "pk_topic_comm", key("topicCommentKey") } }); } },
        { "Activity_My_Topic", [&] { return student({ { "page_num", "1" } }); } },
        { "Activity_My_Join_Topic", [&] { return student({ { "page_num", "1" } }); } },
        { "Activity_Del_Topic", [&] { return student({ { "pk_topics", key("topicKeyA") } }); } },
        { "Activity_Find_TopicItem", [&] { return student({ { "pk_topic", key("topicKeyB") } }); } },
        { "Activity_Report_Topic",
            [&] { return student({ { "pk_topic", key("topicKeyB") }, { "report_type", "1" }, { "report_value", "" } }); } },

        { "RollCall_SourceListDay", [&] { return student({ { "date", today } }); } },
        { "RollCall_SignInSource",
            [&] {
                return student({ { "pk_kestro_syllabus_user", firstRecordToday("20150101") }, { "sign_in_type", 2 },
                    { "u_begin_time", "08:00:00" }, { "late_time_length", 0 }, { "late_num", 0 }, { "ask_leave_num", 0 },
                    { "in_longitude", "" }, { "in_latitude", "" } });
            } },
        { "RollCall_SignOutSource",
            [&] {
                // A different student from the one in the sign-in case, so this record was not
                // signed by a case before. The fields of a sign-in go along in the same request.
                return Request { as("demo2015"),
                    { { "pk_kestro_syllabus_user", firstRecordToday("demo2015") }, { "sign_out_type", "2" },
                        { "u_end_time", "08:00:00" }, { "leave_ago_time_length", 0 }, { "leave_num", 0 }, { "ask_leave_num", 0 },
                        { "out_longitude", "" }, { "out_latitude", "" }, { "reviewscore", "4" }, { "reviewcontent", "讲得清楚" },
                        { "sign_in_type", "2" }, { "u_begin_time", "" }, { "late_time_length", 0 }, { "late_num", 0 },
                        { "in_longitude", "" }, { "in_latitude", "" } } };
            } },
        { "RollCall_LeaveApply",
            [&] {
                return Request { as("20150102"),
                    { { "leave_start", "2026-03-04 08:00" }, { "leave_end", "2026-03-04 18:00" }, { "leave_reason", "家里有事" },
                        { "leave_type", "1" } } };
            } },
        { "RollCall_LeaveRecord", [&] { return student({ { "date", "" }, { "type", "2" } }); } },
        { "RollCall_DealLeaveRecord",
            [&] { return Request { as("T20100001"), { { "record_id", pendingLeave("20150102") }, { "record_action", "2" } } }; } },
        { "RollCall_SourceSignList", [&] { return student({ { "date", today }, { "pk_syllabus_user", "" } }); } },
        // The student's absence last week that has no appeal yet.
        { "RollCall_Explain_Apply",
            [&] {
                std::string record = lookUp(
                    "SELECT s.pk FROM sign_records s JOIN lessons l ON l.id = s.lesson_id JOIN courses c ON c.id = l.course_id "
                    "JOIN users u ON u.id = s.user_id WHERE u.user_code = '20150101' AND s.u_begin_time = '' AND s.ask_leave_num = 0 "
                    "AND s.syllabus_status = 0 AND l.lesson_date < '2026-03-02' ORDER BY l.lesson_date DESC, c.start_min LIMIT 1");
                // The lesson is found from the record, so that the two parameters speak of the
                // same absence.
                std::string lesson = lookUp("SELECT l.pk FROM lessons l JOIN sign_records s ON s.lesson_id = l.id WHERE s.pk = ?", { record });
                return student({ { "source_code", lesson }, { "source_teacher_code", "" }, { "reason", "那天在医院，有病历" },
                    { "record_id", record } });
            } },
        // 李四 witnesses 赵六's appeal and has not answered yet.
        { "RollCall_Explain_Deal",
            [&] {
                return Request { as("demo2015"),
                    { { "record_id",
                          lookUp("SELECT e.pk FROM explains e JOIN explain_items i ON i.explain_id = e.id JOIN users w ON w.id = i.witness_id "
                                 "JOIN users a ON a.id = e.user_id WHERE w.user_code = 'demo2015' AND a.user_code = '20150102' "
                                 "AND i.status = 1") },
                        { "deal_type", "2" } } };
            } },
        { "RollCall_Explain_Record", [&] { return student({ { "explain_item_code", "" } }); } },
        { "RollCall_Explain_Item",
            [&] {
                // "record_id" is here the key of the sign record the appeal is about. In
                // RollCall_Explain_Deal the parameter of the same name is the key of the appeal
                // itself.
                return student({ { "record_id",
                    lookUp("SELECT s.pk FROM explains e JOIN sign_records s ON s.id = e.record_id JOIN users u ON u.id = e.user_id "
                           "WHERE u.user_code = '20150101' ORDER BY e.id LIMIT 1") } });
            } },
        // A witness refused 李四's appeal while another still has to answer: sent to the first again.
        { "RollCall_Explain_Replay",
            [&] {
                // Status 3 is a refused answer. The key sent is that of the single witness's item,
                // not of the whole appeal.
                return Request { as("demo2015"),
                    { { "explain_item_code",
                        lookUp("SELECT i.pk FROM explain_items i JOIN explains e ON e.id = i.explain_id JOIN users a ON a.id = e.user_id "
                               "WHERE a.user_code = 'demo2015' AND i.status = 3") } } };
            } },
        { "RollCall_Source_Score", [&] { return student({ { "sourcepk", key("courseKey") } }); } },
        { "RollCall_LeaveSick", [&] { return Request { as("20150102"), { { "record_id", approvedLeave("20150102") } } }; } },
        { "RollCall_PersonTotalSign",
            [&] { return student({ { "source_code", "" }, { "user_code", "" }, { "start", "" }, { "end", "" } }); } },
        { "RollCall_LessonSignDetail",
            [&] {
                return student({ { "source_code", key("courseKey") }, { "user_code", "" }, { "start", "2026-02-16" }, { "end", today },
                    { "classpk", "" } });
            } },
        { "RollCall_all_Source", [&] { return student({ { "user_code", "" } }); } },
        { "RollCall_SourceSignDetail", [&] { return student({ { "source_pk", key("lessonKey") } }); } },
        { "RollCall_ClassSignCount",
            [&] { return Request { as("T20100001"), { { "class_pk", classKey }, { "start", "" }, { "end", "" } } }; } },
        { "RollCall_SourceSignCount", [&] { return student({ { "source_pk", key("courseKey") } }); } },
        { "RollCall_Source_Score_Total", [&] { return student({ { "sourcepk", key("courseKey") } }); } },
        { "RollCall_Source_Score_Item",
            [&] { return student({ { "sourcepk", key("courseKey") }, { "sort_type", "0" }, { "page_num", "1" } }); } },

        { "RollCall_Practice_List", [&] { return student(core::Value::object()); } },
        { "RollCall_Practice_Detail", [&] { return student({ { "practicepk", key("internshipKey") } }); } },
        { "RollCall_Practice_Sign",
            [&] {
                return student({ { "practicepk", key("internshipKey") }, { "longitude", "120.1302" }, { "latitude", "30.2795" },
                    { "signtype", "1" }, { "signstatus", "1" }, { "addr", "杭州市西湖区文三路90号" }, { "work_vote", "" },
                    { "pk_work_corp", "" }, { "work_pic", "" } });
            } },
        { "RollCall_Practice_CountData_For_Stu", [&] { return student({ { "practicepk", key("internshipKey") } }); } },
        { "RollCall_Practice_DetailData_For_Stu", [&] { return student({ { "practicepk", key("internshipKey") } }); } },
        { "RollCall_Practice_Addrs_Add", [&] { return student(company("0")); } },
        { "RollCall_Practice_Addrs_Change",
            [&] {
                // The same details as in the case that adds a company, but marked as the default
                // one and with the key of the company to change.
                core::Value param = company("1");
                param["pk_exer_addrs"] = lookUp(firstCompany + " LIMIT 1");
                return student(std::move(param));
            } },
        { "RollCall_Practice_Addrs_Delete", [&] { return student({ { "pk_exer_addrs", lookUp(firstCompany + " DESC LIMIT 1") } }); } },
        { "RollCall_Practice_Addrs_List", [&] { return student(core::Value::object()); } },
        { "RollCall_Practice_Addrs_Item", [&] { return student({ { "pk_exer_addrs", lookUp(firstCompany + " LIMIT 1") } }); } },
        { "RollCall_Practice_Vote_Change",
            [&] {
                return student({ { "pk_exer_work", key("logKey") }, { "work_vote", "下午整理了客户回访记录" }, { "pk_work_corp", "" },
                    { "work_pic", "" } });
            } },
        { "RollCall_Practice_Vote_List",
            [&] { return student({ { "pk_exer", key("internshipKey2") }, { "exer_date", "" }, { "pk_user", "" } }); } },
        { "RollCall_Practice_Vote_Item", [&] { return student({ { "pk_exer_work", key("logKey") } }); } },
        { "RollCall_Practice_Review_Add",
            [&] {
                // The log is looked up once, while the request is built. The repeat therefore goes
                // to the same log, which has its comment by then.
                return Request { as("T20100001"),
                    { { "pk_exer_work", lookUp("SELECT pk FROM practice_logs WHERE pk_review = '' ORDER BY id LIMIT 1") },
                        { "review_vote", "记录得很详细" } } };
            } },
        { "RollCall_Practice_Review_Delete",
            [&] { return Request { as("T20100001"), { { "pk_review", teachersReview("T20100001") } } }; } },
    };

    // The functions that have a case, for finding double cases here and missing ones at the end.
    std::set<std::string> placed;
    for (const auto& c : cases) {
        // Puts the function's name on every failure in this round, those inside the helpers
        // included.
        SCOPED_TRACE(c.function);
        const auto* row = protocol::findServerFunction(c.function);
        // Reported and passed over, so that a misspelt name does not keep the other cases from
        // running.
        if (!row) {
            ADD_FAILURE() << c.function << " is no function of the catalogue";
            continue;
        }
        EXPECT_TRUE(placed.insert(c.function).second) << c.function << " has two cases";
        // Built before the first look, so that what the helpers change is already part of
        // `before`.
        Request request = c.request();
        if (row->userKey)
            request.param["userKey"] = request.token;
        // The look is gone at the end of this line and holds no lock when the request is sent.
        CatalogueHoldings before = CatalogueDatabaseLook(databaseFile()).holdings();
        auto reply = send(c.function, request.param);
        // Both are needed: a refused call can come back as HTTP 200 with another state. It would
        // probably change nothing, and a wrong "only reads" mark would then seem to hold.
        if (reply.status != 200 || core::intAt(reply.json, "state") != 1) {
            ADD_FAILURE() << c.function << " did not take its call (HTTP " << reply.status << "): " << reply.body;
            continue;
        }
        std::string changed = catalogueChangedTables(before, CatalogueDatabaseLook(databaseFile()).holdings());
        // For a read the comparison is all there is to check, since sending it twice does no harm.
        if (row->onlyReads()) {
            EXPECT_EQ(changed, "") << c.function << " is marked as only reading, but its call changed what the platform holds";
            continue;
        }
        // The other direction: a plain read that lacks its mark fails here.
        EXPECT_NE(changed, "") << c.function << " is not marked as only reading, but its call changed nothing the platform holds";

        // The same request again, as a retry after a lost answer would send it: the row's rule for a
        // lost answer must hold of what the platform does with it.
        CatalogueHoldings first = CatalogueDatabaseLook(databaseFile()).holdings();
        // The very same parameters and token, with no new lookup and no new code, as a client
        // repeating its call would have them.
        auto again = send(c.function, request.param);
        std::string changedAgain = catalogueChangedTables(first, CatalogueDatabaseLook(databaseFile()).holdings());
        long long state = core::intAt(again.json, "state");
        std::string info = core::textAt(again.json, "info");
        const auto& settle = row->settle;
        // There is no default, so a LostAnswer value added later needs a case of its own here or
        // its repeat goes unchecked.
        switch (settle.lostAnswer) {
        case protocol::LostAnswer::OnlyReads:
            break;
        case protocol::LostAnswer::RefusedAsRepeat:
            // Three things make a refused repeat: state -1, a text that equals one of those listed
            // in the row, and no table changed. A refusal with any other text fails, since it
            // could not be told from a refusal for another reason.
            EXPECT_EQ(state, -1) << c.function << " is to be refused when repeated: " << again.body;
            EXPECT_NE(std::find(settle.repeatRefusals.begin(), settle.repeatRefusals.end(), info), settle.repeatRefusals.end())
                << c.function << " refused its repeat with a text the row does not name: " << info;
            EXPECT_EQ(changedAgain, "") << c.function << "'s refused repeat changed what the platform holds";
            break;
        case protocol::LostAnswer::RepeatChangesNothing:
            // Unlike a refused repeat, this one is answered with state 1, just as the first call
            // was, though it does nothing.
            EXPECT_EQ(changedAgain, "") << c.function << "'s repeat is to change nothing";
            EXPECT_EQ(state, 1) << c.function << "'s repeat is to be taken as the first was: " << again.body;
            break;
        case protocol::LostAnswer::Look: {
            // The read that tells, a function of the catalogue the platform answers without a change
            // of what the request made.
            const auto* read = protocol::findServerFunction(settle.lookWith);
            // An ASSERT, as the row is dereferenced next; a wrong name ends the whole test. Only
            // the function to look with is checked here, not what the repeat did.
            ASSERT_TRUE(read) << c.function << " looks with " << settle.lookWith << ", no function of the catalogue";
            EXPECT_TRUE(read->onlyReads() || read->settle.lostAnswer == protocol::LostAnswer::NewEachTime)
                << c.function << " looks with " << settle.lookWith << ", which changes what the platform holds";
            break;
        }
        // Fails only when the repeat was taken with state 1 and every table stayed the same.
        case protocol::LostAnswer::NothingTells:
            // Were the repeat taken with nothing changed, or refused as a repeat, the row would say so.
            EXPECT_TRUE(state != 1 || changedAgain != "") << c.function << "'s repeat changed nothing: a retry would be safe";
            break;
        case protocol::LostAnswer::NewEachTime:
            EXPECT_EQ(state, 1) << c.function << "'s repeat is to be taken: " << again.body;
            // The counterpart of RepeatChangesNothing: both repeats are taken with state 1, and
            // what parts them is whether a table changed.
            EXPECT_NE(changedAgain, "") << c.function << "'s repeat is to make a new one";
            break;
        }
    }

    // Walks the protocol's table and not the cases, so a function added there without a case fails
    // the test.
    for (const auto& f : protocol::serverFunctions()) {
        // A second form is the same request at the platform: it must be sent the way its first is.
        if (f.alternate) {
            // Looked up by name, which yields the first of the two forms. The second needs no case
            // of its own, only the same mark.
            const auto* first = protocol::findServerFunction(f.comm);
            ASSERT_TRUE(first) << f.comm;
            EXPECT_EQ(f.onlyReads(), first->onlyReads()) << "the second form of " << f.comm << " is marked unlike its first";
            continue;
        }
        // A function counts as placed once its case was reached, even if its call was not taken;
        // that has been reported above.
        EXPECT_TRUE(placed.count(std::string(f.comm)))
            << f.comm << " has no case here: call it the way the platform takes it and see its mark hold";
    }
}

} // namespace
} // namespace kestro::testing
