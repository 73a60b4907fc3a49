#pragma once
// A button: per-state title, title colour, image and background image (a state without its own
// value shows the normal one), content alignment and edge insets, touch-up-inside.

#include "Platform/UI/Control.h"
#include "Platform/UI/Image.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"

#include <map>
#include <optional>

namespace ui {

enum class ButtonType { Custom, System };

class Button : public Control {
public:
    explicit Button(Rect frame = {}, ButtonType type = ButtonType::Custom);
    static std::shared_ptr<Button> create(ButtonType type = ButtonType::Custom) { return std::make_shared<Button>(Rect {}, type); }

    ButtonType buttonType() const { return m_type; }

    void setTitle(std::optional<std::string> title, unsigned state = StateNormal);
    std::optional<std::string> title(unsigned state = StateNormal) const;
    void setTitleColor(std::optional<Color> color, unsigned state = StateNormal);
    Color titleColor(unsigned state = StateNormal) const;
    void setImage(ImagePtr image, unsigned state = StateNormal);
    ImagePtr image(unsigned state = StateNormal) const;
    void setBackgroundImage(ImagePtr image, unsigned state = StateNormal);
    ImagePtr backgroundImage(unsigned state = StateNormal) const;

    std::string currentTitle() const { return title(state()).value_or(""); }
    Color currentTitleColor() const { return titleColor(state()); }
    ImagePtr currentImage() const { return image(state()); }
    ImagePtr currentBackgroundImage() const { return backgroundImage(state()); }

    // The title label carries the font, line mode and alignment; its text follows the state.
    std::shared_ptr<Label> titleLabel() const;
    std::shared_ptr<ImageView> imageView() const;

    EdgeInsets contentEdgeInsets;
    EdgeInsets titleEdgeInsets;
    EdgeInsets imageEdgeInsets;
    bool adjustsImageWhenHighlighted = true;
    bool showsTouchWhenHighlighted = false;

    // Where the image and the title are drawn in the bounds.
    Rect imageFrame() const;
    Rect titleFrame() const;

    Size sizeThatFits(Size) const override;
    void draw(gfx::Painter& painter, const Rect& bounds) const override;
    std::string dumpKind() const override { return "button"; }
    std::string textContent() const override { return currentTitle(); }
    std::vector<std::string> imageNames() const override;

    // The font the title is drawn in: the title label's, shrunk (down to the label's minimum scale
    // factor) until the title fits beside the image when the label adjusts its font size to fit.
    Font titleFont() const;

private:
    // The title's size in the drawn font (`fitted`) or in the label's own font.
    Size titleSize(bool fitted = true) const;
    Size imageSize() const;
    template<typename T>
    static std::optional<T> lookup(const std::map<unsigned, T>& m, unsigned state);

    ButtonType m_type;
    std::map<unsigned, std::string> m_titles;
    std::map<unsigned, Color> m_titleColors;
    std::map<unsigned, ImagePtr> m_images;
    std::map<unsigned, ImagePtr> m_backgrounds;
    std::shared_ptr<Label> m_titleLabel;
    std::shared_ptr<ImageView> m_imageView;
};

} // namespace ui
