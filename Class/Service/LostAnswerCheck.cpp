#include "Class/Service/LostAnswerCheck.h"

#include "Class/Service/LoginUserInfo.h"
#include "Class/Service/UserDefaultsKeys.h"

#include "Platform/Core/Encoding.h"
#include "Platform/Core/Files.h"
#include "Platform/Core/Log.h"
#include "Platform/Core/UserDefaults.h"

#include <algorithm>
#include <memory>

namespace kestro {

namespace {

using protocol::LostAnswer;

// How many requests not known are remembered per account; the oldest goes first.
constexpr size_t kRemembered = 32;

Reply takenReply(const std::string& text)
{
    return Reply(core::Value { { "state", 1 }, { "info", text } });
}

// Whose request it is: the account signed in now ("" when nobody is), also for a function that
// carries no session (a trial application made while signed in is the account's).
std::string accountOf(const LostAnswerCheck::Request&)
{
    return LoginUserInfo::text("pk_user");
}

// The accounts a request may be remembered under: the one signed in, and for a function that carries
// no session also nobody (made while signed out).
std::vector<std::string> accountsOf(const LostAnswerCheck::Request& request)
{
    std::vector<std::string> accounts { accountOf(request) };
    if (request.row && !request.row->userKey && !accounts.front().empty())
        accounts.push_back("");
    return accounts;
}

// The request told apart from any other: its function and arguments, hashed, so that what is kept
// holds no text the person typed.
std::string identityOf(const LostAnswerCheck::Request& request)
{
    const auto* look = request.row && request.row->settle.lostAnswer == LostAnswer::Look ? LostAnswerCheck::lookOf(request.comm()) : nullptr;
    core::Value parts = core::Value::array({ std::string(request.comm()) });
    for (const auto& a : look && look->identity ? look->identity(request) : request.args)
        parts.push_back(a);
    return core::sha256Hex(parts.dump());
}

// A request carrying a password is remembered for the run alone: not even its hash is written down.
bool keptAcrossStarts(const LostAnswerCheck::Request& request)
{
    if (!request.row)
        return false;
    for (const auto& key : request.row->keys)
        if (key.kind == protocol::ParamKind::Password)
            return false;
    const auto* look = request.row->settle.lostAnswer == LostAnswer::Look ? LostAnswerCheck::lookOf(request.comm()) : nullptr;
    return !look || look->keptAcrossStarts;
}

double now()
{
    return core::Clock::current().now().seconds;
}

// What is remembered of a request: what the platform held before it went out (null when nothing
// was kept), when it went out, and whether nothing can tell its fate any more.
struct Entry {
    core::Value before;
    std::optional<double> sent;
    bool final = false;
};

// What is remembered, in the user defaults or for the run alone: {"<account>": [{"comm", "request",
// "before", "sent", "final"}, ...]}, oldest first. The run's own memory starts afresh with each
// launch.
core::Value& runMemory()
{
    static core::Value memory = core::Value::object();
    static uint64_t generation = 0;
    if (generation != core::AppHome::generation()) {
        generation = core::AppHome::generation();
        memory = core::Value::object();
    }
    return memory;
}

core::Value storedMemory()
{
    auto all = core::UserDefaults::standard().objectForKey(kUnsettledChangesKey);
    return all && all->is_object() ? *all : core::Value::object();
}

void storeMemory(const core::Value& all)
{
    auto& defaults = core::UserDefaults::standard();
    if (all.empty())
        defaults.removeObjectForKey(kUnsettledChangesKey);
    else
        defaults.setObject(all, kUnsettledChangesKey);
    // A start after a kill must still know: the next tap looks before it sends.
    if (!defaults.synchronize())
        core::log::warning("net", "what is not known of a change is kept for this run only: the user defaults cannot be written");
}

std::optional<Entry> recallIn(const core::Value& all, const std::string& account, std::string_view comm, const std::string& id)
{
    const auto* list = core::member(all, account);
    if (!list || !list->is_array())
        return std::nullopt;
    for (const auto& entry : *list) {
        if (core::textAt(entry, "comm") != comm || core::textAt(entry, "request") != id)
            continue;
        Entry found;
        if (const auto* before = core::member(entry, "before"))
            found.before = *before;
        if (const auto* sent = core::member(entry, "sent"); sent && sent->is_number())
            found.sent = sent->get<double>();
        found.final = core::boolAt(entry, "final");
        return found;
    }
    return std::nullopt;
}

// The entry of a request, if remembered for the account signed in (or, for a request that carries
// no session, remembered while nobody was).
std::optional<Entry> recall(const LostAnswerCheck::Request& request)
{
    std::string id = identityOf(request);
    auto accounts = accountsOf(request);
    auto stored = storedMemory();
    for (const auto& account : accounts) {
        if (auto entry = recallIn(runMemory(), account, request.comm(), id))
            return entry;
        if (auto entry = recallIn(stored, account, request.comm(), id))
            return entry;
    }
    return std::nullopt;
}

void eraseFrom(core::Value& all, const std::string& account, const std::string& comm, const std::string& id)
{
    auto* list = all.is_object() && all.contains(account) ? &all[account] : nullptr;
    if (!list || !list->is_array())
        return;
    core::Value kept = core::Value::array();
    for (const auto& entry : *list)
        if (!(core::textAt(entry, "comm") == comm && core::textAt(entry, "request") == id))
            kept.push_back(entry);
    if (kept.empty())
        all.erase(account);
    else
        *list = std::move(kept);
}

void forget(const LostAnswerCheck::Request& request)
{
    std::string id = identityOf(request);
    std::string comm(request.comm());
    auto accounts = accountsOf(request);
    auto stored = storedMemory();
    auto before = stored;
    for (const auto& account : accounts) {
        eraseFrom(runMemory(), account, comm, id);
        eraseFrom(stored, account, comm, id);
    }
    if (stored != before)
        storeMemory(stored);
}

void remember(const LostAnswerCheck::Request& request, const Entry& what)
{
    std::string account = accountOf(request);
    std::string id = identityOf(request);
    std::string comm(request.comm());
    bool written = keptAcrossStarts(request);
    core::Value stored = written ? storedMemory() : core::Value();
    core::Value& all = written ? stored : runMemory();
    eraseFrom(all, account, comm, id);
    auto& list = all[account];
    if (!list.is_array())
        list = core::Value::array();
    core::Value entry { { "comm", comm }, { "request", id } };
    if (!what.before.is_null())
        entry["before"] = what.before;
    if (what.sent)
        entry["sent"] = *what.sent;
    if (what.final)
        entry["final"] = true;
    list.push_back(std::move(entry));
    while (list.size() > kRemembered)
        list.erase(list.begin());
    if (written)
        storeMemory(stored);
}

bool isRepeatRefusal(const protocol::ServerFunction& row, const Reply& reply)
{
    if (!reply.refused())
        return false;
    const auto& texts = row.settle.repeatRefusals;
    return std::find(texts.begin(), texts.end(), reply.info()) != texts.end();
}

// One request under the Look rule. It is noted before it goes out (with what the platform held and
// when it went out), so that a start after a kill while it was out looks before sending it again, and
// the note goes once it is settled.
class Looking : public std::enable_shared_from_this<Looking> {
public:
    Looking(LostAnswerCheck::Request request, const LostAnswerCheck::Look& look, std::function<void(LostAnswerCheck::Completion)> sendOnce,
        LostAnswerCheck::Completion done)
        : m_request(std::move(request))
        , m_look(look)
        , m_sendOnce(std::move(sendOnce))
        , m_done(std::move(done))
    {
    }

