// Letter avatars as the chat and friends lists draw them: 1,000 distinct names (every avatar drawn)
// and 1,000 repeated names (every avatar taken from the memory cache).
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "Class/Category/UIImageLetterAvatar.h"

namespace {

std::vector<std::string> characters(std::string_view text)
{
    std::vector<std::string> out;
    for (size_t i = 0; i + 3 <= text.size(); i += 3)
        out.emplace_back(text.substr(i, 3));
    return out;
}

// 1,000 names whose last two characters differ, so each needs its own avatar.
std::vector<std::string> distinctNames()
{
    const auto given = characters("伟芳娜敏静丽强磊军洋勇艳杰娟涛明超秀霞平刚桂英华玉兰萍红鹏飞琳婷雪晨宇浩然子涵欣怡梓轩");
    std::vector<std::string> names;
    for (size_t i = 0; names.size() < 1000; ++i)
        names.push_back("王" + given[i / given.size() % given.size()] + given[i % given.size()]);
    return names;
}

void BM_AvatarsDistinctNames(benchmark::State& state)
{
    auto names = distinctNames();
    for (auto _ : state) {
        state.PauseTiming();
        kestro::clearLetterAvatarCache();
        state.ResumeTiming();
        for (auto& name : names)
            benchmark::DoNotOptimize(kestro::imageWithDispName(name));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}
BENCHMARK(BM_AvatarsDistinctNames)->Unit(benchmark::kMillisecond);

void BM_AvatarsRepeatedName(benchmark::State& state)
{
    kestro::clearLetterAvatarCache();
    const std::string name = "张小明";
    kestro::imageWithDispName(name);
    for (auto _ : state)
        for (int i = 0; i < 1000; ++i)
            benchmark::DoNotOptimize(kestro::imageWithDispName(name));
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_AvatarsRepeatedName)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
