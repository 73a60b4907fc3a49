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
// that a side talks to is held with it), the next pair on the next core.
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

    // A running program that a side has do its work, held to the pair's core with the caller.
    void alsoHold(pid_t pid) { m_held.push_back(pid); }

    // Times one pair; kept only when both sides succeed (each returns whether it did).
    template<typename A, typename B>
    void run(A&& a, B&& b, bool& aOk, bool& bOk)
    {
        if (!m_cpus.empty()) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(m_cpus[m_turn % m_cpus.size()], &one);
            sched_setaffinity(0, sizeof one, &one);
            for (pid_t pid : m_held)
                sched_setaffinity(pid, sizeof one, &one);
        }
        // The side that goes first swaps at every pair, and on each core from one round to the next.
        size_t cores = std::max<size_t>(m_cpus.size(), 1);
        bool aFirst = (m_turn + (cores % 2 == 0 ? m_turn / cores : 0)) % 2 == 0;
        double aSeconds = 0, bSeconds = 0;
        if (aFirst) {
            aSeconds = timed(a, aOk);
            bSeconds = timed(b, bOk);
        } else {
            bSeconds = timed(b, bOk);
            aSeconds = timed(a, aOk);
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

    // Counters "<a>_ms" and "<b>_ms" (each side's median), "ratio" (the median of the pairs' ratios),
    // "ratio_q1" and "ratio_q3" (their quartiles) and "pairs".
    void report(benchmark::State& state, const std::string& a, const std::string& b) const
    {
        state.counters[a + "_ms"] = median(m_a) * 1000;
        state.counters[b + "_ms"] = median(m_b) * 1000;
        state.counters["ratio"] = ratio();
        state.counters["ratio_q1"] = quantile(m_ratios, 0.25);
        state.counters["ratio_q3"] = quantile(m_ratios, 0.75);
        state.counters["pairs"] = static_cast<double>(m_ratios.size());
    }

private:
    cpu_set_t m_allowed;
    std::vector<int> m_cpus;
    std::vector<pid_t> m_held;
    size_t m_turn { 0 };
    std::vector<double> m_a, m_b, m_ratios;
};

} // namespace bench
