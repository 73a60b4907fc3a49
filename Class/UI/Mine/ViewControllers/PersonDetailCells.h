#pragma once
// The rows of the profile editor, built in code:
//   PersonDetailHeadCell  the head picture row; a tap on the picture tells the delegate;
//   PersonDetailCell      a title and a value field with the arrow at the right;
//   PersonDetailSignCell  the signature: at most 30 UTF-16 units (a longer text is cut with a toast,
//                         once no input-method composition is pending), a typed single space refused.
// Each class dequeues under its own reuse identifier, so a row is only ever filled by a cell of its
// own kind.

#include "Platform/Core/Value.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/TableView.h"
#include "Platform/UI/TableViewCell.h"
#include "Platform/UI/TextField.h"
#include "Platform/UI/TextView.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kestro {

class PersonDetailHeadCellDelegate {
public:
    virtual ~PersonDetailHeadCellDelegate() = default;
    virtual void headClick() = 0;
};

class PersonDetailHeadCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "PersonDetailHeadCell";

    explicit PersonDetailHeadCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
        std::string reuseIdentifier = kReuseIdentifier);
    static std::shared_ptr<PersonDetailHeadCell> cellWithTableView(ui::TableView& tableView);

    // The picture at the address, "mrtx_n" until it arrives (and when it does not).
    void configCell(const std::string& picture);
    // The same with the name's letter avatar as the placeholder.
    void configCell(const std::string& picture, const std::string& name);
    // Shows the image at once (the next configuration replaces it).
    void changeHeadPhotoWithImage(const ui::ImagePtr& image);

    std::shared_ptr<ui::Label> photoLabel;
    std::shared_ptr<ui::ImageView> photo;
    std::shared_ptr<ui::View> lineV;
    std::weak_ptr<PersonDetailHeadCellDelegate> delegate;

private:
    void headPhotoPress();
    void round();
};

class PersonDetailCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "PersonDetailCell";

    explicit PersonDetailCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
        std::string reuseIdentifier = kReuseIdentifier);
    static std::shared_ptr<PersonDetailCell> cellWithTableView(ui::TableView& tableView);

    void configPersonCellWithstr(const std::string& title, const std::string& content);

    std::shared_ptr<ui::Label> titleL;
    std::shared_ptr<ui::TextField> contentTextF;
    std::shared_ptr<ui::ImageView> rightArows;
    std::shared_ptr<ui::View> lineV;
    // A transparent button over the whole row; the screen shows it and sets its action per row.
    std::shared_ptr<ui::Button> overlayBtn;
};

class PersonDetailSignCell : public ui::TableViewCell, public ui::TextViewDelegate {
public:
    static constexpr const char* kReuseIdentifier = "PersonDetailSignCell";
    static constexpr size_t kLimit = 30;

    explicit PersonDetailSignCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
        std::string reuseIdentifier = kReuseIdentifier);
    static std::shared_ptr<PersonDetailSignCell> cellWithTableView(ui::TableView& tableView);

    // Shows the signature, or the text last edited in this cell once editing has ended here.
    void configPersonDetailSignCellWithstr(const std::string& signature);
    // A text as a toast over the cell; anything else is ignored.
    void showPromptBox(const core::Value& value);

    std::shared_ptr<ui::Label> titLabel;
    std::shared_ptr<ui::TextView> editTextV;
    std::shared_ptr<ui::Label> label;
    // The text when editing last ended in this cell.
    std::optional<std::string> str;
    // Told the text after every change the limit let through, and when editing ends.
    std::function<void(const std::string&)> onTextChanged;

    bool textViewShouldChangeText(ui::TextView& textView, ui::Range range, const std::string& replacement) override;
    void textViewDidBeginEditing(ui::TextView& textView) override;
    void textViewDidChange(ui::TextView& textView) override;
    void textViewDidEndEditing(ui::TextView& textView) override;
};

} // namespace kestro
