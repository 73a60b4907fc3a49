/*
 * Builds the four row types of the admission screens in code and fills them from model items. The
 * table asks for a row through a cell's static factory, which reuses a queued cell or makes one;
 * the constructor lays out the fixed subviews, and selectTab or configData then sets what differs
 * from row to row. Taps travel the other way: the button's closure calls the cell, which passes
 * the tab, or the item's key and wanted status, to a weakly held delegate. Frames derive from the
 * screen width, not from the cell's own bounds.
 */
#include "Class/UI/Application/AdmissionCells.h"

#include "Class/Category/UIViewExtension.h"

#include "Platform/Device/Environment.h"
#include "Platform/Gfx/Text.h"
#include "Platform/UI/Action.h"

namespace kestro {
namespace {

double admissionScreenWidth()
{
    return device::Environment::current().screenSize().width;
}

struct TabLook {
    const char* label;
    const char* image;
    const char* selectedImage;
};
constexpr TabLook kTabs[] = {
    { "资格审核", "zigeshenhe", "zigeshenhe1" },
    { "住宿手续", "zhusushouxu", "zhusushouxu1" },
    { "入学手续", "ruxueshouxu", "ruxueshouxu1" },
};

// The cast gives null both for an empty queue and for a queued cell of another class, and either
// way a new cell is made. Its default arguments carry kReuseIdentifier, the same identifier the
// lookup uses. A reused cell still holds its former row's content, so callers must configure it
// again.
template <class Cell>
std::shared_ptr<Cell> dequeueAdmissionCell(ui::TableView& tableView)
{
    if (auto cell = std::dynamic_pointer_cast<Cell>(tableView.dequeueReusableCellWithIdentifier(Cell::kReuseIdentifier)))
        return cell;
    return std::make_shared<Cell>();
}

} // namespace

// Only the exact text "0" marks an item as optional; an empty or any other value leaves the name
// unmarked.
std::string admissionItemName(const std::string& name, const std::string& isRequired)
{
    return isRequired == "0" ? name + "(可选)" : name;
}

// ---- tab header

AdmissionTopCell::AdmissionTopCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
    double width = admissionScreenWidth();
    double third = width / 3;
    selectionStyle = ui::TableViewCellSelectionStyle::None;
    setBackgroundColor(ui::Color::rgb(0, 154, 67));
    contentView()->setBackgroundColor(ui::Color::rgb(0, 154, 67));
    for (int tab = 0; tab < 3; ++tab) {
        auto panel = std::make_shared<ui::View>(ui::Rect { third * tab, 0, third, kHeight });
        panel->setBackgroundColor(ui::Color::clear());
        // Tab 0 starts with its selected image, in step with the initial m_selected of 0.
        auto image = ui::Image::named(tab == 0 ? kTabs[tab].selectedImage : kTabs[tab].image);
        // The size falls back to 50 x 50 when the image is missing, so the button keeps a tappable
        // area and the label below it keeps its place.
        auto size = image ? image->size() : ui::Size { 50, 50 };
        auto button = ui::Button::create();
        // The frame is relative to the panel, whose middle is a sixth of the screen width. At
        // width 375 a 50 x 50 image gets x = 62.5 - 25 = 37.5 and y = 45 - 25 = 20; the label then
        // spans 80 to 100, inside the 120 of kHeight.
        button->setFrame({ width / 6 - size.width / 2, 45 - size.height / 2, size.width, size.height });
        button->setImage(image);
        button->setTag(tab);
        button->accessibilityIdentifier = std::string("admissionTab_") + std::to_string(tab);
        // The button lives inside the cell, so the cell is there whenever it is tapped.
        button->onTouchUpInside = [this, tab] { btnClick(tab); };
        panel->addSubview(button);
        auto label = std::make_shared<ui::Label>(ui::Rect { 0, button->maxY() + 10, third, 20 });
        label->textColor = ui::Color::white();
        label->textAlignment = ui::TextAlignment::Center;
        label->font = ui::Font::system(14);
        label->setText(kTabs[tab].label);
        panel->addSubview(label);
        contentView()->addSubview(panel);
        m_panels[tab] = panel;
        m_buttons[tab] = button;
        m_labels[tab] = label;
    }
}

