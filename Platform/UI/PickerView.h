#pragma once
// A spinning-wheel picker: components side by side, each a column of rows shown as titles or as
// views the delegate makes. selectRow from code moves a wheel without telling the delegate; a
// person's pick (pickRow) moves it and calls didSelectRow. A finger dragging a column up or down
// turns it a row per row height it travels (a swipe flicks it by the rows of its 100 points) and
// tells the delegate once, where the wheel comes to rest. The rows are read at the first layout, so
// a wheel is drawn with its selected row before anyone asks for it.

#include "Platform/UI/View.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {

class PickerView;

class PickerViewDataSource {
public:
    virtual ~PickerViewDataSource() = default;
    virtual int numberOfComponentsInPickerView(PickerView&) = 0;
    virtual int pickerViewNumberOfRowsInComponent(PickerView&, int component) = 0;
};

class PickerViewDelegate {
public:
    virtual ~PickerViewDelegate() = default;
    virtual std::optional<std::string> pickerViewTitleForRow(PickerView&, int row, int component)
    {
        (void)row; (void)component;
        return std::nullopt;
    }
    // A view for the row instead of a title; `reusing` is the view shown for it before, if any.
    virtual std::shared_ptr<View> pickerViewViewForRow(PickerView&, int row, int component, std::shared_ptr<View> reusing)
    {
        (void)row; (void)component; (void)reusing;
        return nullptr;
    }
    // Negative: the picker shares its width out evenly.
    virtual double pickerViewWidthForComponent(PickerView&, int component) { (void)component; return -1; }
    virtual double pickerViewRowHeightForComponent(PickerView&, int component) { (void)component; return -1; }
    virtual void pickerViewDidSelectRow(PickerView&, int row, int component) { (void)row; (void)component; }
};

class PickerView : public View {
public:
    static constexpr double kDefaultRowHeight = 32;
    explicit PickerView(Rect frame = {});

    void setDataSource(std::weak_ptr<PickerViewDataSource> ds);
    void setDelegate(std::weak_ptr<PickerViewDelegate> d);
    std::shared_ptr<PickerViewDataSource> dataSource() const { return m_dataSource.lock(); }
    std::shared_ptr<PickerViewDelegate> delegate() const { return m_delegate.lock(); }
    bool showsSelectionIndicator = true;

    int numberOfComponents();
    int numberOfRowsInComponent(int component);
    void reloadAllComponents();
    // Reads the rows of one component again; its selection stays where it was, within the new range.
    void reloadComponent(int component);

    // Moves a wheel (kept in range; -1 when the component has no rows). No delegate call.
    void selectRow(int row, int component, bool animated);
    int selectedRowInComponent(int component);
    // The title the delegate gives a row (or the text of its row view).
    std::string titleForRow(int row, int component);
    // The row view shown for a row (when the delegate makes views).
    std::shared_ptr<View> viewForRow(int row, int component);
    Size rowSizeForComponent(int component);

    // A person turns a wheel to `row` (or to the row titled `title`); false when there is no such row.
    bool pickRow(int row, int component);
    bool pickTitle(const std::string& title, int component);
    // The column under a point of the picker's own coordinates (-1 when none).
    int componentAt(Point local);
    // A finger turns a wheel by `rows` (positive: later rows come to the middle), stopping at its
    // ends; false when it did not move.
    bool turn(int component, int rows);

    void layoutSubviews() override;

    void draw(gfx::Painter& painter, const Rect& bounds) const override;
    std::string dumpKind() const override { return "picker"; }
    std::string textContent() const override;
    bool isInteractive() const override { return true; }

private:
    void ensureLoaded();

    std::weak_ptr<PickerViewDataSource> m_dataSource;
    std::weak_ptr<PickerViewDelegate> m_delegate;
    std::vector<int> m_rows;
    std::vector<int> m_selected;
    // Rows drawn each side of the selected one: as many as a wheel of the usual 200 to 216 points shows.
    static constexpr int kShownEachSide = 3;
    // Titles of the selected rows and their neighbours, read when the selection changes (for drawing).
    std::vector<std::vector<std::string>> m_shownTitles;
    std::vector<std::map<int, std::shared_ptr<View>>> m_rowViews;
    bool m_loaded = false;
    void refreshShown(int component);
    void dragged(GestureRecognizer& g);

    // The column a drag began on and the row it was showing then.
    int m_dragComponent = -1;
    int m_dragFrom = 0;
};

} // namespace ui
