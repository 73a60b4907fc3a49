/*
 * Feeds a table view from plain vectors of strings and records what the table does with them, so
 * that a test can change the data, drive the table and compare the two. TextRows is data source
 * and delegate at once: the table pulls counts, texts and titles from its public fields, and
 * selections and commits come back into its lists. TableTest puts such a table into the window and
 * keeps both objects for the test body. A test that changes data the table has already read must
 * tell the table, for example with reloadData.
 */
#pragma once
// A window with one table whose rows are plain texts, counting the cells it had to create.

#include "UI/UITest.h"

#include "Platform/UI/Refresh.h"
#include "Platform/UI/TableView.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace kestro::testing {

class TextRows : public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    // One inner vector per section, one string per row. The row methods index it without a check,
    // so they rely on being asked only for positions within the counts reported below.
    std::vector<std::vector<std::string>> sections;
    std::vector<std::string> headerTitles;
    std::vector<std::string> indexTitles;
    std::map<std::string, int> indexTargets; // title -> section; otherwise its position
    std::set<ui::IndexPath> editable;
    std::string deleteTitle = "删除";
    int created = 0;
    std::vector<ui::IndexPath> selected;
    std::vector<ui::IndexPath> deselected;
    std::vector<ui::IndexPath> committed;
    bool deleteOnCommit = true;

    int numberOfSectionsInTableView(ui::TableView&) override { return static_cast<int>(sections.size()); }
    int tableViewNumberOfRowsInSection(ui::TableView&, int s) override { return static_cast<int>(sections[s].size()); }
    ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tv, const ui::IndexPath& ip) override
    {
        // A cell is made only when the reuse queue has none to give, so created measures how well
        // cells are reused while scrolling.
        auto cell = tv.dequeueReusableCellWithIdentifier("cell");
        if (!cell) {
            cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "cell");
            ++created;
        }
        // Set on new and reused cells alike; a reused cell would otherwise keep the text of its
        // earlier row.
        cell->textLabel()->setText(sections[ip.section][ip.row]);
        return cell;
    }
    std::optional<std::string> tableViewTitleForHeaderInSection(ui::TableView&, int s) override
    {
        if (s < static_cast<int>(headerTitles.size()))
            return headerTitles[s];
        return std::nullopt;
    }
    std::vector<std::string> sectionIndexTitlesForTableView(ui::TableView&) override { return indexTitles; }
    int tableViewSectionForSectionIndexTitle(ui::TableView&, const std::string& title, int index) override
    {
        auto it = indexTargets.find(title);
        return it == indexTargets.end() ? index : it->second;
    }
    bool tableViewCanEditRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override { return editable.count(ip) > 0; }
    void tableViewCommitEditingStyle(ui::TableView& tv, ui::TableViewCellEditingStyle, const ui::IndexPath& ip) override
    {
        // Recorded even when deleteOnCommit is false. The string leaves the data before the table
        // is told, so that the counts agree by then: after one of 5 rows is deleted, the table
        // finds 4.
        committed.push_back(ip);
        if (!deleteOnCommit)
            return;
        sections[ip.section].erase(sections[ip.section].begin() + ip.row);
        tv.deleteRowsAtIndexPaths({ ip }, ui::TableViewRowAnimation::Fade);
    }
    std::string tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override
    {
        return deleteTitle;
    }
    void tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override { selected.push_back(ip); }
    void tableViewDidDeselectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override { deselected.push_back(ip); }

    static std::vector<std::string> numbered(int n, const std::string& prefix = "row ")
    {
        std::vector<std::string> rows;
        for (int i = 0; i < n; ++i)
            rows.push_back(prefix + std::to_string(i));
        return rows;
    }
};

class TableTest : public UITest {
protected:
    std::shared_ptr<ui::TableView> makeTable(std::vector<std::vector<std::string>> sections,
                                            ui::TableViewStyle style = ui::TableViewStyle::Plain)
    {
        rows = std::make_shared<TextRows>();
        rows->sections = std::move(sections);
        table = std::make_shared<ui::TableView>(ui::Rect { 0, 64, 375, 603 }, style);
        table->setDataSource(rows);
        table->setDelegate(rows);
        window->addSubview(table);
        // Without this pass the table would have no cells yet when the test starts to look at
        // them.
        window->layoutPass();
        return table;
    }
    std::string textOf(const ui::IndexPath& ip)
    {
        auto cell = table->cellForRowAtIndexPath(ip);
        return cell ? cell->textLabel()->text() : "<none>";
    }

    std::shared_ptr<TextRows> rows;
    std::shared_ptr<ui::TableView> table;
};

} // namespace kestro::testing
