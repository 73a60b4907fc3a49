/*
 * Resolves a button's title, colour, image and background for its current state, then measures,
 * places and paints them. The setters fill maps keyed by state, and lookup() reads them, falling
 * back to the normal entry. From there the path runs through titleFont() and the size helpers to
 * imageFrame() and titleFrame(), which draw() uses. The title label and image view are not added
 * as subviews here: the label lends its font and line settings to the drawing.
 */
#include "Platform/UI/Button.h"

#include "Platform/Gfx/Painter.h"
#include "Platform/UI/AttributedString.h"

#include <algorithm>
#include <cmath>

namespace ui {

Button::Button(Rect frame, ButtonType type)
    : Control(frame)
    , m_type(type)
    , m_titleLabel(std::make_shared<Label>())
    , m_imageView(std::make_shared<ImageView>())
{
    m_titleLabel->font = type == ButtonType::System ? Font::system(15) : Font::system(18);
    m_titleLabel->lineBreakMode = LineBreakMode::TruncateMiddle;
    m_titleLabel->textAlignment = TextAlignment::Center;
    if (type == ButtonType::System)
        m_titleColors[StateNormal] = Color::rgb(0, 122, 255);
}

// Matches the whole state value, not its separate bits: a combined state without its own entry
// goes straight to the normal one, even if one of its parts has a value.
template<typename T>
std::optional<T> Button::lookup(const std::map<unsigned, T>& m, unsigned state)
{
    if (auto it = m.find(state); it != m.end())
        return it->second;
    if (auto it = m.find(StateNormal); it != m.end())
        return it->second;
    return std::nullopt;
}

void Button::setTitle(std::optional<std::string> title, unsigned state)
{
    // No value removes the entry, so the state shows the normal title again. An empty string is
    // stored instead and hides the normal title in that state.
    if (title)
        m_titles[state] = *title;
    else
        m_titles.erase(state);
    setNeedsLayout();
}

std::optional<std::string> Button::title(unsigned state) const { return lookup(m_titles, state); }

void Button::setTitleColor(std::optional<Color> color, unsigned state)
{
    if (color)
        m_titleColors[state] = *color;
    else
        m_titleColors.erase(state);
}

Color Button::titleColor(unsigned state) const
{
    if (auto c = lookup(m_titleColors, state))
        return *c;
    return m_type == ButtonType::Custom ? Color::white() : Color::rgb(0, 122, 255);
}

void Button::setImage(ImagePtr image, unsigned state)
{
    if (image)
        m_images[state] = std::move(image);
    else
        m_images.erase(state);
    setNeedsLayout();
}

ImagePtr Button::image(unsigned state) const { return lookup(m_images, state).value_or(nullptr); }

void Button::setBackgroundImage(ImagePtr image, unsigned state)
{
    if (image)
        m_backgrounds[state] = std::move(image);
    else
        m_backgrounds.erase(state);
}

ImagePtr Button::backgroundImage(unsigned state) const { return lookup(m_backgrounds, state).value_or(nullptr); }

std::shared_ptr<Label> Button::titleLabel() const
{
    // Text and colour are overwritten on each call, so changes to them must go through setTitle()
    // and setTitleColor(); a font or line mode set on the label stays.
    m_titleLabel->setText(currentTitle());
    m_titleLabel->textColor = currentTitleColor();
    return m_titleLabel;
}

std::shared_ptr<ImageView> Button::imageView() const
{
    m_imageView->setImage(currentImage());
    m_imageView->setFrame(imageFrame());
    return m_imageView;
}

Font Button::titleFont() const
{
    const auto& label = *m_titleLabel;
    auto t = currentTitle();
    if (!label.adjustsFontSizeToFitWidth || t.empty())
        return label.font;
    double room = bounds().inset(contentEdgeInsets).width() - imageSize().width - titleEdgeInsets.left - titleEdgeInsets.right;
    // A scale factor of 0 makes the minimum equal to the font's size, so the loop below never
    // runs.
    double minSize = label.minimumScaleFactor > 0 ? label.font.size * label.minimumScaleFactor : label.font.size;
    Font f = label.font;
    // Shrinks in half points without passing the minimum: 18 with a factor of 0.7 may go down to
    // 13, then 12.6. A title still too wide there is left to the line break mode.
    while (f.size > minSize && gfx::sizeOfText(t, f).width > room)
        f.size = std::max(minSize, f.size - 0.5);
    return f;
}

Size Button::titleSize(bool fitted) const
{
    auto t = currentTitle();
    if (t.empty())
        return {};
    return gfx::sizeOfText(t, fitted ? titleFont() : m_titleLabel->font);
}

Size Button::imageSize() const
{
    auto img = currentImage();
    return img ? img->size() : Size {};
}

Size Button::sizeThatFits(Size) const
{
    // Measures in the label's own font, because the fitted font depends on the present bounds and
    // would tie the answer to them. Title and image insets are not counted. A 41.3 wide title, a
    // 20 wide image and side insets of 8 make 77.3, rounded up to 78.
    Size t = titleSize(false), i = imageSize();
    double w = t.width + i.width + contentEdgeInsets.left + contentEdgeInsets.right;
    double h = std::max(t.height, i.height) + contentEdgeInsets.top + contentEdgeInsets.bottom;
    if (currentTitle().empty() && !currentImage()) {
        if (auto bg = currentBackgroundImage())
            return bg->size();
        return { 30, 34 };
    }
    return { std::ceil(w), std::ceil(h) };
}

namespace {

// Places a block of `w` x `h` in `content` by the alignments.
Rect place(const Rect& content, double w, double h, ContentHorizontalAlignment ha, ContentVerticalAlignment va)
{
    double x = content.x(), y = content.y();
    switch (ha) {
    case ContentHorizontalAlignment::Left: break;
    case ContentHorizontalAlignment::Right: x = content.maxX() - w; break;
    case ContentHorizontalAlignment::Center: x = content.midX() - w / 2; break;
    case ContentHorizontalAlignment::Fill: w = content.width(); break;
    }
    switch (va) {
    case ContentVerticalAlignment::Top: break;
    case ContentVerticalAlignment::Bottom: y = content.maxY() - h; break;
    case ContentVerticalAlignment::Center: y = content.midY() - h / 2; break;
    case ContentVerticalAlignment::Fill: h = content.height(); break;
    }
    return { x, y, w, h };
}

Rect shift(const Rect& r, const EdgeInsets& e, ContentHorizontalAlignment ha)
{
    // Insets move the frame without resizing it. Centred or filled content moves by half the
    // difference, so a left inset of 10 alone gives 5.
    double dx = ha == ContentHorizontalAlignment::Left ? e.left
        : ha == ContentHorizontalAlignment::Right      ? -e.right
                                                       : (e.left - e.right) / 2;
    return r.offsetBy(dx, (e.top - e.bottom) / 2);
}

} // namespace

Rect Button::imageFrame() const
{
    Rect content = bounds().inset(contentEdgeInsets);
    Size i = imageSize(), t = titleSize();
    // The image keeps its width and the title takes what is left: content 100, image 20 and title
    // 120 give a title of 80. titleFrame() must use the same sums, or the two would overlap or
    // drift apart.
    t.width = std::min(t.width, std::max(0.0, content.width() - i.width));
    Rect block = place(content, i.width + t.width, std::max(i.height, t.height), contentHorizontalAlignment,
                       contentVerticalAlignment);
    // The block is as tall as the taller part, so only its x serves; y is worked out from the
    // image's own height.
    Rect r { block.x(), 0, i.width, i.height };
    r.origin.y = contentVerticalAlignment == ContentVerticalAlignment::Top ? content.y()
        : contentVerticalAlignment == ContentVerticalAlignment::Bottom    ? content.maxY() - i.height
                                                                          : content.midY() - i.height / 2;
    return shift(r, imageEdgeInsets, contentHorizontalAlignment);
}

Rect Button::titleFrame() const
{
    Rect content = bounds().inset(contentEdgeInsets);
    Size i = imageSize(), t = titleSize();
    t.width = std::min(t.width, std::max(0.0, content.width() - i.width));
    Rect block = place(content, i.width + t.width, std::max(i.height, t.height), contentHorizontalAlignment,
                       contentVerticalAlignment);
    Rect r { block.x() + i.width, 0, t.width, t.height };
    // Fill stretches the title from the image to the right edge: 180 wide for content of 200 and
    // an image of 20.
    if (contentHorizontalAlignment == ContentHorizontalAlignment::Fill)
        r = { content.x() + i.width, 0, std::max(0.0, content.width() - i.width), t.height };
    r.origin.y = contentVerticalAlignment == ContentVerticalAlignment::Top ? content.y()
        : contentVerticalAlignment == ContentVerticalAlignment::Bottom    ? content.maxY() - t.height
                                                                          : content.midY() - t.height / 2;
    return shift(r, titleEdgeInsets, contentHorizontalAlignment);
}

void Button::draw(gfx::Painter& painter, const Rect& b) const
{
    if (auto bg = currentBackgroundImage())
        painter.drawImage(*bg, b);
    if (auto img = currentImage())
        painter.drawImage(*img, imageFrame(), isEnabled() ? 1.0 : 0.5);
    auto t = currentTitle();
    if (!t.empty()) {
        gfx::TextBox box;
        box.text = AttributedString(t, TextAttributes::of(titleFont(), currentTitleColor()));
        Rect tf = titleFrame();
        // A little slack, so a title measured at exactly this width is not cut by rounding.
        box.width = tf.width() + 0.5;
        box.maxLines = m_titleLabel->numberOfLines;
        box.lineBreakMode = m_titleLabel->lineBreakMode;
        // titleFrame() has already applied the button's alignment, so the label's own alignment is
        // not read here.
        box.alignment = TextAlignment::Left;
        painter.drawText(box, tf.origin);
    }
}

std::vector<std::string> Button::imageNames() const
{
    std::vector<std::string> out;
    if (auto img = currentImage(); img && !img->name().empty())
        out.push_back(img->name());
    if (auto bg = currentBackgroundImage(); bg && !bg->name().empty())
        out.push_back(bg->name());
    return out;
}

} // namespace ui