std::shared_ptr<AdmissionTopCell> AdmissionTopCell::cellWithTableView(ui::TableView& tableView)
{
    return dequeueAdmissionCell<AdmissionTopCell>(tableView);
}

// Sets all three images, not just the two that change, so a reused cell is right whatever it
// showed before. It does not call the delegate, which lets the controller restore the selection
// without starting another request.
void AdmissionTopCell::selectTab(int tab)
{
    m_selected = tab;
    for (int i = 0; i < 3; ++i)
        m_buttons[i]->setImage(ui::Image::named(i == tab ? kTabs[i].selectedImage : kTabs[i].image));
}

void AdmissionTopCell::btnClick(int tab)
{
    // The header switches at once, before the delegate is told and without waiting for any reply.
    selectTab(tab);
    // Locking keeps the delegate alive for the length of the call; if it is already gone, the tap
    // only changes the images.
    if (auto d = delegate.lock())
        d->admissionBtnClick(tab);
}

// ---- item

AdmissionCenterCell::AdmissionCenterCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
    double width = admissionScreenWidth();
    selectionStyle = ui::TableViewCellSelectionStyle::None;
    setBackgroundColor(ui::Color::white());
    m_projectName = addLabel(*contentView(), { 10, 0, 200, 44 }, 14, ui::Color::rgb(85, 85, 85));
    m_projectStatus = ui::Button::create();
    // The button ends 10 points from the right edge (82 - 72) and is centred in a 44 point row: 7
    // + 30 + 7.
    m_projectStatus->setFrame({ width - 82, 7, 72, 30 });
    m_projectStatus->titleLabel()->font = ui::Font::system(14);
    m_projectStatus->layer().cornerRadius = 5;
    m_projectStatus->setClipsToBounds(true);
    m_projectStatus->onTouchUpInside = [this] { projectBtnClick(); };
    contentView()->addSubview(m_projectStatus);
}

std::shared_ptr<AdmissionCenterCell> AdmissionCenterCell::cellWithTableView(ui::TableView& tableView)
{
    return dequeueAdmissionCell<AdmissionCenterCell>(tableView);
}

// Writes the name, key, status and button visibility on every call, since the cell may come from
// another row. Title and colours are set only for items with a button; otherwise the old ones
// stay, hidden.
void AdmissionCenterCell::configData(const AdmissionProjectInfo& item)
{
    m_projectName->setText(admissionItemName(item.item_name, item.is_required));
    m_pkItem = item.pk_item;
    m_projectStatus->accessibilityIdentifier = "status_" + item.pk_item;
    bool hasButton = item.item_type == 0;
    m_projectStatus->setHidden(!hasButton);
    // A value that is not an object gives an empty title instead of a key lookup.
    auto text = [&](const char* key) {
        return item.item_value.is_object() ? core::textAt(item.item_value, key) : std::string();
    };
    // A status other than "0" (or none) counts as done.
    bool done = item.item_status != "0";
    // Reduces the status to two values, which projectBtnClick relies on to find the opposite. A
    // status of "2" is stored as "1", so a tap asks for "0".
    m_itemKey = done ? "1" : "0";
    if (!hasButton)
        return;
    if (done) {
        m_projectStatus->setTitle(text("after"));
        m_projectStatus->setBackgroundColor(ui::Color::white());
        m_projectStatus->setTitleColor(ui::Color::rgb(85, 85, 85));
    } else {
        m_projectStatus->setTitle(text("before"));
        m_projectStatus->setBackgroundColor(ui::Color::rgb(255, 150, 0));
        m_projectStatus->setTitleColor(ui::Color::white());
    }
}

void AdmissionCenterCell::projectBtnClick()
{
    // The status to ask for follows from the item's own status; what the row shows changes only
    // when the list is reloaded from the server.
    std::string wanted = m_itemKey == "0" ? "1" : "0";
    if (auto d = delegate.lock())
        d->changeBtnStatus(m_pkItem, wanted);
}

// ---- tip