    void start()
    {
        if (auto entry = recall(m_request)) {
            m_before = entry->before;
            // A note without the moment (an earlier version's), or one the clock has since been set
            // back before, counts from now: the wait is never shortened by it.
            m_sent = entry->sent && *entry->sent <= now() ? *entry->sent : now();
            if (entry->final) {
                // Nothing can tell whether it was made, and sent again it would make a second.
                finish(Reply::notKnownIfTaken(LostAnswerCheck::cannotTellText(*m_request.row)));
                return;
            }
            // An earlier attempt was not settled: what the platform holds now decides, and it is sent
            // again only once it can no longer land and is not there.
            lookAfter([self = shared_from_this()] {
                if (!self->mayStillLand()) {
                    self->abandon();
                    self->readBeforeThenSend();
                } else {
                    self->stillOnItsWay();
                }
            });
            return;
        }
        readBeforeThenSend();
    }

private:
    // Whether a look that finds nothing may be followed by the request landing (and a retry would
    // then make a second).
    bool mayStillLand() const
    {
        return !m_request.row->settle.repeatHarmless && LostAnswerCheck::mayStillLandUntil(core::Date { m_sent });
    }

    void readBeforeThenSend()
    {
        if (!m_look.before) {
            send();
            return;
        }
        m_look.before(m_request, [self = shared_from_this()](LostAnswerCheck::Before before) {
            self->m_before = std::move(before.held);
            if (before.instead) {
                self->settle(*before.instead);
                return;
            }
            self->send();
        });
    }

