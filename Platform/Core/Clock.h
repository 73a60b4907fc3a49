#pragma once
// Where "now" comes from. Production reads the system clock; tests and scripts use a manual clock
// that only moves when told to, so a 60 s countdown takes no real time.

#include <memory>
#include <mutex>

namespace core {

// A moment in time: seconds since 1970-01-01 00:00:00 UTC (fractions allowed).
struct Date {
    double seconds = 0;

    static Date fromSeconds(double s) { return Date { s }; }
    static Date now();
    Date addingSeconds(double s) const { return Date { seconds + s }; }
    double secondsSince(Date other) const { return seconds - other.seconds; }
    auto operator<=>(const Date&) const = default;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual Date now() const = 0;
    // Seconds on a clock that only moves forward as time passes: setting the date (the phone's owner
    // does, a script's `now` does) does not move it. Timers and pauses are measured on it.
    virtual double uptime() const = 0;
    virtual bool isManual() const { return false; }

    // The clock in force for the process (the system clock unless a manual one was installed).
    static Clock& current();
    static std::shared_ptr<Clock> currentShared();
    static void install(std::shared_ptr<Clock> clock);
    static void useSystemClock();
};

class SystemClock final : public Clock {
public:
    Date now() const override;
    double uptime() const override;
};

class ManualClock final : public Clock {
public:
    // The uptime starts at the start's seconds: until the date is set back the two read alike.
    explicit ManualClock(Date start = Date { 0 }) : m_now(start), m_uptime(start.seconds) {}
    Date now() const override;
    double uptime() const override;
    bool isManual() const override { return true; }
    // Sets the date. Forward, time passes as with advance; back, only the date moves (the uptime
    // stays, as a phone's does when its owner sets the date back).
    void set(Date d);
    void advance(double seconds);

private:
    mutable std::mutex m_mutex;
    Date m_now;
    double m_uptime = 0;
};

} // namespace core
