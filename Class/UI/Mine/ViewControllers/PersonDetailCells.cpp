/*
 * Builds three kinds of table row from fixed frames and fills them with text and pictures. Each
 * factory takes a pooled cell of its own class or makes a new one. Subviews are created once, in
 * the constructor, so a config call swaps contents and leaves other state, such as frames, as the
 * last use left it. A tap on the picture leaves through a weak delegate, typed text through a
 * callback. The signature cell is its own text view's delegate and keeps the hint label, the
 * length limit and the reported text in step.
 */
#include "Class/UI/Mine/ViewControllers/PersonDetailCells.h"
#include "Class/Widget/LetterAvatarHelper.h"


#include "Platform/Core/Localization.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/Device/Environment.h"
#include "Platform/Core/Utf16.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/ImageService.h"
#include "Platform/UI/Toast.h"

namespace kestro {
namespace {

using ui::Color;

const Color kTitleGrey = Color::rgb(85, 85, 85);
const Color kValue = Color::rgb(51, 51, 51);
const Color kRuleGrey = Color::rgb(210, 210, 210);

// Read once per cell, in its constructor; no code here lays the frames out again for another
// width.
double editorScreenWidth()
{
    return device::Environment::current().screenSize().width;
}

std::shared_ptr<ui::Label> editorLabel(ui::Rect frame, Color color)
{
    auto label = std::make_shared<ui::Label>(frame);
    label->font = ui::Font::system(14);
    label->textColor = color;
    return label;
}

std::shared_ptr<ui::View> editorRule(ui::Rect frame)
{
    auto line = std::make_shared<ui::View>(frame);
    line->setBackgroundColor(kRuleGrey);
    return line;
}

// The cast gives null both when the pool has nothing and when it returns a cell of another class;
// either way a new cell is made. The default constructor arguments must carry kReuseIdentifier, or
// the new cell could not be found under that name later.
template <class Cell>
std::shared_ptr<Cell> dequeueOwn(ui::TableView& tableView)
{
    if (auto pooled = std::dynamic_pointer_cast<Cell>(tableView.dequeueReusableCellWithIdentifier(Cell::kReuseIdentifier)))
        return pooled;
    return std::make_shared<Cell>();
}

} // namespace

// ---- head picture

PersonDetailHeadCell::PersonDetailHeadCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
    selectionStyle = ui::TableViewCellSelectionStyle::None;
    double w = editorScreenWidth();
    photoLabel = editorLabel({ 15, 37, 30, 15 }, kTitleGrey);
    photoLabel->setText(core::L("CP_HEADPHOTO"));
    contentView()->addSubview(photoLabel);

    // At a width of 320 the picture runs from x 241 to 305, leaving the same margin of 15 on the
    // right as the label has on the left.
    photo = std::make_shared<ui::ImageView>(ui::Rect { w - 79, 12, 64, 64 });
    photo->accessibilityIdentifier = "headPhoto";
    photo->setUserInteractionEnabled(true);
    // The picture belongs to this cell and goes with it.
    photo->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([this](ui::GestureRecognizer&) { headPhotoPress(); }));
    contentView()->addSubview(photo);

    lineV = editorRule({ 15, 87, w - 15, 0.5 });
    contentView()->addSubview(lineV);
}

std::shared_ptr<PersonDetailHeadCell> PersonDetailHeadCell::cellWithTableView(ui::TableView& tableView)
{
    return dequeueOwn<PersonDetailHeadCell>(tableView);
}

void PersonDetailHeadCell::configCell(const std::string& picture)
{
    ui::setImageWithURL(photo, picture, ui::Image::named("mrtx_n"), {});
    round();
}

void PersonDetailHeadCell::configCell(const std::string& picture, const std::string& name)
{
    setHeadImage(*photo, picture, name);
    round();
}

// Call it after configCell, which sets the rounding and puts its own picture into the same view.
void PersonDetailHeadCell::changeHeadPhotoWithImage(const ui::ImagePtr& image)
{
    photo->setImage(image);
}

void PersonDetailHeadCell::round()
{
    // Half the width of the square view makes a circle: 64 wide gives a radius of 32. The image is
    // only cut to that shape because clipping is turned on too.
    photo->layer().cornerRadius = photo->width() / 2;
    photo->setClipsToBounds(true);
}

void PersonDetailHeadCell::headPhotoPress()
{
    // The delegate is held weakly, so a tap after it has gone does nothing.
    if (auto d = delegate.lock())
        d->headClick();
}

// ---- title and value

