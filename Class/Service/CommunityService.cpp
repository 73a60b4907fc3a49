#include "Class/Service/CommunityService.h"

#include "Class/Service/CommunityModels.h"
#include "Class/Service/LoginUserInfo.h"

#include <memory>
#include <set>

namespace kestro {

namespace {

using Held = LostAnswerCheck::Held;
using Finding = LostAnswerCheck::Finding;

// Pages read at most by one look: a list this long is read no further, and what is not found in it is
// not known.
constexpr int kMostPages = 50;

// One page of a list, newest first: the platform's reply to the read of that page.
using PageReader = std::function<void(int page, std::function<void(const Reply&)>)>;

// The records of a page the platform answered (read as a model reads it: no list is an empty one),
// or nothing when it did not answer with one.
std::optional<core::Value> listOf(const Reply& reply)
{
    if (!reply.ok())
        return std::nullopt;
    const auto* list = core::member(reply.json(), "list");
    return list && list->is_array() ? *list : core::Value::array();
}

// What a look needs to know before the request: the keys of the first page ("seen"). A page that
// cannot be read is told instead of the change, which could not be told apart afterwards.
void readFirstPage(const PageReader& read, const char* key, std::function<void(LostAnswerCheck::Before)> done)
{
    read(1, [key, done = std::move(done)](const Reply& reply) {
        LostAnswerCheck::Before before;
        if (auto page = listOf(reply)) {
            core::Value keys = core::Value::array();
            for (const auto& r : *page)
                keys.push_back(core::textAt(r, key));
            before.held = core::Value { { "seen", std::move(keys) } };
        } else {
            before.instead = reply;
        }
        done(std::move(before));
    });
}

// Walks the list from its first page until a record seen before (or the list's end), looking for one
// that `matches` and was not seen. Without what was seen before, a match may be an older one: not known.
class Walk : public std::enable_shared_from_this<Walk> {
public:
    Walk(PageReader read, const char* key, const core::Value& before, std::function<bool(const core::Value&)> matches,
        std::function<void(Finding)> found)
        : m_read(std::move(read)), m_key(key), m_knowsBefore(!before.is_null()), m_matches(std::move(matches)), m_found(std::move(found))
    {
        if (const auto* seen = core::member(before, "seen"); seen && seen->is_array())
            for (const auto& k : *seen)
                m_seen.insert(k.is_string() ? k.get<std::string>() : k.dump());
    }

    void next()
    {
        if (m_page >= kMostPages) {
            m_found(Held::NotKnown);
            return;
        }
        ++m_page;
        m_read(m_page, [self = shared_from_this()](const Reply& reply) {
            self->take(listOf(reply));
        });
    }

private:
    void take(const std::optional<core::Value>& page)
    {
        if (!page || !page->is_array()) {
            m_found(Held::NotKnown);
            return;
        }
        // Newest first: what follows the last record seen before on a page is older than every record
        // seen (one that moved up as a newer one went meanwhile), never this request's.
        size_t end = page->size();
        for (size_t i = page->size(); i-- > 0;) {
            if (m_seen.contains(core::textAt((*page)[i], m_key))) {
                end = i;
                break;
            }
        }
        bool metSeen = end < page->size();
        for (size_t i = 0; i < end; ++i) {
            const auto& record = (*page)[i];
            if (m_seen.contains(core::textAt(record, m_key)) || !m_matches(record))
                continue;
            if (!m_knowsBefore) {
                m_lookAlike = true;
                continue;
            }
            m_found(Finding(Held::Yes, record));
            return;
        }
        if (metSeen || page->empty()) {
            m_found(m_lookAlike ? Held::NotKnown : Held::No);
            return;
        }
        next();
    }

    PageReader m_read;
    const char* m_key;
    bool m_knowsBefore;
    std::set<std::string> m_seen;
    std::function<bool(const core::Value&)> m_matches;
    std::function<void(Finding)> m_found;
    int m_page = 0;
    bool m_lookAlike = false;
};

PageReader myTopics()
{
    return [](int page, std::function<void(const Reply&)> got) { CPHttpManager::sendUserActivityMyTopicInfo(std::to_string(page), std::move(got)); };
}

PageReader commentsOf(const std::string& pkTopic)
{
    return [pkTopic](int page, std::function<void(const Reply&)> got) {
        CPHttpManager::sendUserActivityFindTopicCommListInfo(pkTopic, std::to_string(page), std::move(got));
    };
}

PageReader joinedTopics()
{
    return [](int page, std::function<void(const Reply&)> got) { CPHttpManager::sendUserActivityMyJoinTopicInfo(std::to_string(page), std::move(got)); };
}

// Looks for one topic through the pages of the lists, one list after the other: the topic as the
// first list that holds it shows it, none when no list does, or nothing when a page could not be read.
class FindTopic : public std::enable_shared_from_this<FindTopic> {
public:
    using Found = std::function<void(std::optional<core::Value> topic, bool read, const Reply&)>;
    FindTopic(std::string pkTopic, std::vector<PageReader> lists, Found found)
        : m_pk(std::move(pkTopic)), m_lists(std::move(lists)), m_found(std::move(found))
    {
    }

