// Pinyin of a list of 10,000 names, as the friends list sorts them.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "Class/Category/ChineseToPinyin.h"

namespace {

// Splits a UTF-8 text of CJK characters (three bytes each) into characters.
std::vector<std::string> characters(std::string_view text)
{
    std::vector<std::string> out;
    // A trailing piece shorter than three bytes is dropped, and empty text gives an empty list.
    for (size_t i = 0; i + 3 <= text.size(); i += 3)
        out.emplace_back(text.substr(i, 3));
    return out;
}

std::vector<std::string> makeNames(size_t count)
{
    const auto surnames = characters("王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗郑梁谢宋唐许韩冯邓曹彭曾肖田董袁潘");
    const auto given = characters("伟芳娜敏静丽强磊军洋勇艳杰娟涛明超秀霞平刚桂英华玉兰萍红鹏飞琳婷雪晨宇浩然子涵欣怡梓轩喆");
    std::vector<std::string> names;
    names.reserve(count);
    // The fixed seed gives the same names on every run, so timings stay comparable.
    unsigned seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // The lowest bit of the seed simply alternates from step to step, which would spoil the `%
        // 2` below; the shift takes higher bits, giving 0 to 32767.
        return (seed >> 16) & 0x7fff;
    };
    for (size_t i = 0; i < count; ++i) {
        std::string name = surnames[next() % surnames.size()];
        name += given[next() % given.size()];
        if (next() % 2)
            name += given[next() % given.size()];
        // Indexes 0, 20, 40 and so on: 500 of 10,000 names.
        if (i % 20 == 0)
            name = "Lily " + name; // some names carry a Latin part
        names.push_back(std::move(name));
    }
    return names;
}

void BM_PinyinOfNames(benchmark::State& state)
{
    // Built before the timed loop, so only the conversion is measured.
    const auto names = makeNames(10000);
    for (auto _ : state) {
        size_t letters = 0;
        for (const std::string& name : names)
            letters += kestro::ChineseToPinyin::pinyinFromChineseString(name).size();
        // Using the sum keeps the compiler from dropping the conversions.
        benchmark::DoNotOptimize(letters);
    }
    // The 10000 must match the count given to makeNames, or the items per second come out wrong.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 10000);
}
BENCHMARK(BM_PinyinOfNames)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
