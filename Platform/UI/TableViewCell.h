#pragma once
// A table row: a content view that screens fill, or the built-in layouts with a text label, a detail
// label and an image view; an accessory; a selection look; a separator under it. Cells are reused:
// a cell that scrolls out of view goes to its table's pool under its reuse identifier and comes back
// for another row (prepareForReuse runs first).

#include "Platform/UI/Button.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/IndexPath.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/View.h"

#include <functional>
#include <memory>
#include <string>

namespace ui {

enum class TableViewCellStyle { Default, Value1, Value2, Subtitle };
enum class TableViewCellSelectionStyle { None, Blue, Gray, Default };
enum class TableViewCellAccessoryType { None, DisclosureIndicator, DetailDisclosureButton, Checkmark, DetailButton };
enum class TableViewCellEditingStyle { None, Delete, Insert };

class TableViewCell : public View {
public:
    explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::Default, std::string reuseIdentifier = {});

    TableViewCellStyle style() const { return m_style; }
    const std::string& reuseIdentifier() const { return m_reuseIdentifier; }
    void setReuseIdentifier(std::string id) { m_reuseIdentifier = std::move(id); }

    // What screens add their own views to; it fills the cell except the accessory.
    const std::shared_ptr<View>& contentView() const { return m_contentView; }
    // The built-in parts, created on first use inside the content view.
    std::shared_ptr<Label> textLabel();
    // Nothing for the default style, which has no detail.
    std::shared_ptr<Label> detailTextLabel();
    std::shared_ptr<ImageView> imageView();

    TableViewCellAccessoryType accessoryType = TableViewCellAccessoryType::None;
    void setAccessoryView(std::shared_ptr<View> view);
    const std::shared_ptr<View>& accessoryView() const { return m_accessoryView; }
    void setBackgroundView(std::shared_ptr<View> view);
    const std::shared_ptr<View>& backgroundView() const { return m_backgroundView; }
    void setSelectedBackgroundView(std::shared_ptr<View> view);
    const std::shared_ptr<View>& selectedBackgroundView() const { return m_selectedBackgroundView; }

    TableViewCellSelectionStyle selectionStyle = TableViewCellSelectionStyle::Default;
    bool isSelected() const { return m_selected; }
    virtual void setSelected(bool selected, bool animated = false);
    bool isHighlighted() const { return m_highlighted; }
    virtual void setHighlighted(bool highlighted, bool animated = false);

    // The separator under the row runs from separatorInset.left to the width - separatorInset.right.
    EdgeInsets separatorInset { 0, 15, 0, 0 };
    EdgeInsets layoutMargins { 8, 15, 8, 15 };
    bool preservesSuperviewLayoutMargins = true;
    double indentationLevel = 0;
    double indentationWidth = 10;

    // Called before the table hands the cell out again.
    virtual void prepareForReuse() { }

    // Swipe to delete: the confirmation button shown at the row's right end.
    bool showingDeleteConfirmation() const { return m_deleteButton != nullptr; }
    std::shared_ptr<Button> deleteConfirmationButton() const { return m_deleteButton; }

    void layoutSubviews() override;
    void draw(gfx::Painter& painter, const Rect& bounds) const override;
    std::string dumpKind() const override { return "row"; }
    bool isInteractive() const override { return true; }
    std::string dumpDetail() const override;
    // The built-in text label's text (custom cells show their own labels).
    std::string textContent() const override { return m_textLabel ? m_textLabel->text() : std::string {}; }

    // Internal, set by the table.
    void setSeparatorShown(bool shown, Color color) { m_separatorShown = shown; m_separatorColor = color; }
    bool separatorShown() const { return m_separatorShown; }
    void showDeleteConfirmation(const std::string& title, std::function<void()> onDelete);
    void hideDeleteConfirmation();
    void setIndexPathForDump(IndexPath ip) { m_dumpIndexPath = ip; }

private:
    double accessoryWidth() const;

    TableViewCellStyle m_style;
    std::string m_reuseIdentifier;
    std::shared_ptr<View> m_contentView;
    std::shared_ptr<Label> m_textLabel;
    std::shared_ptr<Label> m_detailLabel;
    std::shared_ptr<ImageView> m_imageView;
    std::shared_ptr<View> m_accessoryView;
    std::shared_ptr<View> m_backgroundView;
    std::shared_ptr<View> m_selectedBackgroundView;
    std::shared_ptr<Button> m_deleteButton;
    bool m_selected = false;
    bool m_highlighted = false;
    bool m_separatorShown = false;
    Color m_separatorColor = Color::rgb(200, 199, 204);
    IndexPath m_dumpIndexPath;
};

using TableViewCellPtr = std::shared_ptr<TableViewCell>;

} // namespace ui