    void send()
    {
        m_sent = now();
        remember(m_request, { m_before, m_sent });
        m_sendOnce([self = shared_from_this()](const Reply& reply) {
            if (!LostAnswerCheck::mayHaveReached(reply)) {
                self->settle(reply);
                return;
            }
            core::log::warning("net", "the answer to " + std::string(self->m_request.comm())
                    + " may have been lost after the platform took it: looking at what it holds");
            self->lookAfter([self, reply] {
                if (self->mayStillLand())
                    self->stillOnItsWay();
                else
                    self->settle(reply);
            });
        });
    }

    // After a lost answer (or before sending again what was not settled): `whenNotHeld` runs when the
    // platform does not hold the request now.
    void lookAfter(std::function<void()> whenNotHeld)
    {
        m_look.after(m_request, m_before, [self = shared_from_this(), whenNotHeld = std::move(whenNotHeld)](const LostAnswerCheck::Finding& found) {
            switch (found.held) {
            case LostAnswerCheck::Held::Yes:
                self->settle(found.reply.is_null() ? takenReply(LostAnswerCheck::takenText(self->m_request)) : Reply(found.reply));
                break;
            case LostAnswerCheck::Held::No:
                whenNotHeld();
                break;
            case LostAnswerCheck::Held::NotKnown:
                remember(self->m_request, { self->m_before, self->m_sent });
                self->finish(Reply::notKnownIfTaken(LostAnswerCheck::notKnownText(*self->m_request.row)));
                break;
            case LostAnswerCheck::Held::CannotTell:
                if (self->mayStillLand()) {
                    // It may still land and show.
                    self->stillOnItsWay();
                    break;
                }
                remember(self->m_request, { self->m_before, self->m_sent, true });
                self->finish(Reply::notKnownIfTaken(LostAnswerCheck::cannotTellText(*self->m_request.row)));
                break;
            }
        });
    }

    // The request may still reach the platform: neither failed nor sent again, and the student is told
    // when it will be known.
    void stillOnItsWay()
    {
        remember(m_request, { m_before, m_sent });
        auto knownAt = core::Date { m_sent }.addingSeconds(LostAnswerCheck::kMayStillLand);
        finish(Reply::notKnownIfTaken(LostAnswerCheck::onItsWayText(*m_request.row, knownAt)));
    }

    // An earlier attempt that can no longer land and was not made: what it held for its look (a
    // session it opened) goes before the request is sent anew.
    void abandon()
    {
        forget(m_request);
        if (m_look.settled)
            m_look.settled(m_request, m_before, Reply());
        m_before = nullptr;
    }

    void settle(const Reply& reply)
    {
        forget(m_request);
        if (m_look.settled)
            m_look.settled(m_request, m_before, reply);
        finish(reply);
    }

    void finish(const Reply& reply)
    {
        if (auto done = std::exchange(m_done, nullptr))
            done(reply);
    }

