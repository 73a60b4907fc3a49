#pragma once
// For benchmarks that set two whole programs side by side: they run in turns, so a machine that gets
// busier or quieter during the run weighs on both alike, and the figure is the ratio of the medians.
// Pairs (below) go further, for a machine shared with other work.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <sched.h>
#include <string>
#include <vector>

namespace bench {

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Runs `run` (which says whether it succeeded) and returns the seconds it took.
template<typename Run>
double timed(Run&& run, bool& ok)
{
    auto start = std::chrono::steady_clock::now();
    ok = run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The value below which the share `q` (0 to 1) of the values lie, between the two nearest values.
inline double quantile(std::vector<double> values, double q)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    double at = q * static_cast<double>(values.size() - 1);
    size_t below = static_cast<size_t>(std::floor(at));
    size_t above = std::min(below + 1, values.size() - 1);
    return values[below] + (values[above] - values[below]) * (at - static_cast<double>(below));
}

// Two sides timed in pairs, for a machine that other programs share. There, how fast a core runs a
// program moves by up to twice from one moment to the next and from one core to another, as the work
// beside it comes and goes (the program's CPU time moves with it: it is not waiting, it runs slower),
// so two medians taken each over its own side can fall one on a fast stretch and one on a slow one.
// The two runs of a pair are a moment apart on one core: the calling thread is held to one core of
// those it may use for the pair (a program it starts inherits that, and a program already running
// that a side talks to is held with it), the next pair on the next core; sides that work on several
// threads at once are held to a few cores instead.
// Which side goes first swaps at every pair (and on each core, from one round of the cores to the
// next), so that neither always runs first or always right after the other ended. The figure is the
// median of the pairs' ratios, the quartiles of those its spread.
class Pairs {
public:
    Pairs()
    {
        CPU_ZERO(&m_allowed);
        if (sched_getaffinity(0, sizeof m_allowed, &m_allowed) != 0)
            return;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &m_allowed))
                m_cpus.push_back(cpu);
    }

    // Sides of a millisecond or less that are calls in this process come to each pair's core cold:
    // the first of them there took up to twice as long as the other, and after one untimed round of
    // both the figure still stood some 4% above the one taken on a single core. Warmed, both sides run
    // `rounds` times untimed on the pair's core before the pair is timed.
    void warmEachPair(int rounds) { m_warmRounds = rounds; }

    // Sides that work on several threads at once, held to one core, would take turns there: the pair
    // is held to `cores` cores instead (the next pair to the next as many).
    void holdToCores(size_t cores) { m_width = std::max<size_t>(cores, 1); }

    // A running program that a side has do its work, held to the pair's core with the caller.
    void alsoHold(pid_t pid) { m_held.push_back(pid); }

    // Times one pair; kept only when both sides succeed (each returns whether it did).
    template<typename A, typename B>
    void run(A&& a, B&& b, bool& aOk, bool& bOk)
    {
        runMeasured([&](bool& ok) { return timed(a, ok); }, [&](bool& ok) { return timed(b, ok); }, aOk, bOk);
    }

    // The same for sides that take their own time: each is given `ok` to set and returns the seconds
    // its work took, as a program of its own reports the time of its work without the time taken to
    // tell it and to hear back, or a started program its time to the line it prints.
    template<typename A, typename B>
    void runMeasured(A&& a, B&& b, bool& aOk, bool& bOk)
    {
        size_t width = std::min(m_width, std::max<size_t>(m_cpus.size(), 1));
        size_t groups = (std::max<size_t>(m_cpus.size(), 1) + width - 1) / width;
        if (!m_cpus.empty()) {
            cpu_set_t held;
            CPU_ZERO(&held);
            for (size_t i = 0; i < width; ++i)
                CPU_SET(m_cpus[((m_turn % groups) * width + i) % m_cpus.size()], &held);
            sched_setaffinity(0, sizeof held, &held);
            for (pid_t pid : m_held)
                sched_setaffinity(pid, sizeof held, &held);
        }
        // The side that goes first swaps at every pair, and on each core from one round to the next.
        bool aFirst = (m_turn + (groups % 2 == 0 ? m_turn / groups : 0)) % 2 == 0;
        double aSeconds = 0, bSeconds = 0;
        for (int round = 0; round < m_warmRounds; ++round) {
            a(aOk);
            b(bOk);
        }
        if (aFirst) {
            aSeconds = a(aOk);
            bSeconds = b(bOk);
        } else {
            bSeconds = b(bOk);
            aSeconds = a(aOk);
        }
        ++m_turn;
        if (!m_cpus.empty()) {
            sched_setaffinity(0, sizeof m_allowed, &m_allowed);
            for (pid_t pid : m_held)
                sched_setaffinity(pid, sizeof m_allowed, &m_allowed);
        }
        if (!aOk || !bOk || bSeconds <= 0)
            return;
        m_a.push_back(aSeconds);
        m_b.push_back(bSeconds);
        m_ratios.push_back(aSeconds / bSeconds);
    }

    double ratio() const { return median(m_ratios); }

    // Counters "<a>_ms" and "<b>_ms" (each side's median), "<prefix>ratio" (the median of the pairs'
    // ratios), "<prefix>ratio_q1" and "<prefix>ratio_q3" (their quartiles) and "<prefix>pairs"; a
    // prefix tells apart the pairs of one benchmark that times more than one.
    void report(benchmark::State& state, const std::string& a, const std::string& b, const std::string& prefix = "") const
    {
        state.counters[a + "_ms"] = median(m_a) * 1000;
        state.counters[b + "_ms"] = median(m_b) * 1000;
        state.counters[prefix + "ratio"] = ratio();
        state.counters[prefix + "ratio_q1"] = quantile(m_ratios, 0.25);
        state.counters[prefix + "ratio_q3"] = quantile(m_ratios, 0.75);
        state.counters[prefix + "pairs"] = static_cast<double>(m_ratios.size());
    }

private:
    cpu_set_t m_allowed;
    std::vector<int> m_cpus;
    std::vector<pid_t> m_held;
    size_t m_turn { 0 };
    int m_warmRounds { 0 };
    size_t m_width { 1 };
    std::vector<double> m_a, m_b, m_ratios;
};

} // namespace bench
