#pragma once
// For benchmarks that set two whole programs side by side: they run in turns, so a machine that gets
// busier or quieter during the run weighs on both alike, and the figure is the ratio of the medians.

#include <algorithm>
#include <chrono>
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

} // namespace bench
