// The community: columns, topics page by page (newest first), a topic with its comments (newest
// first), likes that switch on and off, publishing, deleting one's own topics and comments, reports.

#include "Sandbox/services/Community.h"

#include "Sandbox/base/Pictures.h"

#include "Platform/Core/Encoding.h"
#include "Platform/Core/Files.h"
#include "Platform/Core/Utf16.h"
#include "Platform/Gfx/Image.h"

#include <cctype>

namespace sandbox {

namespace {

// Answers twelve named functions over the topic tables and fills those tables with sample rows.
// callCommunity finds the method for a name, refuses a call without a session, and runs the method
// on a Community object that lives for that one call. Topic replies are built from one shared
// SELECT, kTopicSelect, whose ?1 is the viewing user, so topics marked deleted drop out of the
// lists and of the lookup by key alike. Deleting sets a flag on the row instead of removing it.
// prepareCommunity has to run before any call, since it creates the tables.
constexpr size_t kTitleUnits = 60;
// The refusal texts in addTopic, addComment and report spell out these limits as digits, so a
// changed limit needs its message changed too. Lengths are counted in UTF-16 units, where a
// character outside the basic plane, such as most emoji, counts as two.
constexpr size_t kBodyUnits = 800;
constexpr size_t kCommentUnits = 500;
constexpr size_t kReportUnits = 140;
constexpr size_t kMaxTopicPictures = 9;
// The highest report type, and the one that must come with a written reason.
constexpr int kReportOther = 5;
// A seeded picture is stored as this mark and its file name; replies give its address.
constexpr char kSeedPictureMark = '@';

// The random bytes keep two keys made in the same second apart; without them two equal posts in
// one second would collide on the UNIQUE pk column.
std::string newCommunityPk(SchoolClock& clock, const std::string& what)
{
    return core::md5Hex("kestro-sandbox|community|" + what + "|" + std::to_string(clock.now().seconds) + "|"
        + core::randomBytes(8));
}

// A page number of the request: 1 or more, in decimal; nothing otherwise.
std::optional<int> pageOf(const Params& p)
{
    std::string text = p.text("page_num");
    // Six digits at most keeps std::stoi from overflowing, and an empty text would make it throw.
    if (text.empty() || text.size() > 6)
        return std::nullopt;
    // std::stoi alone would accept "12ab" as 12 and let signs and leading spaces through, so each
    // character is checked first. The cast matters because isdigit is undefined for negative char
    // values.
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
    int page = std::stoi(text);
    // "0" and "000000" pass the digit check and end here; a page of 0 would give a negative
    // offset.
    if (page < 1)
        return std::nullopt;
    return page;
}

// The base of each topic query. It ends inside its WHERE clause with a trailing space, so callers
// add conditions that begin with AND. The counts are subqueries and not joins, because joining
// comments and likes together would multiply the rows. The class and college joins are LEFT so
// that a user with neither still shows, with an empty org_name; the class name wins when both
// exist.
const char* const kTopicSelect
    = "SELECT t.id, t.pk, t.user_id, t.topic_name, t.topic_value, t.topic_pic, t.send_time, t.show_num, "
      "u.user_name, u.user_pic, COALESCE(c.class_name, g.name, '') AS org_name, "
      "(SELECT COUNT(*) FROM topic_comments m WHERE m.topic_id = t.id AND m.deleted = 0) AS comm_count, "
      "(SELECT COUNT(*) FROM topic_goods k WHERE k.topic_id = t.id) AS good_count, "
      "EXISTS (SELECT 1 FROM topic_goods k WHERE k.topic_id = t.id AND k.user_id = ?1) AS liked "
      "FROM topics t JOIN users u ON u.id = t.user_id LEFT JOIN classes c ON c.id = u.class_id "
      "LEFT JOIN colleges g ON g.id = u.college_id WHERE t.deleted = 0 ";

// Holds only references and a pointer to the caller's objects, so it must not outlive the call
// that made it. The methods use m_s without a null check and rely on callCommunity having refused
// a missing session.
class Community {
public:
    Community(Database& db, SchoolClock& clock, const std::string& pictureBaseUrl, const Session* s)
        : m_db(db)
        , m_clock(clock)
        , m_pictureBaseUrl(pictureBaseUrl)
        , m_s(s)
    {
    }

