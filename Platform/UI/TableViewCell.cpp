/*
 * Builds a row from a content view and optional parts, places them in layoutSubviews and paints
 * the rest in draw. Methods that add or swap a part call setNeedsLayout and leave the frames to
 * layoutSubviews; the delete button's methods also call layoutIfNeeded. The highlight, the stock
 * accessory and the separator are painted, not views, and the first two give way once a selected
 * background or an accessory view is set. accessoryWidth ties the halves together: layout keeps
 * free the strip that draw paints in.
 */
#include "Platform/UI/TableViewCell.h"

#include "Platform/Gfx/Painter.h"
#include "Platform/UI/AttributedString.h"

namespace ui {

namespace {

// Serves both as the button's width and as the distance the content slides left to make room for
// it.
constexpr double kDeleteButtonWidth = 74;

} // namespace

TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : View({ 0, 0, 320, 44 })
    , m_style(style)
    , m_reuseIdentifier(std::move(reuseIdentifier))
{
    setBackgroundColor(Color::white());
    m_contentView = make<View>(bounds());
    addSubview(m_contentView);
}

std::shared_ptr<Label> TableViewCell::textLabel()
{
    // Asking for the label creates it, so a caller that only wants to read the text should use
    // textContent, which leaves a cell without a label as it is.
    if (!m_textLabel) {
        m_textLabel = make<Label>();
        m_textLabel->font = m_style == TableViewCellStyle::Subtitle ? Font::system(17) : Font::system(17);
        m_contentView->addSubview(m_textLabel);
        setNeedsLayout();
    }
    return m_textLabel;
}

std::shared_ptr<Label> TableViewCell::detailTextLabel()
{
    if (m_style == TableViewCellStyle::Default)
        return nullptr;
    if (!m_detailLabel) {
        m_detailLabel = make<Label>();
        switch (m_style) {
        case TableViewCellStyle::Value1:
            m_detailLabel->font = Font::system(17);
            m_detailLabel->textColor = Color::rgb(142, 142, 147);
            m_detailLabel->textAlignment = TextAlignment::Right;
            break;
        case TableViewCellStyle::Value2:
            m_detailLabel->font = Font::system(15);
            break;
        // Only Subtitle gets here, since Default has already returned null.
        default:
            m_detailLabel->font = Font::system(12);
            break;
        }
        m_contentView->addSubview(m_detailLabel);
        setNeedsLayout();
    }
    return m_detailLabel;
}

std::shared_ptr<ImageView> TableViewCell::imageView()
{
    if (!m_imageView) {
        m_imageView = make<ImageView>();
        // Index 0 keeps the picture behind the labels even when they were created first.
        m_contentView->insertSubview(m_imageView, 0);
        setNeedsLayout();
    }
    return m_imageView;
}

void TableViewCell::setAccessoryView(std::shared_ptr<View> view)
{
    // The old view must be detached while the cell still points to it; passing null just removes
    // it.
    if (m_accessoryView)
        m_accessoryView->removeFromSuperview();
    m_accessoryView = std::move(view);
    if (m_accessoryView)
        addSubview(m_accessoryView);
    setNeedsLayout();
}

void TableViewCell::setBackgroundView(std::shared_ptr<View> view)
{
    if (m_backgroundView)
        m_backgroundView->removeFromSuperview();
    m_backgroundView = std::move(view);
    if (m_backgroundView)
        insertSubview(m_backgroundView, 0);
    setNeedsLayout();
}

void TableViewCell::setSelectedBackgroundView(std::shared_ptr<View> view)
{
    if (m_selectedBackgroundView)
        m_selectedBackgroundView->removeFromSuperview();
    m_selectedBackgroundView = std::move(view);
    if (m_selectedBackgroundView) {
        m_selectedBackgroundView->setHidden(!(m_selected || m_highlighted));
        // Sits directly above the plain background and below the content view. A plain background
        // set later goes in at 0 and pushes this one up, so the order holds.
        insertSubview(m_selectedBackgroundView, m_backgroundView ? 1 : 0);
    }
    setNeedsLayout();
}

void TableViewCell::setSelected(bool selected, bool animated)
{
    (void)animated;
    m_selected = selected;
    // Both flags feed one visibility, so ending the highlight of a selected row leaves the view
    // shown.
    if (m_selectedBackgroundView)
        m_selectedBackgroundView->setHidden(!(m_selected || m_highlighted) || selectionStyle == TableViewCellSelectionStyle::None);
}

void TableViewCell::setHighlighted(bool highlighted, bool animated)
{
    (void)animated;
    m_highlighted = highlighted;
    if (m_selectedBackgroundView)
        m_selectedBackgroundView->setHidden(!(m_selected || m_highlighted) || selectionStyle == TableViewCellSelectionStyle::None);
}

// The room taken off the content view's width. A custom view wins over accessoryType and brings
// the 15 points layoutSubviews leaves to its right: a view 40 wide takes 55.
double TableViewCell::accessoryWidth() const
{
    if (m_accessoryView)
        return m_accessoryView->width() + 15;
    switch (accessoryType) {
    case TableViewCellAccessoryType::None:
        return 0;
    case TableViewCellAccessoryType::DetailDisclosureButton:
        return 67;
    default:
        return 33;
    }
}

void TableViewCell::layoutSubviews()
{
    Rect b = bounds();
    double shift = m_deleteButton ? kDeleteButtonWidth : 0;
    double acc = accessoryWidth();
    // The content slides without getting narrower, so its text does not reflow. In a 320 wide cell
    // with a 33 point accessory and the button shown, it runs from -74 to 213 and the button
    // starts at 246.
    m_contentView->setFrame({ -shift, 0, b.width() - acc, b.height() });
    if (m_backgroundView)
        m_backgroundView->setFrame(b);
    if (m_selectedBackgroundView)
        m_selectedBackgroundView->setFrame(b);
    if (m_accessoryView) {
        Size s = m_accessoryView->frame().size;
        // Only the position is worked out here; the view keeps the size it came with. One 20 wide
        // in a 320 wide cell lands at x 285, or 211 with the delete button.
        m_accessoryView->setFrame({ b.width() - 15 - s.width - shift, (b.height() - s.height) / 2, s.width, s.height });
    }
    if (m_deleteButton)
        m_deleteButton->setFrame({ b.width() - kDeleteButtonWidth, 0, kDeleteButtonWidth, b.height() });

    // The built-in layouts, in the content view.
    Rect c = m_contentView->bounds();
    double x = layoutMargins.left + indentationLevel * indentationWidth;
    double right = c.width() - layoutMargins.right;
    // An image view without an image takes no room, so the labels start at the margin.
    if (m_imageView && m_imageView->image()) {
        Size s = m_imageView->image()->size();
        // Shrinks a tall picture to the row's height in proportion but never enlarges one: 60 x 88
        // in a 44 point row becomes 30 x 44. The height check avoids dividing by zero.
        double h = std::min(s.height, c.height());
        double w = s.height > 0 ? s.width * h / s.height : s.width;
        m_imageView->setFrame({ x, (c.height() - h) / 2, w, h });
        x += w + 15;
    }
    double width = std::max(0.0, right - x);
    switch (m_style) {
    case TableViewCellStyle::Default:
        if (m_textLabel)
            m_textLabel->setFrame({ x, 0, width, c.height() });
        break;
    case TableViewCellStyle::Value1: {
        // The detail gets its natural width up to half the room, and the text gets the rest less a
        // gap of 8. With 290 to share and a detail wanting 200, the detail gets 145 and the text
        // 137.
        double detailW = m_detailLabel ? std::min(width / 2, m_detailLabel->sizeThatFits({}).width) : 0;
        if (m_textLabel)
            m_textLabel->setFrame({ x, 0, width - detailW - (detailW > 0 ? 8 : 0), c.height() });
        if (m_detailLabel)
            m_detailLabel->setFrame({ right - detailW, 0, detailW, c.height() });
        break;
    }
    case TableViewCellStyle::Value2:
        if (m_textLabel)
            m_textLabel->setFrame({ x, 0, 67, c.height() });
        if (m_detailLabel)
            m_detailLabel->setFrame({ x + 73, 0, std::max(0.0, width - 73), c.height() });
        break;
    case TableViewCellStyle::Subtitle:
        // The two lines meet 2 points below the centre: in a 44 point row the text spans 2 to 24
        // and the detail 24 to 40.
        if (m_textLabel)
            m_textLabel->setFrame({ x, c.height() / 2 - 20, width, 22 });
        if (m_detailLabel)
            m_detailLabel->setFrame({ x, c.height() / 2 + 2, width, 16 });
        break;
    }
}

void TableViewCell::draw(gfx::Painter& painter, const Rect& b) const
{
    if ((m_selected || m_highlighted) && selectionStyle != TableViewCellSelectionStyle::None && !m_selectedBackgroundView)
        painter.fillRect(b, Color::rgb(217, 217, 217));
    if (!m_accessoryView && accessoryType != TableViewCellAccessoryType::None) {
        double cx = b.maxX() - 20, cy = b.midY();
        Color grey = Color::rgb(199, 199, 204);
        if (accessoryType == TableViewCellAccessoryType::Checkmark) {
            Color tint = Color::rgb(0, 122, 255);
            painter.strokeLine({ cx - 6, cy }, { cx - 2, cy + 4 }, 2, tint);
            painter.strokeLine({ cx - 2, cy + 4 }, { cx + 6, cy - 5 }, 2, tint);
        } else {
            // Every accessory type other than None and Checkmark is painted as this chevron.
            painter.strokeLine({ cx - 3, cy - 6 }, { cx + 3, cy }, 2, grey);
            painter.strokeLine({ cx + 3, cy }, { cx - 3, cy + 6 }, 2, grey);
        }
    }
    if (m_separatorShown) {
        // A 0.5 point line centred 0.25 above the bottom edge stays wholly inside the row.
        double y = b.maxY() - 0.25;
        painter.strokeLine({ b.x() + separatorInset.left, y }, { b.maxX() - separatorInset.right, y }, 0.5, m_separatorColor);
    }
}

std::string TableViewCell::dumpDetail() const
{
    // Each piece starts with a space because dumpWindow appends this straight after the quoted
    // text.
    std::string d = " @" + m_dumpIndexPath.description();
    if (m_selected)
        d += " (selected)";
    if (accessoryType == TableViewCellAccessoryType::Checkmark)
        d += " (checked)";
    return d;
}

void TableViewCell::showDeleteConfirmation(const std::string& title, std::function<void()> onDelete)
{
    // Drops an earlier button first, so a second call replaces the title and callback instead of
    // stacking two buttons.
    hideDeleteConfirmation();
    m_deleteButton = Button::create();
    m_deleteButton->setBackgroundColor(Color::rgb(255, 59, 48));
    m_deleteButton->setTitle(title);
    m_deleteButton->setTitleColor(Color::white());
    m_deleteButton->onTouchUpInside = std::move(onDelete);
    addSubview(m_deleteButton);
    setNeedsLayout();
    layoutIfNeeded();
}

void TableViewCell::hideDeleteConfirmation()
{
    if (!m_deleteButton)
        return;
    m_deleteButton->removeFromSuperview();
    m_deleteButton = nullptr;
    // The next layout finds no button, so the shift is 0 and the content returns to the left edge.
    setNeedsLayout();
    layoutIfNeeded();
}

} // namespace ui
