#pragma once
// A table: sections of rows in one column, scrolled vertically. Only the rows that are in view have
// cells; a row that scrolls out gives its cell back to the reuse pool, and the data source's
// dequeue takes it from there for the next row, so a long list costs no more cells than fit on the
// screen. The table asks its data source for counts and cells and its delegate for heights, header
// and footer views, selection and editing; both are held weakly.
//
//     auto table = ui::make<ui::TableView>(ui::Rect { 0, 64, w, h - 64 });
//     table->setDataSource(self);      // self: shared_ptr of a class deriving TableViewDataSource
//     table->setDelegate(self);        // ... and TableViewDelegate
//     table->registerClass<MyCell>("cell");
//     cell = table->dequeueReusableCellWithIdentifier("cell", indexPath);

#include "Platform/UI/IndexPath.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/TableViewCell.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ui {

class TableView;

enum class TableViewStyle { Plain, Grouped };
enum class TableViewScrollPosition { None, Top, Middle, Bottom };
enum class TableViewRowAnimation { Fade, Right, Left, Top, Bottom, None, Middle, Automatic };
enum class TableViewCellSeparatorStyle { None, SingleLine, SingleLineEtched };

const char* rowAnimationName(TableViewRowAnimation animation);

// A height the delegate leaves to the table (its rowHeight, or the style's header/footer height).
inline constexpr double TableViewAutomaticDimension = -1;

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSectionsInTableView(TableView&) { return 1; }
    virtual int tableViewNumberOfRowsInSection(TableView& tableView, int section) = 0;
    virtual TableViewCellPtr tableViewCellForRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) = 0;
    virtual std::optional<std::string> tableViewTitleForHeaderInSection(TableView&, int) { return std::nullopt; }
    virtual std::optional<std::string> tableViewTitleForFooterInSection(TableView&, int) { return std::nullopt; }
    // The index along the right edge; a touch on a title scrolls to the section the next call names.
    virtual std::vector<std::string> sectionIndexTitlesForTableView(TableView&) { return {}; }
    virtual int tableViewSectionForSectionIndexTitle(TableView&, const std::string& title, int index) { (void)title; return index; }
    // Swipe to delete needs a row that can be edited and a delegate editing style of Delete.
    virtual bool tableViewCanEditRowAtIndexPath(TableView&, const IndexPath&) { return false; }
    virtual void tableViewCommitEditingStyle(TableView&, TableViewCellEditingStyle, const IndexPath&) { }
};

class TableViewDelegate : public ScrollViewDelegate {
public:
    virtual double tableViewHeightForRowAtIndexPath(TableView&, const IndexPath&) { return TableViewAutomaticDimension; }
    virtual double tableViewHeightForHeaderInSection(TableView&, int) { return TableViewAutomaticDimension; }
    virtual double tableViewHeightForFooterInSection(TableView&, int) { return TableViewAutomaticDimension; }
    virtual std::shared_ptr<View> tableViewViewForHeaderInSection(TableView&, int) { return nullptr; }
    virtual std::shared_ptr<View> tableViewViewForFooterInSection(TableView&, int) { return nullptr; }
    virtual void tableViewWillDisplayCell(TableView&, TableViewCell&, const IndexPath&) { }
    virtual void tableViewDidEndDisplayingCell(TableView&, TableViewCell&, const IndexPath&) { }
    virtual bool tableViewShouldHighlightRowAtIndexPath(TableView&, const IndexPath&) { return true; }
    virtual void tableViewDidSelectRowAtIndexPath(TableView&, const IndexPath&) { }
    virtual void tableViewDidDeselectRowAtIndexPath(TableView&, const IndexPath&) { }
    virtual TableViewCellEditingStyle tableViewEditingStyleForRowAtIndexPath(TableView&, const IndexPath&)
    {
        return TableViewCellEditingStyle::Delete;
    }
    virtual std::string tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(TableView&, const IndexPath&)
    {
        return "删除";
    }
};

// One recorded change of the rows: which rows moved and with which animation.
struct TableViewUpdate {
    std::string action; // "insertRows", "deleteRows", "reloadRows", "insertSections", "deleteSections", "reloadSections"
    std::vector<IndexPath> indexPaths;
    std::vector<int> sections;
    std::string animation;
};