const char* const AdmissionBottomCell::kTip
    = "亲，为了帮您提高入学效率，避免遗漏入学办理环节，请您务必在每一步事项办理完毕之后及时通过本页面进行确认或反馈办理结果，"
      "以便于最后核对和检查您的入学手续是否完整，顺利完成报到入学。如有任何疑问请阅读入学指南。亲，欢迎您！";

// The icon and the text label must exist before resetFrame runs, because it places the text below
// the icon and reads both.
AdmissionBottomCell::AdmissionBottomCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
    selectionStyle = ui::TableViewCellSelectionStyle::None;
    auto icon = ui::Image::named("dashixiong");
    auto size = icon ? icon->size() : ui::Size { 40, 40 };
    m_imgV = std::make_shared<ui::ImageView>(ui::Rect { 17, 17, size.width, size.height });
    m_imgV->setImage(icon);
    contentView()->addSubview(m_imgV);
    m_tipL = std::make_shared<ui::Label>(ui::Rect { m_imgV->maxX() + 10, 20, 100, 15 });
    m_tipL->font = ui::Font::system(14);
    m_tipL->textColor = ui::Color::rgb(51, 51, 51);
    m_tipL->setText("温馨提示:");
    contentView()->addSubview(m_tipL);
    m_contentL = std::make_shared<ui::Label>();
    m_contentL->numberOfLines = 0;
    contentView()->addSubview(m_contentL);
    resetFrame();
}

std::shared_ptr<AdmissionBottomCell> AdmissionBottomCell::cellWithTableView(ui::TableView& tableView)
{
    return dequeueAdmissionCell<AdmissionBottomCell>(tableView);
}

// Measures the tip with the same attributes and the same width, screen width less 15 on each side,
// that the label draws with; a difference between them would clip the text or leave a gap. The
// cell's own frame is set last, from the label's bottom edge plus 10, and the navigation
// controller reads that height for its row.
void AdmissionBottomCell::resetFrame()
{
    double width = admissionScreenWidth();
    gfx::ParagraphStyle paragraph;
    paragraph.lineSpacing = 5;
    auto attributes = gfx::TextAttributes::of(ui::Font::system(14));
    attributes.color = ui::Color::rgb(51, 51, 51);
    attributes.paragraph = paragraph;
    gfx::AttributedString text(kTip, attributes);
    m_contentL->setAttributedText(text);
    double height = gfx::boundingSize(text, width - 30).height;
    m_contentL->setFrame({ 15, m_imgV->maxY() + 10, width - 30, height });
    setFrame({ 0, 0, width, m_contentL->maxY() + 10 });
}

// ---- details item

AdmissionDetailCell::AdmissionDetailCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
    selectionStyle = ui::TableViewCellSelectionStyle::None;
    setBackgroundColor(ui::Color::white());
    m_projectName = addLabel(*contentView(), { 10, 0, 200, 44 }, 14, ui::Color::rgb(85, 85, 85));
    m_projectStatus = std::make_shared<ui::ImageView>();
    contentView()->addSubview(m_projectStatus);
}

std::shared_ptr<AdmissionDetailCell> AdmissionDetailCell::cellWithTableView(ui::TableView& tableView)
{
    return dequeueAdmissionCell<AdmissionDetailCell>(tableView);
}

void AdmissionDetailCell::configData(const AdmissionDetailInfo& item)
{
    m_projectName->setText(admissionItemName(item.item_name, item.is_required));
    // Only "0" gives the "not done" mark, the same test the details controller uses when it
    // collects missing items.
    auto image = ui::Image::named(item.is_ok == "0" ? "cuo" : "dui");
    m_projectStatus->setImage(image);
    auto size = image ? image->size() : ui::Size { 18, 18 };
    double width = admissionScreenWidth();
    // The frame is computed for each item because the two marks may differ in size. At width 375
    // an 18 x 18 mark gets x = 375 - 22 - 18 = 335 and y = 22 - 9 = 13, centred in the 44 point
    // row.
    m_projectStatus->setFrame({ width - 22 - size.width, 22 - size.height / 2, size.width, size.height });
}

} // namespace kestro
