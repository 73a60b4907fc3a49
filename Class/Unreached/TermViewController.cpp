/*
 * Shows a list of school terms, lets the user add one through a picker panel, and stores the
 * chosen one in the user defaults. Terms come from a bundled JSON file into m_termsArray, which
 * backs the table; deletions and additions change only that array. Both a row tap and its check
 * button lead to askToChoose, which remembers the row until the alert is answered. Confirming
 * saves year and term, closes the screen and calls backBlock. Check marks are worked out from the
 * saved values whenever a cell is built.
 */
#include "Class/Unreached/TermViewController.h"
#include "Class/App/ScreenRegistry.h"
#include "Class/App/ThemeManager.h"

#include "Platform/Core/Bundle.h"
#include "Platform/Core/Dates.h"
#include "Platform/Core/Dispatch.h"
#include "Platform/Core/Files.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/Log.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Device/Environment.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/BarButtonItem.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/NavigationController.h"

namespace kestro {
namespace {

constexpr const char* kTermArea = "term";
const ui::Color kTermThemeBlue = ui::Color::rgb(32, 81, 148);
// Used for both the screen background and the strip in the table header, so the strip blends into
// the background.
const ui::Color kStripColour = ui::Color::rgb(229, 235, 242);

} // namespace

// Reads only the two texts. isChecked is not part of the file; it is set when the term's cell is
// built.
std::shared_ptr<Term> Term::initWithPropertiesDictionary(const core::Value& dictionary)
{
    auto term = std::make_shared<Term>();
    term->year = core::textAt(dictionary, "year");
    term->term = core::textAt(dictionary, "term");
    return term;
}

std::string Term::description() const
{
    return "year : " + year + "\nterm : " + term;
}

// Has no effect on a screen outside a navigation controller. The theme colour is read at each
// call, so a changed theme is picked up the next time a screen calls this.
void styleTimetableNavigationBar(ui::ViewController& screen)
{
    auto* nav = screen.navigationController();
    if (!nav)
        return;
    auto bar = nav->navigationBar();
    bar->barTintColor = ThemeManager::sharedInstance().navigationBarColor();
    bar->titleColor = ui::Color::white();
    bar->tintColor = ui::Color::white();
    bar->titleFont = ui::Font::boldSystem(18);
    nav->updateBar();
    bar->setNeedsDisplay();
}

// ---- TermCell

TermCell::TermCell()
    : ui::TableViewCell(ui::TableViewCellStyle::Default, kIdentifier)
{
    checkButton = std::make_shared<ui::Button>(ui::Rect { 15, 20, 24, 24 });
    // The handler holds a bare this, so the button must not be used after its cell is gone.
    checkButton->addTarget([this] { checkAction(); }, ui::TouchUpInside);
    contentView()->addSubview(checkButton);
    // Starts 15 points right of the check button: 15 + 24 + 15 = 54.
    termLabel = std::make_shared<ui::Label>(ui::Rect { 54, 17, 250, 30 });
    termLabel->font = ui::Font::system(16);
    termLabel->textColor = ui::Color::rgb(51, 51, 51);
    contentView()->addSubview(termLabel);
}

// Hands the row number on through the button's tag, since choseTerm receives only the button. The
// tag is copied at the moment of the tap because a reused cell gets a new one. Without a living
// delegate the tap is ignored.
void TermCell::checkAction()
{
    if (auto d = delegate.lock()) {
        checkButton->setTag(tag());
        d->choseTerm(*checkButton);
    }
}

// The check image is chosen here, so changing isChecked has no visible effect until setNeedsLayout
// is called, as the cell method of the controller does.
void TermCell::layoutSubviews()
{
    ui::TableViewCell::layoutSubviews();
    checkButton->setBackgroundImage(ui::Image::named(isChecked ? "task_state_checked" : "task_state_unchecked"));
}

// ---- TermViewController

TermViewController::TermViewController()
{
    // The list (0, 0, W, H - 64) and the panel at the foot start below the bar.
    extendsUnderNavigationBar = false;
    setTitle(core::L("CP_TITLE_TERM"));
    // Gives 15 entries, from "2005-2006" to "2019-2020". initTermView looks up the current year by
    // this exact text form, so both must build it in the same way.
    for (int y = 2005; y <= 2019; ++y)
        m_years.push_back(std::to_string(y) + "-" + std::to_string(y + 1));
}

void TermViewController::viewDidLoad()
{
    auto size = device::Environment::current().screenSize();
    double W = size.width, H = size.height;

    m_backButton = std::make_shared<ui::Button>(ui::Rect { 0, 0, 51, 30 });
    m_backButton->setImage(ui::Image::named("bb_back_bt.png"));
    m_backButton->addTarget(ui::weakly(*this, &TermViewController::backAction), ui::TouchUpInside);
    navigationItem().setLeftBarButtonItem(ui::BarButtonItem::withCustomView(m_backButton));

    view()->setBackgroundColor(kStripColour);

    auto self = core::sharedFrom(*this);
    // The screen height less 64 for the area above the view, which starts below the navigation
    // bar.
    m_tableView = std::make_shared<ui::TableView>(ui::Rect { 0, 0, W, H - 64 }, ui::TableViewStyle::Plain);
    m_tableView->setBackgroundColor(ui::Color::clear());
    // An empty footer stops a plain table from drawing separator lines below its last row.
    m_tableView->setTableFooterView(std::make_shared<ui::View>());
    m_tableView->registerCellFactory(TermCell::kIdentifier, [] { return std::make_shared<TermCell>(); });
    // Handed over as weak pointers: the controller owns the table, so strong ones would form a
    // cycle.
    m_tableView->setDataSource(std::weak_ptr<ui::TableViewDataSource>(self));
    m_tableView->setDelegate(std::weak_ptr<ui::TableViewDelegate>(self));
    view()->addSubview(m_tableView);

    // Called after the table is added so that the overlay lies above it.
    initTermView();

    showHUD(core::L("CP_LOADING"), false);
    // The delay lets the loading indicator appear before the file is read. The call is bound
    // weakly, so the screen may be closed in the meantime.
    core::dispatch::after(0.5, ui::weakly(*this, &TermViewController::loadTermDatas));
}

// Applied at each appearance, not once at load, because the bar belongs to the navigation
// controller and is shared with its other screens.
void TermViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    styleTimetableNavigationBar(*this);
}

