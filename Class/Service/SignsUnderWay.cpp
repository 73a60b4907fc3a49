/*
 * Tracks the signs of the running app through weak references and keeps a queue of callbacks
 * waiting for one of them to change. A sign enters the list through listForLogout and reports each
 * change through stateChanged, which moves the whole queue onto the main loop. The callbacks made
 * by settle and whenAnswered then look at the live signs afresh, and queue themselves again while
 * a request is still out.
 */
#include "Class/Service/SignsUnderWay.h"

#include "Class/Service/LoginUserInfo.h"

#include "Platform/Core/Dispatch.h"
#include "Platform/Core/Files.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace kestro {

namespace {

// The signs of the app running on this home, and what waits for one of them to change.
struct Registry {
    uint64_t generation = 0;
    std::vector<std::weak_ptr<SignUnderWay>> signs;
    // Each entry runs once, so a waiter that must go on waiting has to add itself again.
    std::vector<std::function<void()>> waiting;
};

Registry& registry()
{
    static Registry shared;
    // A new app on the home (a test's relaunch) starts with none.
    if (shared.generation != core::AppHome::generation())
        shared = Registry { core::AppHome::generation(), {}, {} };
    return shared;
}

std::vector<std::shared_ptr<SignUnderWay>> liveSigns()
{
    auto& signs = registry().signs;
    std::erase_if(signs, [](const auto& s) { return s.expired(); });
    // Strong references in a separate vector keep the signs alive and the caller's loop valid
    // while callbacks list or release signs.
    std::vector<std::shared_ptr<SignUnderWay>> live;
    for (const auto& s : signs)
        if (auto sign = s.lock())
            live.push_back(std::move(sign));
    return live;
}

} // namespace

// One logout's settling.
struct SignsUnderWay::Settling {
    std::weak_ptr<void> owner;
    std::function<void(const Outcomes&)> ended;
    std::function<void(const Outcomes&)> settled;
    std::vector<std::shared_ptr<SignUnderWay>> waited;
};

void SignUnderWay::takeTheSessionsAccount()
{
    m_account = LoginUserInfo::text("pk_user");
}

void SignUnderWay::listForLogout(const std::shared_ptr<SignUnderWay>& self)
{
    auto& signs = registry().signs;
    bool listed = std::any_of(signs.begin(), signs.end(), [&](const auto& s) { return s.lock() == self; });
    if (!listed)
        signs.push_back(self);
}

namespace {
std::weak_ptr<const SignUnderWay>& heard()
{
    // Weak, so that marking a sign as heard does not prolong its life.
    static std::weak_ptr<const SignUnderWay> sign;
    return sign;
}
} // namespace

std::shared_ptr<const SignUnderWay> SignUnderWay::beingHeard()
{
    return heard().lock();
}

void SignUnderWay::stateChanged(const std::shared_ptr<const SignUnderWay>& self, const std::function<void()>& tellObservers)
{
    // An observer may start another sign, whose observers hear it in turn.
    auto before = std::exchange(heard(), self);
    tellObservers();
    heard() = before;
    // Heard on the loop's next turn, once the sign has told its own observers.
    for (auto& wait : std::exchange(registry().waiting, {}))
        core::dispatch::main(std::move(wait));
}

SignUnderWay::Outcome SignUnderWay::outcomeOf(Kind kind, std::string lesson, End end, std::string reason)
{
    Outcome o { kind, std::move(lesson), end, {} };
    if (end == End::NotMade)
        o.reason = std::move(reason);
    return o;
}

// Runs once per pass until no request is out. If A is out in the first pass and B is sent before
// A's answer is heard, the next pass waits for B, and settled then gets both A and B.
void SignsUnderWay::settle(const std::shared_ptr<Settling>& s)
{
    if (s->owner.expired())
        return;
    auto whatItCameTo = [](const std::shared_ptr<SignUnderWay>& sign) {
        auto o = sign->outcome();
        // outcomeOf leaves the sign empty; toldAtLogout needs it to mark the right one.
        o.sign = sign;
        return o;
    };
    Outcomes ended;
    for (const auto& sign : liveSigns())
        if (sign->onThePhone()) {
            sign->endAtLogout();
            ended.push_back(whatItCameTo(sign));
        }
    if (!ended.empty() && s->ended)
        s->ended(ended);
    bool out = false;
    // The signs are listed anew, since ending some and running the callback above may have changed
    // them.
    for (const auto& sign : liveSigns())
        if (sign->sent()) {
            out = true;
            // Kept across passes and added once, so a sign answered earlier still reaches the
            // final report.
            if (std::find(s->waited.begin(), s->waited.end(), sign) == s->waited.end())
                s->waited.push_back(sign);
        }
    if (out) {
        registry().waiting.push_back([s] { settle(s); });
        return;
    }
    Outcomes waited;
    for (const auto& sign : s->waited)
        waited.push_back(whatItCameTo(sign));
    // The owner may have gone during this pass, in the ended callback for instance.
    if (s->settled && !s->owner.expired())
        s->settled(waited);
}

void SignsUnderWay::settleForLogout(const std::shared_ptr<void>& owner, std::function<void(const Outcomes&)> ended,
    std::function<void(const Outcomes&)> settled)
{
    settle(std::make_shared<Settling>(Settling { owner, std::move(ended), std::move(settled), {} }));
}

void SignsUnderWay::toldAtLogout(const Outcomes& outcomes)
{
    for (const auto& o : outcomes)
        if (o.sign)
            o.sign->m_endToldAtLogout = true;
}

void SignsUnderWay::whenAnswered(std::function<void()> then)
{
    for (const auto& sign : liveSigns())
        if (sign->sent()) {
            // Another sign's change can wake this too, hence the full check again.
            registry().waiting.push_back([then = std::move(then)]() mutable { whenAnswered(std::move(then)); });
            return;
        }
    then();
}

} // namespace kestro