    LostAnswerCheck::Request m_request;
    const LostAnswerCheck::Look& m_look;
    std::function<void(LostAnswerCheck::Completion)> m_sendOnce;
    LostAnswerCheck::Completion m_done;
    core::Value m_before;
    // When the request went out (the last attempt's).
    double m_sent = 0;
};

} // namespace

const std::string& LostAnswerCheck::Request::arg(size_t i) const
{
    static const std::string none;
    return i < args.size() ? args[i] : none;
}

std::optional<core::Date> LostAnswerCheck::mayStillLandUntil(core::Date sent)
{
    auto until = sent.addingSeconds(kMayStillLand);
    return core::Clock::current().now() < until ? std::optional(until) : std::nullopt;
}

bool LostAnswerCheck::mayHaveReached(const Reply& reply)
{
    // An answer of the platform (a state it understands or not) tells what it did.
    if (!reply.failed() || reply.otherState())
        return false;
    switch (reply.error().code) {
    // Nothing went out: no connection was made, or the client stopped before sending.
    case net::kBadURL:
    case net::kUnsupportedURL:
    case net::kCannotFindHost:
    case net::kCannotConnect:
    case net::kNotConnected:
    case CPHttpManager::kPasswordNotEncrypted:
    case CPHttpManager::kUnknownFunction:
    case CPHttpManager::kNotTheAccountSignedIn:
    // Told already: nothing was sent this time.
    case Reply::kNotKnownIfTaken:
        return false;
    default:
        return true;
    }
}

LostAnswerCheck::Look LostAnswerCheck::newRecordLook(ReadAlike alike)
{
    Look look;
    look.before = [alike](const Request& r, std::function<void(Before)> done) {
        alike(r, [done = std::move(done)](std::optional<std::vector<std::string>> keys, const Reply& reply) {
            Before before;
            if (keys) {
                core::Value held = core::Value::array();
                for (auto& k : *keys)
                    held.push_back(std::move(k));
                before.held = core::Value { { "alike", std::move(held) } };
            } else {
                // What the list held cannot be read: a record made now could not be told apart from an
                // older one afterwards.
                before.instead = reply;
            }
            done(std::move(before));
        });
    };
    look.after = [alike](const Request& r, const core::Value& before, std::function<void(Finding)> found) {
        alike(r, [before, found = std::move(found)](std::optional<std::vector<std::string>> keys, const Reply&) {
            if (!keys) {
                found(Held::NotKnown);
                return;
            }
            const auto* older = core::member(before, "alike");
            for (const auto& k : *keys) {
                bool known = older && older->is_array() && std::find(older->begin(), older->end(), core::Value(k)) != older->end();
                if (known)
                    continue;
                // Without what the list held before, one like this request may be an older one.
                found(before.is_null() ? Held::NotKnown : Held::Yes);
                return;
            }
            found(Held::No);
        });
    };
    return look;
}

bool LostAnswerCheck::remembered(const Request& request)
{
    return recall(request).has_value();
}

void LostAnswerCheck::forgetRemembered(const Request& request)
{
    forget(request);
}

void LostAnswerCheck::send(Request request, std::function<void(Completion)> sendOnce, Completion done)
{
    auto tell = [done = std::move(done)](const Reply& reply) {
        if (done)
            done(reply);
    };
    if (!request.row) {
        sendOnce(tell);
        return;
    }
    const auto& row = *request.row;
    switch (row.settle.lostAnswer) {
    case LostAnswer::OnlyReads:
    case LostAnswer::NewEachTime:
        sendOnce(tell);
        return;
    case LostAnswer::RepeatChangesNothing:
        sendOnce([tell, &row](const Reply& reply) { tell(mayHaveReached(reply) ? Reply::notKnownIfTaken(notKnownText(row)) : reply); });
        return;
    case LostAnswer::RefusedAsRepeat: {
        // Noted before it goes out: after a kill while it was out, the retry's refusal of a repeat
        // is told as the change made too. Only an earlier attempt's note makes a refusal so.
        bool earlier = remembered(request);
        remember(request, { nullptr, now() });
        sendOnce([tell, request, earlier, &row](const Reply& reply) {
            if (mayHaveReached(reply)) {
                tell(Reply::notKnownIfTaken(notKnownText(row)));
                return;
            }
            if (!reply.received()) {
                // Not sent this time: an earlier attempt stays as unsettled as it was.
                if (!earlier)
                    forget(request);
                tell(reply);
                return;
            }
            forget(request);
            // The platform refuses this request because the one whose answer was lost made it.
            if (earlier && isRepeatRefusal(row, reply)) {
                tell(takenReply(takenText(request, &reply)));
                return;
            }
            tell(reply);
        });
        return;
    }
    case LostAnswer::NothingTells:
        if (remembered(request)) {
            // Sent again it would make a second: what the person was told stands.
            tell(Reply::notKnownIfTaken(notKnownText(row)));
            return;
        }
        // Noted before it goes out: a kill while it is out must not let it go twice.
        remember(request, { nullptr, now() });
        sendOnce([tell, request, &row](const Reply& reply) {
            if (mayHaveReached(reply)) {
                tell(Reply::notKnownIfTaken(notKnownText(row)));
                return;
            }
            forget(request);
            tell(reply);
        });
        return;
    case LostAnswer::Look:
        if (const auto* look = lookOf(row.comm); look && look->after) {
            std::make_shared<Looking>(std::move(request), *look, std::move(sendOnce), tell)->start();
            return;
        }
        // A row without a look of its own is told not known after a lost answer (a test sees that
        // none is).
        core::log::error("net", std::string(row.comm) + " has no look for a lost answer");
        sendOnce([tell, &row](const Reply& reply) { tell(mayHaveReached(reply) ? Reply::notKnownIfTaken(notKnownText(row)) : reply); });
        return;
    }
}

} // namespace kestro
