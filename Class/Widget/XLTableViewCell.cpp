/*
 * Provides three kinds of table row whose subviews are created by their accessors on first use.
 * XLTableViewCell gets a style number at construction, and that number decides which views are
 * added, which dictionary keys configCell() reads and which frames layoutSubviews() sets, so a new
 * style needs a case in all three switches. EditCell and SchoolSurveyCell have one fixed
 * arrangement, with frames worked out when each view is made, partly from the view to its left.
 */
#include "Class/Widget/XLTableViewCell.h"

#include "Class/Category/UIViewExtension.h"
#include "Platform/Device/Environment.h"
#include "Platform/Gfx/Text.h"

namespace kestro {

namespace {

double xlCellScreenWidth() { return device::Environment::current().screenSize().width; }

const ui::Color kDarkText = ui::Color::rgb(51, 51, 51);
const ui::Color kXLTableViewGreyText = ui::Color::rgb(85, 85, 85);

std::shared_ptr<ui::Label> label14(ui::Rect frame, ui::Color color, ui::TextAlignment alignment)
{
    auto label = ui::make<ui::Label>(frame);
    label->font = ui::Font::system(14);
    label->textColor = color;
    label->textAlignment = alignment;
    return label;
}

} // namespace

// ---- XLTableViewCell ----

std::shared_ptr<XLTableViewCell> XLTableViewCell::cellWithTableView(ui::TableView& table, int cellStyle)
{
    if (auto cell = std::dynamic_pointer_cast<XLTableViewCell>(table.dequeueReusableCellWithIdentifier(kReuseIdentifier)))
        return cell;
    // The style counts only for a new cell; a dequeued one keeps the style it was built with, so a
    // table sharing this identifier has to stay with one style.
    return std::make_shared<XLTableViewCell>(ui::TableViewCellStyle::Default, cellStyle, kReuseIdentifier);
}

XLTableViewCell::XLTableViewCell(ui::TableViewCellStyle style, int cellStyle, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
    , m_myStyle(cellStyle)
{
    auto& content = *contentView();
    switch (m_myStyle) {
    case 1:
        content.addSubview(bgView());
        bgView()->addSubview(leftLabel());
        bgView()->addSubview(rightLabel());
        bgView()->addSubview(rightImage());
        break;
    case 2:
        content.addSubview(bgView());
        bgView()->addSubview(leftLabel());
        bgView()->addSubview(leftImage());
        break;
    case 3:
        content.addSubview(bgView());
        bgView()->addSubview(leftLabel());
        bgView()->addSubview(rightImage());
        break;
    // Any other style number gives a cell without these views, and configCell() and
    // layoutSubviews() then set nothing in it either.
    default:
        break;
    }
}

// This accessor and the four after it create their view on the first call and return the same one
// afterwards. Calling one for a view the style does not use creates it without adding it to the
// cell.
std::shared_ptr<ui::View> XLTableViewCell::bgView()
{
    if (!m_bgView) {
        m_bgView = ui::make<ui::View>(ui::Rect { 0, 0, xlCellScreenWidth(), 45 });
        m_bgView->setBackgroundColor(ui::Color::white());
    }
    return m_bgView;
}

std::shared_ptr<ui::Label> XLTableViewCell::leftLabel()
{
    if (!m_leftLabel) {
        m_leftLabel = label14({}, kDarkText, ui::TextAlignment::Left);
        m_leftLabel->setBackgroundColor(ui::Color::clear());
    }
    return m_leftLabel;
}

std::shared_ptr<ui::Label> XLTableViewCell::rightLabel()
{
    if (!m_rightLabel) {
        m_rightLabel = label14({}, kDarkText, ui::TextAlignment::Right);
        m_rightLabel->setBackgroundColor(ui::Color::clear());
    }
    return m_rightLabel;
}

std::shared_ptr<ui::ImageView> XLTableViewCell::leftImage()
{
    if (!m_leftImage)
        m_leftImage = ui::make<ui::ImageView>();
    return m_leftImage;
}

std::shared_ptr<ui::ImageView> XLTableViewCell::rightImage()
{
    if (!m_rightImage)
        m_rightImage = ui::make<ui::ImageView>();
    return m_rightImage;
}

void XLTableViewCell::configCell(const core::Value& dict)
{
    // Anything but an object leaves the cell as it was, including the content of the row it showed
    // before.
    if (!dict.is_object())
        return;
    // An empty name gives a null image, which clears the picture of a recycled cell.
    auto image = [&](const char* key) -> ui::ImagePtr {
        auto name = core::textAt(dict, key);
        return name.empty() ? nullptr : ui::Image::named(name);
    };
    switch (m_myStyle) {
    case 1:
        leftLabel()->setText(core::textAt(dict, "leftLabel"));
        rightLabel()->setText(core::textAt(dict, "rightLabel"));
        rightImage()->setImage(image("rightImage"));
        break;
    case 2:
        leftImage()->setImage(image("leftImage"));
        leftLabel()->setText(core::textAt(dict, "leftLabel"));
        break;
    case 3:
        rightImage()->setImage(image("rightImage"));
        // Only the exact text "yes" shows the image. The flag is set both ways, so a recycled cell
        // does not keep the former row's state.
        rightImage()->setHidden(core::textAt(dict, "rightImageShow") != "yes");
        leftLabel()->setText(core::textAt(dict, "leftLabel"));
        break;
    default:
        break;
    }
    // In style 3 the label's width follows its text and the image frame follows the picture's
    // size, so new content needs new frames.
    setNeedsLayout();
}

void XLTableViewCell::layoutSubviews()
{
    ui::TableViewCell::layoutSubviews();
    const double W = xlCellScreenWidth();
    switch (m_myStyle) {
    case 1: {
        bgView()->setFrame({ 0, 0, W, 45 });
        // bgView starts at y 0, so its centre in its parent equals its centre in its own
        // coordinates, which is what the subviews placed below need.
        double cy = centerY(bgView());
        leftLabel()->setFrame({ 15, 0, W / 3 - 20, 45 });
        rightImage()->setFrame({ W - 40, cy - 15, 30, 30 });
        // At a width of 375 the left label spans 15 to 120, this one 236.25 to 320 and the image
        // 335 to 365. The W / 4 cancels out, so the right edge is W - 55 at any width, 15 points
        // before the image.
        rightLabel()->setFrame({ W - 45 - W / 4, cy - 22.5, W / 4 - 10, 45 });
        break;
    }
    case 2: {
        setBackgroundColor(ui::Color::clear());
        bgView()->setFrame({ 0, 0, W, 80 });
        bgView()->setBackgroundColor(ui::Color::white());
        double cy = centerY(bgView());
        // The centre is at 40, so the image covers 15 to 65 both ways and the label starts at x
        // 80, from y 25 to 55.
        leftImage()->setFrame({ 15, cy - 25, 50, 50 });
        leftLabel()->setFrame({ right(leftImage()) + 15, cy - 15, W / 2, 30 });
        break;
    }
    case 3: {
        setBackgroundColor(ui::Color::clear());
        bgView()->setFrame({ 0, 0, W, 44 });
        bgView()->setBackgroundColor(ui::Color::white());
        // The font must match the one label14() sets, or the measured width no longer fits the
        // drawn text.
        double textWidth = gfx::boundingSize(leftLabel()->text(), ui::Font::system(14), 0).width;
        leftLabel()->setFrame({ 15, 0, textWidth, 44 });
        auto img = rightImage()->image();
        // Without an image the size is zero and the frame below is empty. A picture of 8 by 14 at
        // a width of 375 lands at x 352, y 15, leaving 15 points to the right edge.
        ui::Size s = img ? img->size() : ui::Size {};
        rightImage()->setFrame({ W - s.width - 15, centerY(bgView()) - s.height / 2, s.width, s.height });
        break;
    }
    default:
        break;
    }
}

// ---- EditCell ----

std::shared_ptr<EditCell> EditCell::cellWithTableView(ui::TableView& table)
{
    // SchoolSurveyCell uses the identifier "cell" too; the cast rejects a queued cell of the other
    // class, and a new one is made instead.
    if (auto cell = std::dynamic_pointer_cast<EditCell>(table.dequeueReusableCellWithIdentifier("cell")))
        return cell;
    return std::make_shared<EditCell>(ui::TableViewCellStyle::Default, "cell");
}

EditCell::EditCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
    contentView()->addSubview(titleLabel());
    contentView()->addSubview(contentLabel());
    contentView()->addSubview(btn());
    selectionStyle = ui::TableViewCellSelectionStyle::None;
    setBackgroundColor(ui::Color::white());
}

std::shared_ptr<ui::Label> EditCell::titleLabel()
{
    if (!m_titleLabel)
        m_titleLabel = label14({ 15, 0, 80, 44 }, kXLTableViewGreyText, ui::TextAlignment::Left);
    return m_titleLabel;
}

std::shared_ptr<ui::Label> EditCell::contentLabel()
{
    if (!m_contentLabel) {
        // The title ends at 95, so this label starts at 105 and at a width of 375 is 240 wide,
        // ending 30 points before the screen edge.
        double x = right(titleLabel()) + 10;
        m_contentLabel = label14({ x, 0, xlCellScreenWidth() - right(titleLabel()) - 40, 44 }, kDarkText, ui::TextAlignment::Right);
    }
    return m_contentLabel;
}

std::shared_ptr<ui::Button> EditCell::btn()
{
    if (!m_btn) {
        // The 5 by 5 size is provisional and gives way to the picture's size. The arrow's left
        // edge ends up at W - 21.
        m_btn = ui::make<ui::Button>(ui::Rect { right(contentLabel()) + 9, 0, 5, 5 }, ui::ButtonType::Custom);
        auto arrow = ui::Image::named("yjt");
        m_btn->setBackgroundImage(arrow);
        setSize(m_btn, arrow->size());
        // Has to follow the resize, as it uses the final height: a 14-point arrow gets top 15,
        // centred in the 44-point row.
        setTop(m_btn, 22 - kestro::height(m_btn) / 2);
    }
    return m_btn;
}

void EditCell::configCellWithTitleStr(const std::string& title, const std::string& content)
{
    titleLabel()->setText(title);
    contentLabel()->setText(content);
}

// ---- SchoolSurveyCell ----

std::shared_ptr<SchoolSurveyCell> SchoolSurveyCell::cellWithTableView(ui::TableView& table)
{
    if (auto cell = std::dynamic_pointer_cast<SchoolSurveyCell>(table.dequeueReusableCellWithIdentifier("cell")))
        return cell;
    return std::make_shared<SchoolSurveyCell>(ui::TableViewCellStyle::Default, "cell");
}

// Only the arrow gets its picture here; the left image and the title text start out unset.
SchoolSurveyCell::SchoolSurveyCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
    contentView()->addSubview(imgV());
    contentView()->addSubview(titleL());
    contentView()->addSubview(rowV());
    setBackgroundColor(ui::Color::white());
    selectionStyle = ui::TableViewCellSelectionStyle::None;
}

std::shared_ptr<ui::ImageView> SchoolSurveyCell::imgV()
{
    if (!m_imgV)
        m_imgV = ui::make<ui::ImageView>(ui::Rect { 10, 26, 25, 20 });
    return m_imgV;
}

std::shared_ptr<ui::Label> SchoolSurveyCell::titleL()
{
    // Starts 10 points after the image, at x 45, and shares its top and height, so both are
    // centred on y 36.
    if (!m_titleL)
        m_titleL = label14({ right(imgV()) + 10, 26, 100, 20 }, kXLTableViewGreyText, ui::TextAlignment::Left);
    return m_titleL;
}

std::shared_ptr<ui::ImageView> SchoolSurveyCell::rowV()
{
    if (!m_rowV) {
        auto arrow = ui::Image::named("yjt");
        m_rowV = ui::make<ui::ImageView>(ui::Rect { xlCellScreenWidth() - 30, 0, arrow->size().width, arrow->size().height });
        m_rowV->setImage(arrow);
        // Centres the arrow on the same y 36, whatever the picture's height: 14 points give a top
        // of 29.
        setTop(m_rowV, 36 - kestro::height(m_rowV) / 2);
    }
    return m_rowV;
}

} // namespace kestro
