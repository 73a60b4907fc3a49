#pragma once
// Animations without frames in between: every animation applies its end state at once, records
// itself, and completes when the main loop's clock passes its end (a manual clock in tests and
// scripts, so a 0.3 s animation takes no real time).

#include "Platform/Core/Clock.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui {

class View;

enum AnimationOptions : unsigned {
    AllowUserInteraction = 1u << 1,
    BeginFromCurrentState = 1u << 2,
    Repeat = 1u << 3,
    Autoreverse = 1u << 4,
    CurveEaseInOut = 0u << 16,
    CurveEaseIn = 1u << 16,
    CurveEaseOut = 2u << 16,
    CurveLinear = 3u << 16,
    TransitionNone = 0u << 20,
    TransitionFlipFromLeft = 1u << 20,
    TransitionFlipFromRight = 2u << 20,
    TransitionCurlUp = 3u << 20,
    TransitionCurlDown = 4u << 20,
    TransitionCrossDissolve = 5u << 20,
    TransitionFlipFromTop = 6u << 20,
    TransitionFlipFromBottom = 7u << 20,
};

const char* curveName(unsigned options);
const char* transitionName(unsigned options);

// A layer animation: a key path from one value to another, or a transition (type and subtype).
struct KeyAnimation {
    std::string keyPath;    // "opacity", "strokeEnd", "transform.rotation.z", "transform.scale"...
    std::string transition; // "push", "fade", "moveIn", "reveal", "flip", "pageCurl"... (then no key path)
    std::string subtype;    // "fromTop", "fromBottom", "fromLeft", "fromRight"
    double from = 0;
    double to = 0;
    double duration = 0.25;
    double repeatCount = 1;  // HUGE_VAL (or any value of 1e9 or more): forever
    bool autoreverses = false;
    // When false, the end value stays on the layer (applied at once); when true the model value shows.
    bool removedOnCompletion = true;
    std::string timing = "default";
    std::function<void(bool finished)> onStop;

    static KeyAnimation basic(std::string keyPath, double from, double to, double duration);
    static KeyAnimation makeTransition(std::string type, std::string subtype, double duration);
    double totalDuration() const; // infinite for endless repeats
};

struct AnimationRecord {
    std::string name;     // "animate", "transition:flip-from-left", "key:opacity", "push:fromTop", "image-sequence"
    double duration = 0;
    double delay = 0;
    std::string key;      // the layer key, the curve of a block animation, or the transition subtype
    std::string viewClass;
    core::Date at;
};

class AnimationLog {
public:
    static AnimationLog& shared();
    void record(AnimationRecord r);
    const std::vector<AnimationRecord>& records() const { return m_records; }
    std::vector<AnimationRecord> recordsNamed(const std::string& name) const;
    void clear() { m_records.clear(); }

    // Completions still waiting for the clock, and when the last of them is due.
    int pending() const { return m_pending; }
    core::Date lastDue() const { return m_lastDue; }
    // Internal: a completion scheduled at `due` / one that ran.
    void scheduled(core::Date due);
    void finished();
    void reset();

private:
    std::vector<AnimationRecord> m_records;
    int m_pending = 0;
    core::Date m_lastDue;
};

// Runs fn after `seconds` on the main loop, counted as a pending animation.
void runAfterAnimation(double seconds, std::function<void()> fn);

// UIView-style transitions of one view (the changes run at once, the completion later).
void transitionWithView(const std::shared_ptr<View>& view, double duration, unsigned options,
                        const std::function<void()>& changes, std::function<void(bool)> completion = {});
// Replaces `from` by `to` in from's superview.
void transitionFromView(const std::shared_ptr<View>& from, const std::shared_ptr<View>& to, double duration,
                        unsigned options, std::function<void(bool)> completion = {});

} // namespace ui