    core::Value columns(const Params&);
    core::Value topicList(const Params&);
    core::Value myTopics(const Params&);
    core::Value joinedTopics(const Params&);
    core::Value topicItem(const Params&);
    core::Value comments(const Params&);
    core::Value addComment(const Params&);
    core::Value deleteComment(const Params&);
    core::Value like(const Params&);
    core::Value addTopic(const Params&);
    core::Value deleteTopics(const Params&);
    core::Value report(const Params&);

private:
    // Turns a kTopicSelect row into the fields of a reply; used for list entries and for the
    // single topic.
    core::Value topicFields(const core::Value& row) const;
    core::Value page(const std::string& where, Database::Params params, int page);
    // Gives the kTopicSelect row, including the internal id that the other methods need for their
    // writes, or nothing for an empty, unknown or deleted key.
    std::optional<core::Value> topic(const std::string& pk);

    Database& m_db;
    SchoolClock& m_clock;
    const std::string& m_pictureBaseUrl;
    const Session* m_s;
};

core::Value Community::topicFields(const core::Value& row) const
{
    std::vector<std::string> pictures;
    for (auto& picture : splitComma(core::textAt(row, "topic_pic")))
        pictures.push_back(picture[0] == kSeedPictureMark ? m_pictureBaseUrl + picture.substr(1) : picture);
    std::string joined;
    for (const auto& picture : pictures)
        joined += (joined.empty() ? "" : ",") + picture;
    // The counts are sent as text, but good_check is sent as a number, 0 or 1.
    return core::Value { { "pk_topic", core::textAt(row, "pk") }, { "user_name", core::textAt(row, "user_name") },
        { "user_pic", core::textAt(row, "user_pic") }, { "send_time", core::textAt(row, "send_time") },
        { "org_name", core::textAt(row, "org_name") }, { "show_num", core::textAt(row, "show_num") },
        { "comm_num", core::textAt(row, "comm_count") }, { "good_num", core::textAt(row, "good_count") },
        { "topic_name", core::textAt(row, "topic_name") }, { "topic_value", core::textAt(row, "topic_value") },
        { "topic_pic", joined }, { "good_check", core::intAt(row, "liked") } };
}

// Runs kTopicSelect with an extra filter for one page. The filter may use ?1 for the viewer and
// must number its own values from ?2, in the order they stand in params.
core::Value Community::page(const std::string& where, Database::Params params, int pageNumber)
{
    params.insert(params.begin(), m_s->userId);
    params.push_back(kCommunityPageSize);
    // Page 1 skips nothing and page 3 skips 20 rows at ten a page. The widening to long long comes
    // before the multiplication.
    params.push_back(static_cast<long long>(pageNumber - 1) * kCommunityPageSize);
    // Parameters are numbered in order: ?1 is the viewer, then the filter's, then the page's.
    core::Value list = core::Value::array();
    // A bare ? in SQLite takes the number after the highest used so far. With a filter on ?2,
    // LIMIT becomes ?3 and OFFSET ?4; with a filter that uses only ?1 they become ?2 and ?3, which
    // matches the params built above. The id breaks ties between equal times, so that a topic does
    // not move between pages.
    for (const auto& row : m_db.query(std::string(kTopicSelect) + where + " ORDER BY t.send_time DESC, t.id DESC LIMIT ? OFFSET ?", params))
        list.push_back(topicFields(row));
    // A page past the end is still accepted, with an empty list and a different message.
    core::Value reply = accepted(list.empty() ? "没有更多话题了" : "获取成功");
    reply["list"] = std::move(list);
    return reply;
}

std::optional<core::Value> Community::topic(const std::string& pk)
{
    if (pk.empty())
        return std::nullopt;
    return m_db.queryOne(std::string(kTopicSelect) + "AND t.pk = ?2", { m_s->userId, pk });
}

// Lists hidden columns as well and passes if_defalt along, so the receiver can tell them apart.
core::Value Community::columns(const Params&)
{
    core::Value list = core::Value::array();
    for (const auto& row : m_db.query("SELECT pk, type_name, if_defalt FROM topic_types ORDER BY sort, id"))
        list.push_back({ { "pk_type", core::textAt(row, "pk") }, { "type_name", core::textAt(row, "type_name") },
            { "if_defalt", core::textAt(row, "if_defalt") } });
    core::Value reply = accepted("获取成功");
    reply["list"] = std::move(list);
    return reply;
}

core::Value Community::topicList(const Params& p)
{
    auto number = pageOf(p);
    if (!number)
        return refused("页码不正确");
    // Any existing column can be read here, whatever its if_defalt, while addTopic takes only
    // those marked '1'.
    auto column = m_db.queryOne("SELECT id FROM topic_types WHERE pk = ?", { p.text("pk_topic_type") });
    if (!column)
        return refused("栏目不存在");
    return page("AND t.type_id = ?2", { core::intAt(*column, "id") }, *number);
}

core::Value Community::myTopics(const Params& p)
{
    auto number = pageOf(p);
    if (!number)
        return refused("页码不正确");
    // The filter reuses ?1, the viewer, so no extra parameter is passed.
    return page("AND t.user_id = ?1", {}, *number);
}

// EXISTS keeps a topic to one row even when the user both liked it and commented on it several
// times. A comment the user has deleted no longer counts as joining.
core::Value Community::joinedTopics(const Params& p)
{
    auto number = pageOf(p);
    if (!number)
        return refused("页码不正确");
    // Other people's topics the user commented on or liked.
    return page("AND t.user_id != ?1 AND (EXISTS (SELECT 1 FROM topic_comments m WHERE m.topic_id = t.id AND m.user_id = ?1 "
                "AND m.deleted = 0) OR EXISTS (SELECT 1 FROM topic_goods k WHERE k.topic_id = t.id AND k.user_id = ?1))",
        {}, *number);
}

core::Value Community::topicItem(const Params& p)
{
    std::string pk = p.text("pk_topic");
    if (!topic(pk))
        return refused("话题不存在或已删除");
    // The count goes up before the topic is read again, so the reply already includes this view: a
    // topic at 10 is returned with 11. The check above comes first so that an unknown or deleted
    // topic is refused and not counted. Each read counts, the author's own included.
    m_db.run("UPDATE topics SET show_num = show_num + 1 WHERE pk = ?", { pk });
    core::Value reply = topicFields(*topic(pk));
    reply["state"] = 1;
    reply["info"] = "获取成功";
    return reply;
}

core::Value Community::comments(const Params& p)
{
    auto number = pageOf(p);
    if (!number)
        return refused("页码不正确");
    // Looking the topic up first refuses the comments of a deleted topic; the comment query itself
    // only checks the comments' own flag.
    auto row = topic(p.text("pk_topic"));
    if (!row)
        return refused("话题不存在或已删除");
    core::Value list = core::Value::array();
    for (const auto& c : m_db.query("SELECT m.pk, m.comm_value, m.comm_time, u.user_name, u.user_pic, u.pk_user "
                                    "FROM topic_comments m JOIN users u ON u.id = m.user_id "
                                    "WHERE m.topic_id = ? AND m.deleted = 0 ORDER BY m.comm_time DESC, m.id DESC LIMIT ? OFFSET ?",
             { core::intAt(*row, "id"), kCommentPageSize, static_cast<long long>(*number - 1) * kCommentPageSize }))
        list.push_back({ { "pk_topic_comm", core::textAt(c, "pk") }, { "user_name", core::textAt(c, "user_name") },
            { "user_pic", core::textAt(c, "user_pic") }, { "comm_time", core::textAt(c, "comm_time") },
            { "comm_value", core::textAt(c, "comm_value") }, { "pk_user", core::textAt(c, "pk_user") } });
    core::Value reply = accepted("获取成功");
    reply["list"] = std::move(list);
    return reply;
}

core::Value Community::addComment(const Params& p)
{
    // Goes through the shared lookup, so a deleted topic takes no new comments.
    auto row = topic(p.text("pk_topic"));
    if (!row)
        return refused("话题不存在或已删除");
    std::string text = p.text("comm_value");
    if (text.empty())
        return refused("留言不能为空");
    if (core::utf16Length(text) > kCommentUnits)
        return refused("留言不能超过500个字");
    // The key is kept in a variable because the reply hands it back, and deleteComment needs it
    // later.
    std::string pk = newCommunityPk(m_clock, "comment");
    m_db.run("INSERT INTO topic_comments (pk, topic_id, user_id, comm_value, comm_time) VALUES (?, ?, ?, ?, ?)",
        { pk, core::intAt(*row, "id"), m_s->userId, text, m_clock.dateTimeText(m_clock.now()) });
    core::Value reply = accepted("留言成功");
    reply["pk_topic_comm"] = pk;
    return reply;
}

core::Value Community::deleteComment(const Params& p)
{
    // The join on topics makes a comment under a deleted topic count as gone, even though its own
    // row is not marked.
    auto row = m_db.queryOne("SELECT m.id, m.user_id FROM topic_comments m JOIN topics t ON t.id = m.topic_id "
                             "WHERE m.pk = ? AND m.deleted = 0 AND t.deleted = 0",
        { p.text("pk_topic_comm") });
    if (!row)
        return refused("留言不存在或已删除");
    // Only the writer may delete a comment; the author of the topic has no such right over other
    // people's comments.
    if (core::intAt(*row, "user_id") != m_s->userId)
        return refused("只能删除自己的留言");
    // The row stays in the table, and the queries for counts, lists and joined topics leave it out
    // by its flag.
    m_db.run("UPDATE topic_comments SET deleted = 1 WHERE id = ?", { core::intAt(*row, "id") });
    return accepted("删除成功");
}

// One function both likes and unlikes, so the same call made twice brings the topic back to where
// it was.
core::Value Community::like(const Params& p)
{
    std::string pk = p.text("pk_topic");
    auto row = topic(pk);
    if (!row)
        return refused("话题不存在或已删除");
    long long id = core::intAt(*row, "id");
    bool liked = false;
    m_db.transaction([&] {
        // The number of deleted rows tells the former state: 1 means the like existed and is now
        // withdrawn, 0 means there was none and one is added. The primary key on topic and user
        // allows at most one like each. The transaction holds both steps together.
        if (m_db.run("DELETE FROM topic_goods WHERE topic_id = ? AND user_id = ?", { id, m_s->userId }) == 0) {
            m_db.run("INSERT INTO topic_goods (topic_id, user_id) VALUES (?, ?)", { id, m_s->userId });
            liked = true;
        }
    });
    // Counted after the switch, so the reply shows the new total and not the one in the row read
    // earlier.
    auto count = m_db.queryOne("SELECT COUNT(*) AS n FROM topic_goods WHERE topic_id = ?", { id });
    core::Value reply = accepted(liked ? "点赞成功" : "已取消点赞");
    reply["good_num"] = std::to_string(count ? core::intAt(*count, "n") : 0);
    reply["good_check"] = liked ? 1 : 0;
    return reply;
}

core::Value Community::addTopic(const Params& p)
{
    // Requires if_defalt '1', so nobody can publish into a hidden column even with its key.
    auto column = m_db.queryOne("SELECT id FROM topic_types WHERE pk = ? AND if_defalt = '1'", { p.text("pk_topic_type") });
    if (!column)
        return refused("栏目不存在");
    std::string title = p.text("topic_name");
    std::string body = p.text("topic_value");
    if (title.empty())
        return refused("标题不能为空");
    if (core::utf16Length(title) > kTitleUnits)
        return refused("标题不能超过60个字");
    if (body.empty())
        return refused("内容不能为空");
    if (core::utf16Length(body) > kBodyUnits)
        return refused("内容不能超过800个字");
    auto pictures = splitComma(p.text("topic_pic"));
    if (pictures.size() > kMaxTopicPictures)
        return refused("最多上传9张图片");
    for (const auto& picture : pictures)
        if (picture.rfind("http://", 0) != 0 && picture.rfind("https://", 0) != 0 && !isStoredPicture(picture))
            return refused("图片地址不正确");
    // The checked entries are joined again with single commas, the form topicFields splits when
    // the topic is read.
    std::string joined;
    for (const auto& picture : pictures)
        joined += (joined.empty() ? "" : ",") + picture;
    std::string pk = newCommunityPk(m_clock, "topic");
    m_db.run("INSERT INTO topics (pk, type_id, user_id, topic_name, topic_value, topic_pic, send_time) VALUES (?, ?, ?, ?, ?, ?, ?)",
        { pk, core::intAt(*column, "id"), m_s->userId, title, body, joined, m_clock.dateTimeText(m_clock.now()) });
    core::Value reply = accepted("发布成功");
    reply["pk_topic"] = pk;
    return reply;
}

// Deletes several topics as one action: either all the given topics are marked or none is.
core::Value Community::deleteTopics(const Params& p)
{
    auto keys = splitComma(p.text("pk_topics"));
    if (keys.empty())
        return refused("请选择要删除的话题");
    std::optional<core::Value> refusal;
    // The first loop only checks and the second only writes, so leaving early on a bad key has
    // changed nothing. A key given twice passes both checks, since no topic is marked until the
    // second loop, and is then marked twice to the same effect. Comments and likes keep their
    // rows.
    m_db.transaction([&] {
        for (const auto& key : keys) {
            auto row = m_db.queryOne("SELECT id, user_id FROM topics WHERE pk = ? AND deleted = 0", { key });
            if (!row) {
                refusal = refused("话题不存在或已删除");
                return;
            }
            if (core::intAt(*row, "user_id") != m_s->userId) {
                refusal = refused("只能删除自己的话题");
                return;
            }
        }
        for (const auto& key : keys)
            m_db.run("UPDATE topics SET deleted = 1 WHERE pk = ?", { key });
    });
    return refusal ? *refusal : accepted("删除成功");
}

core::Value Community::report(const Params& p)
{
    auto row = topic(p.text("pk_topic"));
    if (!row)
        return refused("话题不存在或已删除");
    std::string type = p.text("report_type");
    // The length is tested first, so type[0] is read only from a text of one character. That
    // leaves "0" to "5"; "6", "12" and an empty text are refused.
    if (type.size() != 1 || type[0] < '0' || type[0] > '0' + kReportOther)
        return refused("举报类型不正确");
    std::string value = p.text("report_value");
    // Types 0 to 4 may come without an explanation.
    if (type[0] - '0' == kReportOther && value.empty())
        return refused("请填写举报原因");
    if (core::utf16Length(value) > kReportUnits)
        return refused("举报说明不能超过140个字");
    // The table has no unique key on topic and user, so reporting a topic again adds another row.
    m_db.run("INSERT INTO topic_reports (topic_id, user_id, report_type, report_value, created) VALUES (?, ?, ?, ?, ?)",
        { core::intAt(*row, "id"), m_s->userId, type, value, m_clock.dateTimeText(m_clock.now()) });
    return accepted("举报成功，我们会尽快处理");
}

// ---- seed --------------------------------------------------------------------------------------

struct SeedPicture {
    // The same name is the key in the pictures table and, after the mark, the entry in topic_pic.
    const char* name;
    int width;
    int height;
    // Colours are 0xRRGGBB; from is the top row and to is approached towards the bottom.
    uint32_t from;
    uint32_t to;
};

// Seeding picks from this array with an index modulo 4, so its length and those expressions must
// change together.
const SeedPicture kSeedPictures[] = {
    { "community-lake.png", 600, 400, 0x4a90d9, 0xbfe3ff },
    { "community-field.png", 400, 400, 0x2f9e44, 0xd3f9d8 },
    { "community-sunset.png", 400, 600, 0xf76707, 0xffe066 },
    { "community-library.png", 640, 360, 0x7048e8, 0xe5dbff },
};

// A vertical gradient with a band across it: enough to tell the pictures apart on screen.
std::string drawSeedPicture(const SeedPicture& pic)
{
    // Four bytes a pixel, row after row from the top. The cast makes the product size_t
    // arithmetic.
    std::vector<uint8_t> rgba(static_cast<size_t>(pic.width) * pic.height * 4);
    auto channel = [](uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xff); };
    for (int y = 0; y < pic.height; ++y) {
        double t = double(y) / pic.height;
        // For a height of 400 the band covers rows 241 to 279, as both comparisons are strict.
        bool band = y > pic.height * 0.6 && y < pic.height * 0.7;
        for (int x = 0; x < pic.width; ++x) {
            uint8_t* px = &rgba[(static_cast<size_t>(y) * pic.width + x) * 4];
            for (int k = 0; k < 3; ++k) {
                // k 0, 1 and 2 give shifts of 16, 8 and 0: red, green, blue, the byte order of the
                // pixel.
                int shift = 16 - 8 * k;
                // Halfway down the lake picture t is 0.5, so red lies between 0x4a (74) and 0xbf
                // (191): 132.5, cut to 132.
                int v = int(channel(pic.from, shift) * (1 - t) + channel(pic.to, shift) * t);
                // Inside the band a channel keeps a third of its distance to white: 120 becomes
                // 255 - 135 / 3 = 210. The result stays between 0 and 255, so the narrowing loses
                // nothing.
                px[k] = static_cast<uint8_t>(band ? 255 - (255 - v) / 3 : v);
            }
            px[3] = 255;
        }
    }
    return gfx::Image::fromPixels(pic.width, pic.height, rgba)->pngData();
}

struct SeedColumn {
    const char* name;
    // Written to if_defalt as it stands: "1" for a shown column, "0" for a hidden one.
    const char* shown;
    const char* titles[4];
};

// The order matters: seedCommunity spreads topics over indexes 0 to 3 and puts the last four at
// index 4, the hidden column.
const SeedColumn kSeedColumns[] = {
    { "校园生活", "1", { "食堂新开了麻辣烫窗口", "宿舍楼下的猫咪又来了", "图书馆空调修好了吗", "周末一起去爬山吧" } },
    { "学习交流", "1", { "高数期中复习资料分享", "数据结构作业求讨论", "英语四级备考经验", "程序设计大赛组队" } },
    { "社团活动", "1", { "吉他社招新啦", "篮球赛决赛周五开打", "摄影社外拍活动报名", "志愿者服务队集合" } },
    { "失物招领", "1", { "捡到一张校园卡", "丢失黑色雨伞一把", "操场捡到蓝色水杯", "寻找丢失的耳机" } },
    { "二手市场", "0", { "出一辆自行车", "转让考研书籍", "收二手台灯", "出闲置键盘" } },
};

// Chosen by i % 4, as the shown columns are, so all seeded topics of one shown column have the
// same body.
const char* const kSeedBodies[] = {
    "大家怎么看？欢迎在下面留言讨论。",
    "今天路过的时候看到的，分享给大家，希望对你们有帮助。",
    "有没有同学知道具体情况？麻烦告诉一下，谢谢！",
    "时间地点已经定好了，感兴趣的同学可以一起来，人多更热闹。\n记得带上学生证。",
};

const char* const kSeedComments[] = { "支持！", "我也想去", "谢谢分享", "楼主说得对", "什么时候开始？", "+1",
    "这个好，已收藏", "同问" };

// Apart from times, the rows follow from the loop index and the list of students, with no
// randomness, so equal users give equal topics and keys. prepareCommunity runs it inside a
// transaction and only once.
void seedCommunity(Database& db, SchoolClock& clock)
{
    std::vector<long long> students;
    for (const auto& row : db.query("SELECT id FROM users WHERE user_role = 2 ORDER BY id"))
        students.push_back(core::intAt(row, "id"));
    if (students.empty())
        return;
    // The pictures themselves are drawn when first asked for (seedPicture): drawing and encoding them
    // here would double the time a fresh sandbox takes to start.
    for (const auto& pic : kSeedPictures) {
        // The first student stands as owner of the pictures. A name already in the table is passed
        // over, where a plain INSERT could fail on it.
        db.run("INSERT OR IGNORE INTO pictures (name, user_id, content_type, created) VALUES (?, ?, 'image/png', ?)",
            { pic.name, students[0], clock.dateTimeText(clock.now()) });
    }
    std::vector<long long> columnIds;
    int sort = 0;
    for (const auto& column : kSeedColumns) {
        // The key comes from the name alone, so a column has the same key in every new database.
        db.run("INSERT INTO topic_types (pk, type_name, if_defalt, sort) VALUES (?, ?, ?, ?)",
            { core::md5Hex(std::string("kestro-sandbox|community|column|") + column.name), column.name, column.shown, sort++ });
        // Kept in the order of kSeedColumns, so that one index serves both arrays.
        columnIds.push_back(db.lastInsertId());
    }
    // 68 topics in the shown columns (seventeen each: two pages and a bit) and four in the hidden one,
    // one every 97 minutes back from now, authors in turn, every third with pictures.
    core::Date now = clock.now();
    for (int i = 0; i < 72; ++i) {
        size_t column = i < 68 ? static_cast<size_t>(i % 4) : 4;
        const auto& c = kSeedColumns[column];
        long long author = students[static_cast<size_t>(i) % students.size()];
        int round = i / 4;
        // Each column runs through its four titles and then repeats them with a number. Topic 20
        // is in round 5, so it takes the second title of column 0 with （2）; the first four rounds
        // have no number.
        std::string title = std::string(c.titles[round % 4]) + (round >= 4 ? "（" + std::to_string(round / 4 + 1) + "）" : "");
        std::string pictures;
        if (i % 3 == 0) {
            // Topic 9 is divisible by 3 and by 9, so it gets pictures 1 and 2, the field and the
            // sunset. Topic 3 gets only picture 3.
            pictures = std::string(1, kSeedPictureMark) + kSeedPictures[i % 4].name;
            if (i % 9 == 0)
                pictures += std::string(",") + kSeedPictureMark + kSeedPictures[(i + 1) % 4].name;
        }
        // Topic 0 is 97 minutes old and topic 71 is 6984 minutes old, nearly five days, so a lower
        // index means a newer topic.
        std::string sent = clock.dateTimeText(now.addingSeconds(-97.0 * 60 * (i + 1)));
        std::string pk = core::md5Hex("kestro-sandbox|community|topic|" + std::to_string(i));
        db.run("INSERT INTO topics (pk, type_id, user_id, topic_name, topic_value, topic_pic, send_time, show_num) "
               "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
            { pk, columnIds[column], author, title, kSeedBodies[i % 4], pictures, sent, 10 + (i * 7) % 90 });
        long long topicId = db.lastInsertId();
        // Topics get 0 to 4 comments by i % 5, written by the students after the author in the
        // list. The times run 10 to 40 minutes after the topic; as even the newest topic is 97
        // minutes old, no comment lies in the future.
        for (int k = 0; k < i % 5; ++k) {
            long long who = students[static_cast<size_t>(i + k + 1) % students.size()];
            db.run("INSERT INTO topic_comments (pk, topic_id, user_id, comm_value, comm_time) VALUES (?, ?, ?, ?, ?)",
                { core::md5Hex("kestro-sandbox|community|comment|" + std::to_string(i) + "|" + std::to_string(k)), topicId, who,
                    kSeedComments[(i + k) % 8], clock.dateTimeText(now.addingSeconds(-97.0 * 60 * (i + 1) + 600.0 * (k + 1))) });
        }
        // Gives 0, 3, 2 and 1 likes in turn. With few students the index wraps onto the same
        // person, and OR IGNORE drops the repeat: with two students, three tries leave one like.
        for (int k = 0; k < (i * 3) % 4; ++k)
            db.run("INSERT OR IGNORE INTO topic_goods (topic_id, user_id) VALUES (?, ?)",
                { topicId, students[static_cast<size_t>(i + 2 * k + 2) % students.size()] });
    }
}

} // namespace

