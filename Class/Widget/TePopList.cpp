/*
 * Runs a one-choice popup whose views, frames and handlers are built in the constructor. The table
 * asks ListSource for rows, and ListSource configures recycled cells from the chooser's texts and
 * its selected index. A press travels from the cell's covering button through its delegate, which
 * is again ListSource, to rowPressed(), which calls the block, moves the check mark and closes the
 * popup. The check mark is drawn only while a cell is being configured, so a change of the
 * selected index has to be followed by a table reload.
 */
#include "Class/Widget/TePopList.h"

#include "Platform/Core/Log.h"
#include "Platform/Device/Environment.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/Image.h"
#include "Platform/UI/Window.h"

namespace kestro {

namespace {

// Asked anew on each call, so a layout pass uses the current width, while frames set in a
// constructor keep the width of that moment.
ui::Size popListScreen()
{
    auto s = device::Environment::current().screenSize();
    return { s.width, s.height };
}

const ui::Color kPopListLineColor = ui::Color::rgb(153, 153, 153);

} // namespace

// The list's data source, delegate and the rows' delegate; held by the chooser, weakly by the list.
class TePopList::ListSource : public ui::TableViewDataSource, public ui::TableViewDelegate, public TePopListCellDelegate {
public:
    // A shared pointer to the owner would form a cycle, since the chooser holds this object in
    // m_source.
    explicit ListSource(TePopList& owner) : m_owner(owner) { }
    int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return static_cast<int>(m_owner.m_datasource.size()); }
    double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return 40; }
    ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override
    {
        auto cell = TePopListCell::cellWithTableView(tableView);
        // A new cell has an empty weak pointer and gets the source here; a recycled one keeps the
        // delegate it already has while that is alive.
        if (!cell->hasDelegate())
            cell->delegate = m_owner.m_source;
        size_t row = static_cast<size_t>(indexPath.row);
        // A row past the end gets an empty text instead of reading outside the list. A negative
        // row is caught too, because the cast to size_t turns it into a huge number.
        cell->configWithName(row < m_owner.m_datasource.size() ? m_owner.m_datasource[row] : std::string(),
                             indexPath.row == m_owner.m_selectedIndex, indexPath);
        return cell;
    }
    // The press button over each row takes the touches.
    void tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { }
    void tepopListCellDidSelectIndexPath(const ui::IndexPath& indexPath) override { m_owner.rowPressed(indexPath); }

private:
    TePopList& m_owner;
};

// Subviews are added in order, with the press button last so that it lies over the name and the
// check mark and takes their touches. The line starts at 39.5 and is 0.5 high, so it ends exactly
// at the bottom of the 40-point row.
TePopListCell::TePopListCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
    double W = popListScreen().width;
    m_nameL = ui::make<ui::Label>();
    m_nameL->font = ui::Font::system(14);
    m_nameL->textColor = ui::Color::rgb(51, 51, 51);
    m_checkBtn = ui::make<ui::Button>();
    m_line = ui::make<ui::Label>(ui::Rect { 5, 39.5, W - 40, 0.5 });
    m_line->setBackgroundColor(kPopListLineColor);
    m_pressBtn = ui::make<ui::Button>(ui::Rect { 0, 0, W - 30, 40 });
    m_pressBtn->onTouchUpInside = [this] { pressBtnClick(); };
    for (const auto& v : std::vector<std::shared_ptr<ui::View>> { m_nameL, m_checkBtn, m_line, m_pressBtn })
        contentView()->addSubview(v);
}

std::shared_ptr<TePopListCell> TePopListCell::cellWithTableView(ui::TableView& tableView)
{
    // The cast yields null both for an empty reuse queue and for a cell of another class; either
    // way a new cell is made below.
    if (auto cell = std::dynamic_pointer_cast<TePopListCell>(tableView.dequeueReusableCellWithIdentifier(kReuseIdentifier)))
        return cell;
    return std::make_shared<TePopListCell>(ui::TableViewCellStyle::Default, kReuseIdentifier);
}

// Must run each time a cell is handed out: a press reports the index path stored here, so a
// recycled cell would otherwise report its former row.
void TePopListCell::configWithName(const std::string& name, bool selected, const ui::IndexPath& indexPath)
{
    m_nameL->setText(name);
    m_indexPath = indexPath;
    // The null image is needed as well, to clear the check mark a recycled cell may still carry.
    m_checkBtn->setImage(selected ? ui::Image::named("sq_select") : nullptr, ui::StateNormal);
}

void TePopListCell::pressBtnClick()
{
    // The delegate is held weakly, so a press after the source has gone does nothing.
    if (auto d = delegate.lock())
        d->tepopListCellDidSelectIndexPath(m_indexPath);
}

void TePopListCell::layoutSubviews()
{
    ui::TableViewCell::layoutSubviews();
    double W = popListScreen().width;
    // At a screen width of 375 the name spans 15 to 295 and the check mark 305 to 330.
    m_nameL->setFrame({ 15, 0, W - 95, 40 });
    m_checkBtn->setFrame({ W - 70, 7, 25, 25 });
}

