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

// Whose request it is: the account signed in for a function that carries the session, nobody's for
// one that does not (a sign-up, a reset, a trial application).
std::string accountOf(const LostAnswerCheck::Request& request)
{
    return request.row && request.row->userKey ? LoginUserInfo::text("pk_user") : std::string();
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

// What is remembered, in the user defaults or for the run alone: {"<account>": [{"comm", "request",
// "before"}, ...]}, oldest first. The run's own memory starts afresh with each launch.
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

// The entry of a request, if remembered in `all`.
std::optional<core::Value> recallIn(const core::Value& all, const std::string& account, std::string_view comm, const std::string& id)
{
    const auto* list = core::member(all, account);
    if (!list || !list->is_array())
        return std::nullopt;
    for (const auto& entry : *list)
        if (core::textAt(entry, "comm") == comm && core::textAt(entry, "request") == id)
            return entry.contains("before") ? entry["before"] : core::Value();
    return std::nullopt;
}

// The entry of a request, if remembered (its `before`, null when it kept none).
std::optional<core::Value> recall(const LostAnswerCheck::Request& request)
{
    std::string account = accountOf(request);
    std::string id = identityOf(request);
    if (auto entry = recallIn(runMemory(), account, request.comm(), id))
        return entry;
    return recallIn(storedMemory(), account, request.comm(), id);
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
    std::string account = accountOf(request);
    std::string id = identityOf(request);
    std::string comm(request.comm());
    eraseFrom(runMemory(), account, comm, id);
    auto stored = storedMemory();
    auto before = stored;
    eraseFrom(stored, account, comm, id);
    if (stored != before)
        storeMemory(stored);
}

void remember(const LostAnswerCheck::Request& request, const core::Value& before)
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
    if (!before.is_null())
        entry["before"] = before;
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

// One request under the Look rule.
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
        if (auto before = recall(m_request)) {
            // The last attempt ended not known: what the platform holds now decides.
            m_before = *before;
            lookAfter([self = shared_from_this()] { self->readBeforeThenSend(); });
            return;
        }
        readBeforeThenSend();
    }

private:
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
        m_sendOnce([self = shared_from_this()](const Reply& reply) {
            if (!LostAnswerCheck::mayHaveReached(reply)) {
                self->settle(reply);
                return;
            }
            core::log::warning("net", "the answer to " + std::string(self->m_request.comm())
                    + " may have been lost after the platform took it: looking at what it holds");
            self->lookAfter([self, reply] { self->settle(reply); });
        });
    }

    // After a lost answer (or before sending again what ended not known): `whenNotHeld` runs when the
    // platform does not hold the request.
    void lookAfter(std::function<void()> whenNotHeld)
    {
        m_look.after(m_request, m_before, [self = shared_from_this(), whenNotHeld = std::move(whenNotHeld)](const LostAnswerCheck::Finding& found) {
            switch (found.held) {
            case LostAnswerCheck::Held::Yes:
                self->settle(found.reply.is_null() ? takenReply(LostAnswerCheck::takenText(self->m_request)) : Reply(found.reply));
                break;
            case LostAnswerCheck::Held::No:
                forget(self->m_request);
                whenNotHeld();
                break;
            case LostAnswerCheck::Held::NotKnown:
                remember(self->m_request, self->m_before);
                self->finish(Reply::notKnownIfTaken(LostAnswerCheck::notKnownText(*self->m_request.row)));
                break;
            }
        });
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
};

} // namespace

const std::string& LostAnswerCheck::Request::arg(size_t i) const
{
    static const std::string none;
    return i < args.size() ? args[i] : none;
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
    case LostAnswer::RefusedAsRepeat:
        sendOnce([tell, request, &row](const Reply& reply) {
            if (mayHaveReached(reply)) {
                remember(request, nullptr);
                tell(Reply::notKnownIfTaken(notKnownText(row)));
                return;
            }
            if (reply.received()) {
                bool wasOurs = remembered(request);
                forget(request);
                // The platform refuses this request because the one whose answer was lost made it.
                if (wasOurs && isRepeatRefusal(row, reply)) {
                    tell(takenReply(takenText(request, &reply)));
                    return;
                }
            }
            tell(reply);
        });
        return;
    case LostAnswer::NothingTells:
        if (remembered(request)) {
            // Sent again it would make a second: what the person was told stands.
            tell(Reply::notKnownIfTaken(notKnownText(row)));
            return;
        }
        sendOnce([tell, request, &row](const Reply& reply) {
            if (mayHaveReached(reply)) {
                remember(request, nullptr);
                tell(Reply::notKnownIfTaken(notKnownText(row)));
                return;
            }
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