PersonDetailCell::PersonDetailCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
    selectionStyle = ui::TableViewCellSelectionStyle::None;
    setBackgroundColor(Color::white());
    double w = editorScreenWidth();
    titleL = editorLabel({ 15, 0, 80, 44 }, kTitleGrey);
    contentView()->addSubview(titleL);

    // The title ends at 15 + 80 = 95, so the field ends at w - 20, which is 300 at a width of 320.
    // The arrow starts at w - 30, inside that span, so a row that shows it needs a narrower field.
    contentTextF = std::make_shared<ui::TextField>(ui::Rect { titleL->maxX(), titleL->y(), w - 115, titleL->height() });
    contentTextF->font = ui::Font::system(14);
    contentTextF->textAlignment = ui::TextAlignment::Right;
    contentTextF->textColor = kValue;
    contentView()->addSubview(contentTextF);

    rightArows = std::make_shared<ui::ImageView>(ui::Image::named("yjt"));
    auto size = rightArows->image()->size();
    // 22 is half the 44-high row, so the arrow is centred for any image height: a height of 14
    // gives y 15.
    rightArows->setFrame({ w - 30, 22 - size.height / 2, size.width, size.height });
    contentView()->addSubview(rightArows);

    lineV = editorRule({ 15, 44, w - 15, 0.5 });
    contentView()->addSubview(lineV);

    // Added last so that it lies over the field and the arrow and gets the taps once it is shown.
    overlayBtn = std::make_shared<ui::Button>(ui::Rect { 0, 0, w, 44 });
    overlayBtn->setHidden(true);
    contentView()->addSubview(overlayBtn);
}

std::shared_ptr<PersonDetailCell> PersonDetailCell::cellWithTableView(ui::TableView& tableView)
{
    return dequeueOwn<PersonDetailCell>(tableView);
}

// Only the two texts change; the caller has to reset frames, visibility and the button's action on
// a reused cell.
void PersonDetailCell::configPersonCellWithstr(const std::string& title, const std::string& content)
{
    titleL->setText(title);
    contentTextF->setText(content);
}

// ---- signature

PersonDetailSignCell::PersonDetailSignCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
    selectionStyle = ui::TableViewCellSelectionStyle::None;
    setBackgroundColor(Color::white());
    double w = editorScreenWidth();
    titLabel = editorLabel({ 15, 5, 80, 20 }, kTitleGrey);
    titLabel->setText(core::L("CP_PERSON_SIGN"));
    contentView()->addSubview(titLabel);

    double left = titLabel->maxX() + 64;
    editTextV = std::make_shared<ui::TextView>(ui::Rect { left, 0, w - 75 - titLabel->maxX(), 70 });
    editTextV->accessibilityIdentifier = "signatureText";
    editTextV->font = ui::Font::system(14);
    editTextV->textColor = kValue;
    editTextV->scrollEnabled = false;
    contentView()->addSubview(editTextV);

    // A subview of the text view, so its frame counts from the text view's corner, not the cell's.
    label = editorLabel({ 10, 5, editTextV->width(), 20 }, kRuleGrey);
    label->setText(core::L("CP_SIGNCELLTIPS"));
    label->setHidden(true);
    editTextV->addSubview(label);
}

std::shared_ptr<PersonDetailSignCell> PersonDetailSignCell::cellWithTableView(ui::TableView& tableView)
{
    auto cell = dequeueOwn<PersonDetailSignCell>(tableView);
    // Done here because a constructor has no shared pointer to its own object yet. A cell made
    // without this factory gets no delegate, so neither the limit nor onTextChanged would work.
    cell->editTextV->setDelegate(std::static_pointer_cast<ui::TextViewDelegate>(cell));
    return cell;
}

void PersonDetailSignCell::configPersonDetailSignCellWithstr(const std::string& signature)
{
    // str wins as soon as it holds a value, even an empty one: a signature the user cleared stays
    // cleared instead of falling back to the argument.
    editTextV->setText(str ? *str : signature);
    label->setHidden(!editTextV->text().empty());
}

void PersonDetailSignCell::showPromptBox(const core::Value& value)
{
    if (!value.is_string())
        return;
    ui::Toast::show(core::sharedFrom(*this), value.get<std::string>());
}

// Compares the whole replacement, so a lone space is refused while a pasted "a b" passes, as does
// a deletion, whose replacement is empty.
bool PersonDetailSignCell::textViewShouldChangeText(ui::TextView&, ui::Range, const std::string& replacement)
{
    return replacement != " ";
}

// Hides the hint even over empty text; it returns when a change or the end of editing leaves the
// text empty.
void PersonDetailSignCell::textViewDidBeginEditing(ui::TextView&)
{
    label->setHidden(true);
}

void PersonDetailSignCell::textViewDidChange(ui::TextView& textView)
{
    label->setHidden(!textView.text().empty());
    // An input method still composing may shorten what it commits: the limit waits for it.
    if (!textView.markedTextRange() && core::utf16Length(textView.text()) > kLimit) {
        showPromptBox(core::Value(core::L("CP_WORDNOALLOW_THIRTY")));
        // With 33 units the last 3 go. The cut comes before the callback so that the listener gets
        // the shortened text; during a composition the longer text is passed on as it is.
        textView.setText(core::utf16Prefix(textView.text(), kLimit));
    }
    if (onTextChanged)
        onTextChanged(textView.text());
}

void PersonDetailSignCell::textViewDidEndEditing(ui::TextView& textView)
{
    // Kept for later configurations of this cell, which then ignore the signature they are given.
    str = textView.text();
    label->setHidden(!textView.text().empty());
    if (onTextChanged)
        onTextChanged(textView.text());
}

} // namespace kestro