class TableView : public ScrollView {
public:
    explicit TableView(Rect frame = {}, TableViewStyle style = TableViewStyle::Plain);
    ~TableView() override;

    TableViewStyle style() const { return m_style; }

    void setDataSource(std::weak_ptr<TableViewDataSource> dataSource);
    std::shared_ptr<TableViewDataSource> dataSource() const { return m_dataSource.lock(); }
    void setDelegate(std::weak_ptr<TableViewDelegate> delegate);
    std::shared_ptr<TableViewDelegate> tableDelegate() const { return m_tableDelegate.lock(); }

    double rowHeight = 44;
    double sectionHeaderHeight;
    double sectionFooterHeight;

    // Separators.
    TableViewCellSeparatorStyle separatorStyle() const { return m_separatorStyle; }
    void setSeparatorStyle(TableViewCellSeparatorStyle style);
    Color separatorColor = Color::rgb(200, 199, 204);
    // Given to each cell the table shows (once set).
    void setSeparatorInset(const EdgeInsets& insets) { m_separatorInset = insets; }
    std::optional<EdgeInsets> separatorInset() const { return m_separatorInset; }
    EdgeInsets layoutMargins { 8, 15, 8, 15 };
    // A plain table draws empty separators below its last row down to its bottom edge, unless it has a
    // footer view (an empty one is enough).
    bool showsPlaceholderSeparators() const;

    // Views above the first and below the last section, as wide as the table.
    void setTableHeaderView(std::shared_ptr<View> view);
    const std::shared_ptr<View>& tableHeaderView() const { return m_tableHeader; }
    void setTableFooterView(std::shared_ptr<View> view);
    const std::shared_ptr<View>& tableFooterView() const { return m_tableFooter; }
    void setBackgroundView(std::shared_ptr<View> view);
    const std::shared_ptr<View>& backgroundView() const { return m_backgroundView; }

    // Reuse.
    using CellFactory = std::function<TableViewCellPtr()>;
    void registerCellFactory(const std::string& identifier, CellFactory factory);
    template<typename T>
    void registerClass(const std::string& identifier)
    {
        registerCellFactory(identifier, [identifier] { return std::make_shared<T>(TableViewCellStyle::Default, identifier); });
    }
    // A pooled cell, else a new one of the registered class, else nothing.
    TableViewCellPtr dequeueReusableCellWithIdentifier(const std::string& identifier);
    // Always a cell (a plain default cell with a logged error when nothing is registered).
    TableViewCellPtr dequeueReusableCellWithIdentifier(const std::string& identifier, const IndexPath& indexPath);

    // Data.
    void reloadData();
    int numberOfSections();
    int numberOfRowsInSection(int section);
    bool isValid(const IndexPath& indexPath);
    std::vector<std::string> sectionIndexTitles();

    // What is shown.
    // The cell shown for the row, or nothing when the row is out of view (or does not exist).
    TableViewCellPtr cellForRowAtIndexPath(const IndexPath& indexPath);
    std::vector<TableViewCellPtr> visibleCells();
    std::vector<IndexPath> indexPathsForVisibleRows();
    std::optional<IndexPath> indexPathForCell(const TableViewCell& cell);
    // `point` in the table's content coordinates.
    std::optional<IndexPath> indexPathForRowAtPoint(Point point);
    Rect rectForRowAtIndexPath(const IndexPath& indexPath);
    Rect rectForSection(int section);
    Rect rectForHeaderInSection(int section);
    Rect rectForFooterInSection(int section);
    std::shared_ptr<View> headerViewForSection(int section);
    std::shared_ptr<View> footerViewForSection(int section);