// Can be run at each start, since the tables are created only where absent. The settings and users
// tables must exist already, because both are read here.
void prepareCommunity(Database& db, SchoolClock& clock)
{
    db.exec(R"SQL(
CREATE TABLE IF NOT EXISTS topic_types (id INTEGER PRIMARY KEY, pk TEXT UNIQUE NOT NULL, type_name TEXT NOT NULL,
  if_defalt TEXT NOT NULL, sort INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS topics (id INTEGER PRIMARY KEY, pk TEXT UNIQUE NOT NULL,
  type_id INTEGER NOT NULL REFERENCES topic_types(id), user_id INTEGER NOT NULL REFERENCES users(id),
  topic_name TEXT NOT NULL, topic_value TEXT NOT NULL, topic_pic TEXT NOT NULL DEFAULT '', send_time TEXT NOT NULL,
  show_num INTEGER NOT NULL DEFAULT 0, deleted INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS topics_type ON topics(type_id, send_time);
CREATE INDEX IF NOT EXISTS topics_user ON topics(user_id);
CREATE TABLE IF NOT EXISTS topic_comments (id INTEGER PRIMARY KEY, pk TEXT UNIQUE NOT NULL,
  topic_id INTEGER NOT NULL REFERENCES topics(id), user_id INTEGER NOT NULL REFERENCES users(id),
  comm_value TEXT NOT NULL, comm_time TEXT NOT NULL, deleted INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS topic_comments_topic ON topic_comments(topic_id);
CREATE TABLE IF NOT EXISTS topic_goods (topic_id INTEGER NOT NULL, user_id INTEGER NOT NULL, PRIMARY KEY (topic_id, user_id));
CREATE TABLE IF NOT EXISTS topic_reports (id INTEGER PRIMARY KEY, topic_id INTEGER NOT NULL REFERENCES topics(id),
  user_id INTEGER NOT NULL REFERENCES users(id), report_type TEXT NOT NULL, report_value TEXT NOT NULL, created TEXT NOT NULL);
)SQL");
    // A mark in settings, and not the presence of topics, records that seeding was done. While
    // there are no users nothing is seeded or marked, so a later run can still do it.
    bool seeded = db.queryOne("SELECT 1 AS one FROM settings WHERE key = 'community_seeded'").has_value();
    bool hasUsers = db.queryOne("SELECT 1 AS one FROM users LIMIT 1").has_value();
    if (!seeded && hasUsers)
        db.transaction([&] {
            seedCommunity(db, clock);
            // Written in the same transaction as the rows, so the mark is not stored without them.
            db.run("INSERT INTO settings (key, value) VALUES ('community_seeded', '1')");
        });
}

// This list and the table in callCommunity are kept by hand; a new function has to be added to
// both.
std::vector<std::string> communityFunctions()
{
    return { "Activity_Find_UserTopicType", "Activity_Find_TopicList", "Activity_My_Topic", "Activity_My_Join_Topic",
        "Activity_Find_TopicItem", "Activity_Find_TopicCommList", "Activity_Add_TopicComm", "Activity_Del_TopicComm",
        "Activity_Change_TopicGood", "Activity_Add_Topic", "Activity_Del_Topic", "Activity_Report_Topic" };
}

std::optional<core::Value> callCommunity(Database& db, SchoolClock& clock, const std::string& pictureBaseUrl,
    std::string_view name, const Params& param, const Session* session)
{
    using Method = core::Value (Community::*)(const Params&);
    static const std::pair<std::string_view, Method> table[] = {
        { "Activity_Find_UserTopicType", &Community::columns },
        { "Activity_Find_TopicList", &Community::topicList },
        { "Activity_My_Topic", &Community::myTopics },
        { "Activity_My_Join_Topic", &Community::joinedTopics },
        { "Activity_Find_TopicItem", &Community::topicItem },
        { "Activity_Find_TopicCommList", &Community::comments },
        { "Activity_Add_TopicComm", &Community::addComment },
        { "Activity_Del_TopicComm", &Community::deleteComment },
        { "Activity_Change_TopicGood", &Community::like },
        { "Activity_Add_Topic", &Community::addTopic },
        { "Activity_Del_Topic", &Community::deleteTopics },
        { "Activity_Report_Topic", &Community::report },
    };
    // The name is settled before the session: an unknown name gives nothing even without a login,
    // and a known one without a session gives a refusal.
    for (const auto& [function, method] : table) {
        if (function != name)
            continue;
        if (!session)
            return refused("请先登录");
        Community community(db, clock, pictureBaseUrl, session);
        return (community.*method)(param);
    }
    return std::nullopt;
}

// Takes the plain file name, without the mark used in topic_pic. The picture is not kept, so each
// match costs a full drawing and PNG encoding.
std::optional<std::string> seedPicture(std::string_view name)
{
    for (const auto& pic : kSeedPictures)
        if (name == pic.name)
            return drawSeedPicture(pic);
    return std::nullopt;
}

} // namespace sandbox