TePopList::TePopList(std::vector<std::string> datasource, SelectBlock block)
    : ui::View({ 0, 0, popListScreen().width, popListScreen().height })
    , m_datasource(std::move(datasource))
    , m_block(std::move(block))
{
    auto [W, H] = popListScreen();
    setBackgroundColor(ui::Color::rgb(0, 0, 0, 0.6));
    // Taps on the dimmed layer are swallowed: the chooser closes only by its buttons or a row.
    addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([](ui::GestureRecognizer&) { }));
    // Made before the table, which receives it below as both data source and delegate.
    m_source = std::make_shared<ListSource>(*this);

    // The 200 points of height are split into head 40, table 120 and foot 40, so three 40-point
    // rows show at once. Change one part and the others, with their y offsets, must follow.
    m_bgView = ui::make<ui::View>(ui::Rect { 15, (H - 200) / 2, W - 30, 200 });
    m_bgView->setBackgroundColor(ui::Color::white());
    m_bgView->layer().cornerRadius = 3;
    m_bgView->setClipsToBounds(true);
    addSubview(m_bgView);

    m_headView = ui::make<ui::View>(ui::Rect { 0, 0, W - 30, 40 });
    auto headLine = ui::make<ui::View>(ui::Rect { 0, 39, W - 30, 0.5 });
    headLine->setBackgroundColor(kPopListLineColor);
    m_headView->addSubview(headLine);
    // Same x and size as the check marks in the rows, so the two line up 15 points from the card's
    // right edge.
    m_closeBtn = ui::make<ui::Button>(ui::Rect { W - 70, 7, 25, 25 });
    m_closeBtn->setImage(ui::Image::named("sq_close"));
    m_closeBtn->onTouchUpInside = [this] { hide(); };
    m_headView->addSubview(m_closeBtn);
    m_titleLabel = ui::make<ui::Label>(ui::Rect { 15, 0, W - 80, 40 });
    m_titleLabel->font = ui::Font::system(14);
    m_titleLabel->setText("选择社区");
    m_titleLabel->textColor = ui::Color::rgb(245, 245, 245);
    m_headView->addSubview(m_titleLabel);
    m_bgView->addSubview(m_headView);

    m_tableview = ui::make<ui::TableView>(ui::Rect { 0, 40, W - 30, 120 }, ui::TableViewStyle::Plain);
    m_tableview->layer().shadowColor = ui::Color::black();
    m_tableview->layer().shadowOffset = { 4, 4 };
    m_tableview->layer().shadowOpacity = 0.8;
    m_tableview->layer().shadowRadius = 4;
    m_tableview->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    m_tableview->showsVerticalScrollIndicator = false;
    m_tableview->setTableFooterView(ui::make<ui::View>());
    m_tableview->setDataSource(m_source);
    m_tableview->setDelegate(m_source);
    m_bgView->addSubview(m_tableview);

    m_footView = ui::make<ui::View>(ui::Rect { 0, 160, W - 30, 40 });
    auto footLine = ui::make<ui::View>(ui::Rect { 0, 0, W - 30, 0.5 });
    footLine->setBackgroundColor(kPopListLineColor);
    m_footView->addSubview(footLine);
    m_confirmBtn = ui::make<ui::Button>(ui::Rect { 0, 0, W - 30, 40 });
    m_confirmBtn->setTitle("确定");
    m_confirmBtn->titleLabel()->font = ui::Font::system(14);
    m_confirmBtn->setTitleColor(ui::Color::black());
    // The block is not called here: a choice has already been handed over when its row was
    // pressed.
    m_confirmBtn->onTouchUpInside = [this] { hide(); };
    m_footView->addSubview(m_confirmBtn);
    m_bgView->addSubview(m_footView);
}

void TePopList::show()
{
    // Without a key window nothing is shown. The chooser must already be owned by a shared_ptr, or
    // shared_from_this() fails.
    if (auto window = ui::Window::keyWindow())
        window->addSubview(shared_from_this());
}

void TePopList::hide()
{
    ui::View::animate(2.0, [] { }, ui::weakly(*this, [](TePopList& self, bool) { self.removeFromSuperview(); }));
}

void TePopList::selectIndex(int index)
{
    if (index == 0)
        return;
    // The index is not checked against the list; one that matches no row leaves all rows unmarked.
    m_selectedIndex = index;
    m_tableview->reloadData();
}

void TePopList::rowPressed(const ui::IndexPath& indexPath)
{
    core::log::debug("TePopList", "tePopList tepopListCellDidSelectIndexPath indexpath=" + std::to_string(indexPath.section) + "-"
                     + std::to_string(indexPath.row));
    // Without a block the press ends here: the mark stays where it was and the popup stays open.
    if (!m_block)
        return;
    // The block runs before the index is stored, so a block that reads selectedIndex() still sees
    // the previous choice: pressing row 2 while row 1 is marked passes 2 but reads 1.
    m_block(indexPath.row);
    m_selectedIndex = indexPath.row;
    m_tableview->reloadData();
    hide();
}

} // namespace kestro