// Builds the panel for adding a term inside a full-size overlay that starts hidden; addTermAction
// shows both. It needs m_years filled, which the constructor has done, because the current year is
// selected at the end.
void TermViewController::initTermView()
{
    auto size = device::Environment::current().screenSize();
    double W = size.width, H = size.height;
    m_overLayView = std::make_shared<ui::View>(view()->bounds());
    m_overLayView->setBackgroundColor(ui::Color::rgb(173, 176, 182, 0.7));
    m_overLayView->setHidden(true);
    // The recogniser sits on the overlay, which also contains the panel, so the tap position
    // decides whether the tap was outside.
    auto tap = std::make_shared<ui::TapGestureRecognizer>(ui::weakly(*this, [](TermViewController& s, ui::GestureRecognizer& g) {
        // Taps inside the panel belong to its buttons and picker.
        if (!s.m_termView->pointInside(g.locationInView(s.m_termView.get())))
            s.overLayClick();
    }));
    tap->cancelsTouchesInView = false;
    m_overLayView->addGestureRecognizer(tap);

    // Places the panel at the foot of a view that starts 64 points down the screen. At a screen
    // height of 568, y = 568 - 20 - 44 - 256 = 248, and the panel ends at 504, which is 568 - 64.
    m_termView = std::make_shared<ui::View>(ui::Rect { 0, H - 20 - 44 - 256, W, 256 });
    m_termView->setBackgroundColor(ui::Color::white());
    auto cancel = std::make_shared<ui::Button>(ui::Rect { 10, 5, 60, 30 });
    cancel->setTitle(core::L("CP_CANCLE"));
    cancel->setTitleColor(kTermThemeBlue);
    m_termView->addSubview(cancel);
    auto label = std::make_shared<ui::Label>(ui::Rect { (W - 160) / 2, 5, 160, 30 });
    label->textAlignment = ui::TextAlignment::Center;
    label->setText(core::L("CP_SELECT_YEARTERM"));
    m_termView->addSubview(label);
    m_createButton = std::make_shared<ui::Button>(ui::Rect { W - 70, 5, 60, 30 });
    m_createButton->setTitle(core::L("CP_CREAT"));
    m_createButton->setTitleColor(kTermThemeBlue);
    m_createButton->addTarget(ui::weakly(*this, &TermViewController::doneAction), ui::TouchUpInside);
    m_termView->addSubview(m_createButton);
    // Fills the panel below its 40-point button row: 40 + 216 = 256.
    m_pickerView = std::make_shared<ui::PickerView>(ui::Rect { 0, 40, W, 216 });
    auto self = core::sharedFrom(*this);
    // The picker needs its data source before a row is selected below.
    m_pickerView->setDataSource(std::weak_ptr<ui::PickerViewDataSource>(self));
    m_pickerView->setDelegate(std::weak_ptr<ui::PickerViewDelegate>(self));
    m_termView->addSubview(m_pickerView);
    m_overLayView->addSubview(m_termView);
    view()->addSubview(m_overLayView);

    // Preselects the school year that begins in the current calendar year: in 2016 the text is
    // "2016-2017", row 11. Outside 2005 to 2019 nothing matches and the picker keeps its own
    // selection.
    int year = core::Calendar().components(core::Clock::current().now()).year;
    std::string pair = std::to_string(year) + "-" + std::to_string(year + 1);
    for (size_t i = 0; i < m_years.size(); ++i)
        if (m_years[i] == pair)
            m_pickerView->selectRow(static_cast<int>(i), 0, true);
}