    // Changes of the rows. The data source must already hold the new rows; the table reads its counts
    // again and shows the change (recorded with its animation name). Rows that do not exist are skipped.
    void beginUpdates();
    void endUpdates();
    void insertRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation animation);
    void deleteRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation animation);
    void reloadRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation animation);
    void insertSections(const std::vector<int>& sections, TableViewRowAnimation animation);
    void deleteSections(const std::vector<int>& sections, TableViewRowAnimation animation);
    void reloadSections(const std::vector<int>& sections, TableViewRowAnimation animation);

    void scrollToRowAtIndexPath(const IndexPath& indexPath, TableViewScrollPosition position, bool animated);

    // Selection. selectRow/deselectRow from code do not call the delegate; a tap does.
    bool allowsSelection = true;
    bool allowsMultipleSelection = false;
    bool allowsSelectionDuringEditing = false;
    void selectRowAtIndexPath(const IndexPath& indexPath, bool animated, TableViewScrollPosition position);
    void deselectRowAtIndexPath(const IndexPath& indexPath, bool animated);
    std::optional<IndexPath> indexPathForSelectedRow() const;
    std::vector<IndexPath> indexPathsForSelectedRows() const;

    bool isEditing() const { return m_editing; }
    void setEditing(bool editing, bool animated = false);

    Color sectionIndexColor = Color::rgb(0, 122, 255);
    std::optional<Color> sectionIndexBackgroundColor;

    void layoutSubviews() override;
    void draw(gfx::Painter& painter, const Rect& bounds) const override;
    void touchesEnded(const Touch& touch) override;

protected:
    void contentOffsetDidChange() override;
    bool handleSidewaysPan(Point windowStart, Point translation) override;

private:
    // Puts the index strip over the rows at the right edge of the visible bounds.
    void layoutSectionIndex();
    friend class Driver;
    friend struct TestHooks;

    // A person's actions on the table (reached through the Driver).
    // Taps the row: scrolls it into view first when needed; false when the row does not exist.
    bool tapRow(const IndexPath& indexPath);
    // Swipes the row left: shows its delete button when it can be deleted (false otherwise).
    bool swipeToDelete(const IndexPath& indexPath);
    // Touches a title of the section index; false when the index has no such title.
    bool tapSectionIndexTitle(const std::string& title);
    // Cells waiting in the pool.
    size_t reusePoolSize() const;

    struct SectionGeometry {
        double headerY = 0, headerH = 0;
        double footerY = 0, footerH = 0;
        std::vector<double> rowY;
        std::vector<double> rowH;
        double top() const { return headerY; }
        double bottom() const { return footerY + footerH; }
    };

    void ensureLoaded();
    void queryGeometry();
    void layoutTableViews();
    void updateVisibleCells();
    void recycle(const IndexPath& ip, const TableViewCellPtr& cell);
    std::shared_ptr<View> makeSectionView(int section, bool header);
    void applyUpdate(TableViewUpdate update);
    void refreshAfterChange();
    bool canDelete(const IndexPath& ip);
    void hideDeleteConfirmations();
    void userSelect(const IndexPath& ip);

    TableViewStyle m_style;
    std::weak_ptr<TableViewDataSource> m_dataSource;
    std::weak_ptr<TableViewDelegate> m_tableDelegate;
    TableViewCellSeparatorStyle m_separatorStyle = TableViewCellSeparatorStyle::SingleLine;
    std::optional<EdgeInsets> m_separatorInset;
    std::shared_ptr<View> m_tableHeader;
    std::shared_ptr<View> m_tableFooter;
    std::shared_ptr<View> m_backgroundView;

    std::map<std::string, CellFactory> m_factories;
    std::map<std::string, std::vector<TableViewCellPtr>> m_pool;
    std::map<IndexPath, TableViewCellPtr> m_visible;
    std::map<int, std::shared_ptr<View>> m_headerViews;
    std::map<int, std::shared_ptr<View>> m_footerViews;
    std::vector<SectionGeometry> m_sections;
    std::vector<std::string> m_indexTitles;
    // The index strip, kept above the rows at the right edge of what is in view.
    std::shared_ptr<View> m_indexView;
    std::set<IndexPath> m_selected;
    std::vector<TableViewUpdate> m_updateLog;
    int m_updateDepth = 0;
    bool m_pendingRefresh = false;
    bool m_loaded = false;
    bool m_updatingCells = false;
    bool m_editing = false;
};

using TableViewPtr = std::shared_ptr<TableView>;

} // namespace ui
