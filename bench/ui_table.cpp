// Scrolling a 1,000-row table from the top to the bottom the way a finger does (drags of 100
// points), with cells reused through the pool; reports the time per full scroll, the cells the data
// source had to create and the process's peak resident memory.

#include "Platform/Core/RunLoop.h"
#include "Platform/UI/TableView.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace {

class Rows : public ui::TableViewDataSource {
public:
    int created = 0;
    int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return 1000; }
    ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tv, const ui::IndexPath& ip) override
    {
        auto cell = tv.dequeueReusableCellWithIdentifier("cell");
        if (!cell) {
            cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, "cell");
            ++created;
        }
        cell->textLabel()->setText("第 " + std::to_string(ip.row) + " 行");
        cell->detailTextLabel()->setText("detail");
        return cell;
    }
};

double peakResidentMB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0; // kilobytes on Linux
}

void BM_ScrollThousandRows(benchmark::State& state)
{
    core::RunLoop::main().adoptCurrentThread();
    int created = 0;
    for (auto _ : state) {
        auto rows = std::make_shared<Rows>();
        auto table = std::make_shared<ui::TableView>(ui::Rect { 0, 64, 375, 603 });
        table->setDataSource(rows);
        table->reloadData();
        while (table->contentOffset().y < table->maxContentOffset().y)
            table->drag({ 0, -100 });
        benchmark::DoNotOptimize(table->visibleCells().size());
        created = rows->created;
    }
    state.counters["cells_created"] = created;
    state.counters["peak_rss_MB"] = peakResidentMB();
}
BENCHMARK(BM_ScrollThousandRows)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