// Rebuilds the list from the bundled file. A missing or unreadable file, or content that is not a
// JSON array, leaves an empty list, and array entries that are not objects are skipped. In each of
// these cases the table is reloaded and the loading indicator removed.
void TermViewController::loadTermDatas()
{
    m_termsArray.clear();
    std::string path = core::Bundle::pathForResource("terms", "json");
    core::Value list;
    if (!path.empty())
        if (auto text = core::files::read(path))
            list = core::Value::parse(*text, nullptr, false);
    if (list.is_array())
        for (const auto& entry : list)
            if (entry.is_object())
                m_termsArray.push_back(Term::initWithPropertiesDictionary(entry));
    m_tableView->reloadData();
    hideHUD();
}

void TermViewController::addTermAction()
{
    m_overLayView->setHidden(false);
    m_termView->setHidden(false);
    // The enlarged, transparent starting state is set outside the animation block, so the panel
    // shrinks to its normal size while fading in.
    m_termView->setTransform(ui::Transform::scale(1.3, 1.3));
    m_termView->setAlpha(0);
    // The animation holds the panel itself, not the controller, so it stays valid if the screen
    // goes away.
    auto panel = m_termView;
    ui::View::animate(0.35, [panel] {
        panel->setAlpha(1);
        panel->setTransform(ui::Transform::identity());
    });
}

void TermViewController::overLayClick()
{
    m_overLayView->setHidden(true);
    auto panel = m_termView;
    auto overlay = m_overLayView;
    ui::View::animate(0.15, [panel] {
        panel->setTransform(ui::Transform::scale(1.3, 1.3));
        panel->setAlpha(0);
    }, [panel, overlay](bool) {
        overlay->setHidden(true);
        panel->setHidden(true);
    });
}

// Takes the picker's current rows directly, so it does not depend on pickerViewDidSelectRow having
// run. The new term goes to the end of the list and is not saved as the chosen one.
void TermViewController::doneAction()
{
    auto term = std::make_shared<Term>();
    int yearRow = m_pickerView->selectedRowInComponent(0);
    int termRow = m_pickerView->selectedRowInComponent(1);
    // Clamping keeps at() from throwing when the picker reports a row outside the list: -1 becomes
    // 0, and 20 becomes 14 with 15 years. The term line clamps to 0 or 1, so m_terms must hold at
    // least two entries.
    term->year = m_years.at(static_cast<size_t>(std::clamp(yearRow, 0, static_cast<int>(m_years.size()) - 1)));
    term->term = m_terms.at(static_cast<size_t>(std::clamp(termRow, 0, 1)));
    m_termsArray.push_back(term);
    m_tableView->reloadData();
}