    void next()
    {
        if (m_list >= m_lists.size()) {
            m_found(std::nullopt, true, Reply(core::Value { { "state", 1 } }));
            return;
        }
        if (++m_page > kMostPages) {
            m_found(std::nullopt, false, Reply());
            return;
        }
        m_lists[m_list](m_page, [self = shared_from_this()](const Reply& reply) {
            auto page = listOf(reply);
            if (!page) {
                self->m_found(std::nullopt, false, reply);
                return;
            }
            for (const auto& t : *page) {
                if (core::textAt(t, "pk_topic") == self->m_pk) {
                    self->m_found(t, true, reply);
                    return;
                }
            }
            if (page->empty()) {
                ++self->m_list;
                self->m_page = 0;
            }
            self->next();
        });
    }

private:
    std::string m_pk;
    std::vector<PageReader> m_lists;
    Found m_found;
    size_t m_list = 0;
    int m_page = 0;
};

// The student's mark on the topic as the platform holds it now (1 liked), with the topic's count when
// a list shows it; nothing, with the read's reply, when it could not be read. It reads the lists that
// show the student's marks (the topics of others the student liked or commented on, then the
// student's own), not the topic itself, whose read counts a view the student did not make.
void readLike(const std::string& pkTopic, std::function<void(std::optional<TopicInfo>, const Reply&)> got)
{
    std::make_shared<FindTopic>(pkTopic, std::vector<PageReader> { joinedTopics(), myTopics() },
        [got = std::move(got)](std::optional<core::Value> row, bool read, const Reply& reply) {
            if (!read) {
                got(std::nullopt, reply);
                return;
            }
            // A topic of another that the student neither liked nor commented on is on no list.
            TopicInfo topic = row ? ModelMapper::fill<TopicInfo>(*row) : TopicInfo {};
            topic.good_check = row && topic.good_check != 0 ? 1 : 0;
            got(std::move(topic), reply);
        })
        ->next();
}

// The newest headline's key and text, "" for none; nothing when the platform could not be read.
void readHeadline(std::function<void(std::optional<HeadMessageInfo>, const Reply&)> got)
{
    CPHttpManager::getUserHeadMessageInfo([got = std::move(got)](const Reply& r) {
        if (r.ok()) {
            got(ModelMapper::fill<HeadMessageInfo>(core::member(r.json(), "head_message") ? r.json()["head_message"] : core::Value()), r);
            return;
        }
        // The platform's refusal when no headline was sent yet: there is none.
        got(r.refused() && r.info() == CommunityService::kNoHeadline ? std::optional<HeadMessageInfo>(HeadMessageInfo {}) : std::nullopt, r);
    });
}

} // namespace

void CommunityService::takeLike(TopicInfo& topic, const Reply& reply)
{
    const auto& json = reply.json();
    topic.good_num = core::textAt(json, "good_num", topic.good_num);
    topic.good_check = json.contains("good_check") ? int(core::intAt(json, "good_check")) : (topic.good_check != 0 ? 0 : 1);
}

LostAnswerCheck::Look CommunityService::headlineLook()
{
    // Argument: the text.
    LostAnswerCheck::Look look;
    look.before = [](const LostAnswerCheck::Request&, std::function<void(LostAnswerCheck::Before)> done) {
        readHeadline([done = std::move(done)](std::optional<HeadMessageInfo> newest, const Reply& reply) {
            LostAnswerCheck::Before before;
            if (newest)
                before.held = core::Value { { "head_code", newest->head_code } };
            else
                before.instead = reply;
            done(std::move(before));
        });
    };
    look.after = [](const LostAnswerCheck::Request& r, const core::Value& before, std::function<void(Finding)> found) {
        std::string was = core::textAt(before, "head_code"), text = r.arg(0), me = LoginUserInfo::text("user_name");
        readHeadline([was, text, me, found = std::move(found)](std::optional<HeadMessageInfo> newest, const Reply&) {
            if (!newest)
                found(Held::NotKnown);
            else if (newest->head_code == was)
                found(Held::No);
            else if (newest->head_content == text && newest->head_user == me)
                found(Held::Yes);
            else
                // Another's headline came since: only the newest is shown, so this one, made or not,
                // cannot be seen behind it.
                found(Held::CannotTell);
        });
    };
    return look;
}

LostAnswerCheck::Look CommunityService::topicLook()
{
    // Arguments: column, title, text, pictures.
    LostAnswerCheck::Look look;
    look.identity = [](const LostAnswerCheck::Request& r) { return std::vector<std::string> { r.arg(0), r.arg(1), r.arg(2) }; };
    look.before = [](const LostAnswerCheck::Request&, std::function<void(LostAnswerCheck::Before)> done) {
        readFirstPage(myTopics(), "pk_topic", std::move(done));
    };
    look.after = [](const LostAnswerCheck::Request& r, const core::Value& before, std::function<void(Finding)> found) {
        std::string title = r.arg(1), text = r.arg(2);
        auto matches = [title, text](const core::Value& t) { return core::textAt(t, "topic_name") == title && core::textAt(t, "topic_value") == text; };
        std::make_shared<Walk>(myTopics(), "pk_topic", before, matches, [found = std::move(found)](Finding f) {
            if (f.held == Held::Yes)
                f.reply = core::Value { { "state", 1 }, { "info", "发布成功" }, { "pk_topic", core::textAt(f.reply, "pk_topic") } };
            found(std::move(f));
        })->next();
    };
    return look;
}

LostAnswerCheck::Look CommunityService::commentLook()
{
    // Arguments: topic, text.
    LostAnswerCheck::Look look;
    look.before = [](const LostAnswerCheck::Request& r, std::function<void(LostAnswerCheck::Before)> done) {
        readFirstPage(commentsOf(r.arg(0)), "pk_topic_comm", std::move(done));
    };
    look.after = [](const LostAnswerCheck::Request& r, const core::Value& before, std::function<void(Finding)> found) {
        std::string me = LoginUserInfo::text("pk_user"), text = r.arg(1);
        auto matches = [me, text](const core::Value& c) { return core::textAt(c, "pk_user") == me && core::textAt(c, "comm_value") == text; };
        std::make_shared<Walk>(commentsOf(r.arg(0)), "pk_topic_comm", before, matches, [found = std::move(found)](Finding f) {
            if (f.held == Held::Yes)
                f.reply = core::Value { { "state", 1 }, { "info", kCommentTaken }, { "pk_topic_comm", core::textAt(f.reply, "pk_topic_comm") } };
            found(std::move(f));
        })->next();
    };
    return look;
}

LostAnswerCheck::Look CommunityService::likeLook()
{
    // Argument: topic. The mark the person saw tells a tap from the next: an attempt that ended not
    // known is the same request only while the person still sees the same mark.
    LostAnswerCheck::Look look;
    look.identity = [](const LostAnswerCheck::Request& r) {
        return std::vector<std::string> { r.arg(0), r.shown.is_null() ? "" : std::to_string(core::intAt(r.shown, "good_check")) };
    };
    look.before = [](const LostAnswerCheck::Request& r, std::function<void(LostAnswerCheck::Before)> done) {
        if (!r.shown.is_null()) {
            done({ core::Value { { "good_check", core::intAt(r.shown, "good_check") != 0 ? 1 : 0 } } });
            return;
        }
        readLike(r.arg(0), [done = std::move(done)](std::optional<TopicInfo> topic, const Reply& reply) {
            LostAnswerCheck::Before before;
            if (topic)
                before.held = core::Value { { "good_check", topic->good_check } };
            else
                before.instead = reply;
            done(std::move(before));
        });
    };
    look.after = [](const LostAnswerCheck::Request& r, const core::Value& before, std::function<void(Finding)> found) {
        if (before.is_null()) {
            found(Held::NotKnown);
            return;
        }
        int was = int(core::intAt(before, "good_check"));
        readLike(r.arg(0), [was, found = std::move(found)](std::optional<TopicInfo> topic, const Reply&) {
            if (!topic) {
                found(Held::NotKnown);
                return;
            }
            int mark = int(topic->good_check);
            if (mark == was) {
                found(Held::No);
                return;
            }
            core::Value reply { { "state", 1 }, { "info", mark ? kLikeTaken : kUnlikeTaken }, { "good_check", mark } };
            // The count where a list showed the topic (one the student no longer marks is on none).
            if (!topic->good_num.empty())
                reply["good_num"] = topic->good_num;
            found({ Held::Yes, std::move(reply) });
        });
    };
    return look;
}

} // namespace kestro
