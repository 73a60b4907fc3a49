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
};

class ManualClock final : public Clock {
public:
    explicit ManualClock(Date start = Date { 0 }) : m_now(start) {}
    Date now() const override;
    bool isManual() const override { return true; }
    void set(Date d);
    void advance(double seconds);

private:
    mutable std::mutex m_mutex;
    Date m_now;
};

} // namespace core