// The tag is the row number that TermCell::checkAction has just put on the button.
void TermViewController::choseTerm(ui::Button& checkButton)
{
    askToChoose(checkButton.tag());
}

void TermViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    // The whole row chooses its term, as its check button does; it does not stay marked.
    tableView.deselectRowAtIndexPath(indexPath, true);
    askToChoose(indexPath.row);
}

// The answer arrives later, in alertViewClickedButtonAtIndex, which gets only a button index; the
// row therefore waits in m_clickIndex.
void TermViewController::askToChoose(int row)
{
    m_clickIndex = row;
    auto alert = std::make_shared<ui::AlertView>(core::L("CP_SUER_MODIFYTERM"), "", core::L("CP_CANCLE"),
        std::vector<std::string> { core::L("CP_CONFIRMS") });
    alert->setDelegate(core::sharedFrom(*this));
    alert->show();
}

void TermViewController::alertViewClickedButtonAtIndex(ui::AlertView&, int index)
{
    // Index 0 is the cancel button. The alert has one other button, so a different index means
    // confirmation.
    if (index == 0) {
        core::log::info(kTermArea, "取消");
        return;
    }
    // The row was stored when the question was asked, so it is checked against the list as it is
    // now.
    if (m_clickIndex < 0 || static_cast<size_t>(m_clickIndex) >= m_termsArray.size())
        return;
    for (const auto& term : m_termsArray)
        term->isChecked = false;
    const auto& chosen = m_termsArray[static_cast<size_t>(m_clickIndex)];
    chosen->isChecked = true;
    // Saving has to come before reloadData: the cells compare their terms with these stored values
    // to decide which one is marked.
    auto& defaults = core::UserDefaults::standard();
    defaults.setString(chosen->year, kYearKey);
    defaults.setString(chosen->term, kTermKey);
    defaults.synchronize();
    core::log::info(kTermArea, "Term:" + chosen->description());
    m_tableView->reloadData();
    // Copied to a local because the pop may release this controller, after which the member could
    // no longer be read. The copy is called after the pop has been requested, and an empty
    // callback is skipped.
    auto back = backBlock;
    if (auto* nav = navigationController())
        nav->popViewController(true);
    if (back)
        back();
}

// Leaves without saving and without calling backBlock, unlike a confirmed choice.
void TermViewController::backAction()
{
    if (auto* nav = navigationController())
        nav->popViewController(true);
}

void TermViewController::showHUD(const std::string& text, bool dim)
{
    m_HUD.show(view(), text, dim);
}

void TermViewController::hideHUD()
{
    m_HUD.hide();
}

int TermViewController::tableViewNumberOfRowsInSection(ui::TableView&, int)
{
    return static_cast<int>(m_termsArray.size());
}

ui::TableViewCellPtr TermViewController::tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    auto cell = std::dynamic_pointer_cast<TermCell>(tableView.dequeueReusableCellWithIdentifier(TermCell::kIdentifier));
    if (!cell)
        cell = std::make_shared<TermCell>();
    // Throws for a row past the end, so the table must be reloaded or updated whenever
    // m_termsArray changes.
    const auto& term = m_termsArray.at(static_cast<size_t>(indexPath.row));
    cell->termLabel->setText(core::LF("CP_VYEAR_VTERM", { term->year, term->term }));
    // The tag carries the row for checkAction and has to be set again on each reuse.
    cell->setTag(indexPath.row);
    cell->delegate = core::sharedFrom(*this);
    auto& defaults = core::UserDefaults::standard();
    // Both parts must match the saved choice. Computing the mark here keeps it right after a
    // reload and for a term chosen on an earlier visit.
    term->isChecked = defaults.stringForKey(kYearKey) == term->year && defaults.stringForKey(kTermKey) == term->term;
    cell->isChecked = term->isChecked;
    // Makes layoutSubviews run again, which swaps the check image on a reused cell.
    cell->setNeedsLayout();
    return cell;
}

