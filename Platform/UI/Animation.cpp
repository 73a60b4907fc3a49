/*
 * Carries out transitions without drawing any frames. Each transition writes a record to the one
 * shared log, changes the views during the call, and hands its completion to the main run loop
 * through runAfterAnimation. That function raises the log's pending count when it schedules and
 * lowers it when the loop runs the callback, so the log shows both what was started and what is
 * still waiting.
 */
#include "Platform/UI/Animation.h"

#include "Platform/Core/RunLoop.h"
#include "Platform/UI/View.h"

#include <cmath>

namespace ui {

// The curve sits in bits 16 to 19: 2u << 16 shifted down gives 2, "ease-out". Zero and values
// without a case both read as "ease-in-out".
const char* curveName(unsigned options)
{
    switch ((options >> 16) & 0xf) {
    case 1: return "ease-in";
    case 2: return "ease-out";
    case 3: return "linear";
    default: return "ease-in-out";
    }
}

// The kind sits in bits 20 to 23, so a curve set lower down does not disturb it: (5u << 20) | (3u
// << 16) gives 5, "cross-dissolve".
const char* transitionName(unsigned options)
{
    switch ((options >> 20) & 0xf) {
    case 1: return "flip-from-left";
    case 2: return "flip-from-right";
    case 3: return "curl-up";
    case 4: return "curl-down";
    case 5: return "cross-dissolve";
    case 6: return "flip-from-top";
    case 7: return "flip-from-bottom";
    default: return "none";
    }
}

KeyAnimation KeyAnimation::basic(std::string keyPath, double from, double to, double duration)
{
    KeyAnimation a;
    a.keyPath = std::move(keyPath);
    a.from = from;
    a.to = to;
    a.duration = duration;
    return a;
}

KeyAnimation KeyAnimation::makeTransition(std::string type, std::string subtype, double duration)
{
    KeyAnimation a;
    a.transition = std::move(type);
    a.subtype = std::move(subtype);
    a.duration = duration;
    return a;
}

double KeyAnimation::totalDuration() const
{
    if (repeatCount >= 1e9 || std::isinf(repeatCount))
        return INFINITY;
    // Counts below 1 still play one full cycle. With duration 0.25, repeatCount 3 and autoreverses
    // set, the result is 0.25 * 3 * 2 = 1.5 seconds.
    double cycles = std::max(1.0, repeatCount);
    return duration * cycles * (autoreverses ? 2 : 1);
}

AnimationLog& AnimationLog::shared()
{
    static AnimationLog log;
    return log;
}

void AnimationLog::record(AnimationRecord r)
{
    // Replaces any time the caller put in, which is why the transitions leave that field empty.
    r.at = core::Clock::current().now();
    m_records.push_back(std::move(r));
}

std::vector<AnimationRecord> AnimationLog::recordsNamed(const std::string& name) const
{
    std::vector<AnimationRecord> out;
    for (const auto& r : m_records)
        if (r.name == name)
            out.push_back(r);
    return out;
}

void AnimationLog::scheduled(core::Date due)
{
    ++m_pending;
    // Moves forward only: a short animation scheduled after a longer one must not pull the last
    // due time back.
    if (due > m_lastDue)
        m_lastDue = due;
}

void AnimationLog::finished()
{
    // reset() does not take back callbacks already given to the run loop, so one that runs later
    // must not push the count below zero.
    if (m_pending > 0)
        --m_pending;
}

void AnimationLog::reset()
{
    m_records.clear();
    m_pending = 0;
    m_lastDue = {};
}

void runAfterAnimation(double seconds, std::function<void()> fn)
{
    seconds = std::max(0.0, seconds);
    auto& log = AnimationLog::shared();
    log.scheduled(core::Clock::current().now().addingSeconds(seconds));
    auto run = [fn = std::move(fn)] {
        // Counted off before fn runs, so fn sees a pending count without itself and may schedule a
        // follow-up.
        AnimationLog::shared().finished();
        if (fn)
            fn();
    };
    if (seconds <= 0)
        core::RunLoop::main().post(std::move(run));
    else
        core::RunLoop::main().postAfter(seconds, std::move(run));
}

void transitionWithView(const std::shared_ptr<View>& view, double duration, unsigned options,
                        const std::function<void()>& changes, std::function<void(bool)> completion)
{
    AnimationLog::shared().record({ std::string("transition:") + transitionName(options), duration, 0,
                                    curveName(options), view ? view->className() : "", {} });
    if (changes)
        changes();
    runAfterAnimation(duration, [completion = std::move(completion)] {
        if (completion)
            completion(true);
    });
}

void transitionFromView(const std::shared_ptr<View>& from, const std::shared_ptr<View>& to, double duration,
                        unsigned options, std::function<void(bool)> completion)
{
    AnimationLog::shared().record({ std::string("transition:") + transitionName(options), duration, 0,
                                    curveName(options), from ? from->className() : "", {} });
    if (from && to) {
        if (auto* parent = from->superview()) {
            // The new view is placed relative to the old one, so the old one leaves its parent
            // afterwards.
            parent->insertSubviewAbove(to, from.get());
            from->removeFromSuperview();
        }
    }
    runAfterAnimation(duration, [completion = std::move(completion)] {
        if (completion)
            completion(true);
    });
}

} // namespace ui
