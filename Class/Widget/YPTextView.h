#pragma once
// Text inputs with placeholders and thin grey borders: EWTextField draws its placeholder in a
// colour of the caller's choice, 12 points down from the top; YPTextView shows a placeholder label
// that hides as soon as there is text; TextFieldCell is a row holding one large input with the
// placeholder "请输入".

#include "Class/Widget/EWTextView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/TableView.h"
#include "Platform/UI/TableViewCell.h"
#include "Platform/UI/TextField.h"
#include "Platform/UI/TextView.h"

namespace kestro {

// Thin grey frames for any view, set on its layer.
void createBorderView(ui::View& view);     // 0.5 wide, corners 4.5, (214, 214, 214)
void createKuangView(ui::View& view);      // 0.5 wide, corners unchanged, (214, 214, 214)
void createTextViewBorder(ui::View& view); // 0.6 wide, square corners, (169, 169, 169)

class EWTextField : public ui::TextField {
public:
    EWTextField(ui::Rect frame, ui::Color placeHolderColor);
    ui::Color placeHolderColor;

    // The bounds 12 points lower and 10 points narrower, as high as before.
    static ui::Rect placeholderRectForBounds(const ui::Rect& bounds);
    void drawPlaceholderInRect(gfx::Painter& painter, const ui::Rect& rect) const;
    void draw(gfx::Painter& painter, const ui::Rect& bounds) const override;
};

class YPTextView : public ui::TextView {
public:
    // Made in code: the placeholder set-up and the white, bordered look.
    explicit YPTextView(ui::Rect frame = {});
    // Made from a layout resource: the placeholder set-up only.
    static std::shared_ptr<YPTextView> fromLayoutResource(ui::Rect frame);

    const std::string& placehoder() const { return m_placehoder; }
    void setPlacehoder(const std::string& text);
    const ui::Color& placehoderColor() const { return m_placehoderColor; }
    void setPlacehoderColor(const ui::Color& color);
    std::shared_ptr<ui::Label> placehoderLabel() const { return m_placehoderLabel.lock(); }

    void setFont(const ui::Font& font);
    void setText(std::string text) override;
    // Shows the placeholder exactly while the text is empty.
    void textDidChange();
    void layoutSubviews() override;

protected:
    void textChangedByUser() override;

private:
    struct FromLayout { };
    YPTextView(ui::Rect frame, FromLayout);
    void setupTexiView();
    void setup();

    std::string m_placehoder;
    ui::Color m_placehoderColor = ui::Color::lightGray();
    std::weak_ptr<ui::Label> m_placehoderLabel;
};

class TextFieldCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "TextFieldCell";
    TextFieldCell(ui::TableViewCellStyle style, std::string reuseIdentifier);
    static std::shared_ptr<TextFieldCell> cellWithTableView(ui::TableView& tableView);
    void configCell(const void*) { }

    const std::shared_ptr<ui::View>& textBackView() const { return m_textBackView; }
    const std::shared_ptr<EWTextView>& tipsView() const { return m_tipsView; }

private:
    std::shared_ptr<ui::View> m_textBackView;
    std::shared_ptr<EWTextView> m_tipsView;
};

} // namespace kestro