// Builds a new header on each request. Its 88 points are divided into a 22-point strip, the
// 44-point add button, and 22 clear points beneath.
std::shared_ptr<ui::View> TermViewController::tableViewViewForHeaderInSection(ui::TableView& tableView, int)
{
    double W = tableView.width();
    auto header = std::make_shared<ui::View>(ui::Rect { 0, 0, W, 88 });
    header->setBackgroundColor(ui::Color::clear());
    auto strip = std::make_shared<ui::View>(ui::Rect { 0, 0, W, 22 });
    strip->setBackgroundColor(kStripColour);
    header->addSubview(strip);
    auto add = std::make_shared<ui::Button>(ui::Rect { 0, 22, W, 44 });
    add->setBackgroundColor(ui::Color::rgb(207, 213, 220));
    add->setTitle(core::L("CP_ADDNEW_TERM"));
    add->setTitleColor(ui::Color::black());
    add->titleEdgeInsets = { 0, 10, 0, -19 };
    add->setImage(ui::Image::named("course_add"));
    add->accessibilityIdentifier = "addTerm";
    add->addTarget(ui::weakly(*this, &TermViewController::addTermAction), ui::TouchUpInside);
    header->addSubview(add);
    return header;
}

void TermViewController::tableViewCommitEditingStyle(ui::TableView& tableView, ui::TableViewCellEditingStyle style, const ui::IndexPath& indexPath)
{
    if (style != ui::TableViewCellEditingStyle::Delete || static_cast<size_t>(indexPath.row) >= m_termsArray.size())
        return;
    // The array has to shrink before the table removes the row, since the table's row count comes
    // from it. The saved choice in the defaults is left alone, even when its own term is deleted.
    m_termsArray.erase(m_termsArray.begin() + indexPath.row);
    tableView.deleteRowsAtIndexPaths({ indexPath }, ui::TableViewRowAnimation::Fade);
}

// Component 0 is the school year and component 1 the term; the other picker methods follow the
// same numbering.
int TermViewController::pickerViewNumberOfRowsInComponent(ui::PickerView&, int component)
{
    return component == 0 ? static_cast<int>(m_years.size()) : static_cast<int>(m_terms.size());
}

std::optional<std::string> TermViewController::pickerViewTitleForRow(ui::PickerView&, int row, int component)
{
    if (component == 0)
        return core::LF("CP_VYEAR", { m_years.at(static_cast<size_t>(row)) });
    return core::LF("CP_VTERM", { m_terms.at(static_cast<size_t>(row)) });
}

// The cast gives null when there is no view to reuse or it is not a label; a new label is then set
// up. The text is set in both cases, because a reused label still shows its former row.
std::shared_ptr<ui::View> TermViewController::pickerViewViewForRow(ui::PickerView& picker, int row, int component, std::shared_ptr<ui::View> reusing)
{
    auto label = std::dynamic_pointer_cast<ui::Label>(reusing);
    if (!label) {
        label = std::make_shared<ui::Label>();
        label->adjustsFontSizeToFitWidth = true;
        label->textAlignment = ui::TextAlignment::Center;
        label->setBackgroundColor(ui::Color::clear());
    }
    label->setText(pickerViewTitleForRow(picker, row, component).value_or(""));
    return label;
}

// The year column has a fixed 200 points and the term column takes the rest: 120 in a picker 320
// wide.
double TermViewController::pickerViewWidthForComponent(ui::PickerView& picker, int component)
{
    return component == 0 ? 200 : picker.width() - 200;
}

// Only logs the movement; the selection is read when doneAction runs.
void TermViewController::pickerViewDidSelectRow(ui::PickerView&, int row, int component)
{
    if (component == 0)
        core::log::debug(kTermArea, "第0列:" + m_years.at(static_cast<size_t>(row)));
    else
        core::log::debug(kTermArea, "第1列:" + m_terms.at(static_cast<size_t>(row)));
}

KESTRO_REGISTER_SCREEN(TermViewController)

} // namespace kestro
