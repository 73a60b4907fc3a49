#pragma once
// What tests read from the toolkit's insides and no screen should: how often a view moved or laid
// out, a table's reuse pool and its record of row changes. Only tests include this header.

#include "Platform/UI/TableView.h"
#include "Platform/UI/View.h"

#include <vector>

namespace ui {

struct TestHooks {
    // Frame changes and layout passes since the view was created.
    static int frameChangeCount(const View& v) { return v.m_frameChanges; }
    static int layoutPassCount(const View& v) { return v.m_layoutPasses; }

    // Cells waiting in the table's reuse pool.
    static size_t reusePoolSize(const TableView& t) { return t.reusePoolSize(); }
    // The changes of rows since creation or the last clear, with their animations.
    static const std::vector<TableViewUpdate>& updateLog(const TableView& t) { return t.m_updateLog; }
    static void clearUpdateLog(TableView& t) { t.m_updateLog.clear(); }
};

} // namespace ui
