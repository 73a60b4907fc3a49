/*
 * Gives text inputs grey borders and placeholders by two different means. The single-line field
 * paints its placeholder itself, keeping the base class from drawing one during that call. The
 * multi-line view lays a label over its text: changes from code and from typing both end in
 * textDidChange, which shows or hides the label, while a new font or placeholder asks for a layout
 * pass that measures it again. The table row only wraps one large input in a white box.
 */
#include "Class/Widget/YPTextView.h"

#include "Platform/Device/Environment.h"
#include "Platform/Gfx/Painter.h"
#include "Platform/Gfx/Text.h"

namespace kestro {

void createBorderView(ui::View& view)
{
    view.layer().borderWidth = 0.5;
    view.layer().cornerRadius = 4.5;
    view.layer().borderColor = ui::Color::rgb(214, 214, 214);
}

void createKuangView(ui::View& view)
{
    view.layer().borderWidth = 0.5;
    view.layer().borderColor = ui::Color::rgb(214, 214, 214);
}

void createTextViewBorder(ui::View& view)
{
    view.layer().borderWidth = 0.6;
    // Set explicitly so that rounding given to the view earlier is removed.
    view.layer().cornerRadius = 0;
    view.layer().borderColor = ui::Color::rgb(169, 169, 169);
}

EWTextField::EWTextField(ui::Rect frame, ui::Color color)
    : ui::TextField(frame)
    , placeHolderColor(color)
{
}

ui::Rect EWTextField::placeholderRectForBounds(const ui::Rect& b)
{
    return { b.x(), b.y() + 12, b.width() - 10, b.height() };
}

void EWTextField::drawPlaceholderInRect(gfx::Painter& painter, const ui::Rect& rect) const
{
    if (placeholder.empty())
        return;
    gfx::TextBox box;
    // The size is fixed at 14, whatever font the field uses for its text.
    box.text = ui::AttributedString(placeholder, gfx::TextAttributes::of(ui::Font::system(14), placeHolderColor));
    box.width = rect.width();
    box.maxLines = 1;
    box.lineBreakMode = gfx::LineBreakMode::TruncateTail;
    box.alignment = textAlignment;
    painter.save();
    // Long or low-lying text is cut at the rect; the save and restore around it keep the clip from
    // affecting later drawing.
    painter.clipRect(rect);
    painter.drawText(box, rect.origin);
    painter.restore();
}

void EWTextField::draw(gfx::Painter& painter, const ui::Rect& bounds) const
{
    // Our own placeholder is needed only when the field is empty and has one; in the other cases
    // the base class draws everything.
    if (!text().empty() || placeholder.empty()) {
        ui::TextField::draw(painter, bounds);
        return;
    }
    // The field draws its border as usual; the placeholder is ours.
    auto& self = const_cast<EWTextField&>(*this);
    // The placeholder is taken out while the base class draws, or it could appear twice, and is
    // put back afterwards. Since draw is const yet changes the member for a moment, a field must
    // not be declared as a const object.
    std::string kept = std::move(self.placeholder);
    self.placeholder.clear();
    ui::TextField::draw(painter, bounds);
    self.placeholder = std::move(kept);
    drawPlaceholderInRect(painter, placeholderRectForBounds(bounds));
}

YPTextView::YPTextView(ui::Rect frame)
    : ui::TextView(frame)
{
    // The order decides the look: setup replaces the clear background with white and font 14 with
    // 16. A view from a layout resource skips setup and keeps the first values.
    setupTexiView();
    setup();
}

YPTextView::YPTextView(ui::Rect frame, FromLayout)
    : ui::TextView(frame)
{
    setupTexiView();
}

std::shared_ptr<YPTextView> YPTextView::fromLayoutResource(ui::Rect frame)
{
    // The constructor is private, so std::make_shared could not call it.
    return std::shared_ptr<YPTextView>(new YPTextView(frame, FromLayout {}));
}

void YPTextView::setupTexiView()
{
    setBackgroundColor(ui::Color::clear());
    auto label = ui::make<ui::Label>();
    label->numberOfLines = 0;
    label->setBackgroundColor(ui::Color::clear());
    label->setUserInteractionEnabled(false);
    addSubview(label);
    // Only a weak pointer is kept, as the view hierarchy owns the label. It has to be set before
    // the calls below, which reach the label through it.
    m_placehoderLabel = label;
    setPlacehoderColor(ui::Color::lightGray());
    setFont(ui::Font::system(14));
    textDidChange();
}

void YPTextView::setup()
{
    setAutoresizingMask(ui::FlexibleWidth);
    scrollEnabled = true;
    setUserInteractionEnabled(true);
    setFont(ui::Font::system(16));
    textColor = ui::Color::black();
    setBackgroundColor(ui::Color::white());
    textAlignment = ui::TextAlignment::Left;
    // The border squares the corners; the view keeps them square.
    createTextViewBorder(*this);
    setClipsToBounds(true);
}

void YPTextView::setPlacehoder(const std::string& text)
{
    m_placehoder = text;
    if (auto label = placehoderLabel())
        label->setText(text);
    setNeedsLayout();
}

void YPTextView::setPlacehoderColor(const ui::Color& color)
{
    m_placehoderColor = color;
    if (auto label = placehoderLabel())
        label->textColor = color;
}

// Fonts should be changed through this method: writing to the font member directly would leave the
// placeholder label with the old one.
void YPTextView::setFont(const ui::Font& f)
{
    font = f;
    if (auto label = placehoderLabel())
        label->font = f;
    setNeedsLayout();
}

void YPTextView::setText(std::string text)
{
    ui::TextView::setText(std::move(text));
    // Has to follow the base call, because textDidChange reads the text just stored.
    textDidChange();
}

void YPTextView::textChangedByUser()
{
    ui::TextView::textChangedByUser();
    // Typing doesn't depend on setText, so the label is updated here as well.
    textDidChange();
}

void YPTextView::textDidChange()
{
    if (auto label = placehoderLabel())
        label->setHidden(!text().empty());
}

void YPTextView::layoutSubviews()
{
    ui::TextView::layoutSubviews();
    auto label = placehoderLabel();
    if (!label)
        return;
    // A view 200 wide gives a label 190 wide at x 5, leaving 5 points on either side. The height
    // is measured at that same width, so a long placeholder wraps onto as many lines as it needs.
    double w = width() - 10;
    double h = gfx::boundingSize(m_placehoder, label->font, w).height;
    label->setFrame({ 5, 8, w, h });
}

TextFieldCell::TextFieldCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
    auto screen = device::Environment::current().screenSize();
    m_textBackView = ui::make<ui::View>(ui::Rect { 0, 0, screen.width, screen.height / 3 });
    m_textBackView->setBackgroundColor(ui::Color::white());
    // Inset by 1 point on each side: on a 375 x 667 screen the box is 375 x 222.33 and the input
    // 373 x 220.33.
    m_tipsView = ui::make<EWTextView>(ui::Rect { 1, 1, m_textBackView->width() - 2, m_textBackView->height() - 2 });
    m_tipsView->setBackgroundColor(ui::Color::white());
    m_tipsView->setPlaceholder("请输入");
    m_tipsView->setFont(ui::Font::system(14));
    addSubview(m_textBackView);
    m_textBackView->addSubview(m_tipsView);
}

std::shared_ptr<TextFieldCell> TextFieldCell::cellWithTableView(ui::TableView& tableView)
{
    // A dequeued row of another type fails the cast and a new one is made; a matching row is
    // returned with nothing reset here.
    if (auto cell = std::dynamic_pointer_cast<TextFieldCell>(tableView.dequeueReusableCellWithIdentifier(kReuseIdentifier)))
        return cell;
    return std::make_shared<TextFieldCell>(ui::TableViewCellStyle::Default, kReuseIdentifier);
}

} // namespace kestro
