/*
 * Builds the table cells of a profile screen: a person's head row, a row of medals with a
 * signature, education details, and a plain icon, text and count row. The constructors create the
 * subviews and place them by absolute frames derived from the screen width, often from the edge of
 * the view placed before, so the order of those steps matters. The configCell() methods later fill
 * in values from a dictionary, ignoring anything that is not an object and showing missing texts
 * as empty. MedalSlots ties a medal's position to its code and image name, which MineCell2 uses to
 * light its buttons.
 */
#include "Class/Widget/MineCells.h"
#include "Class/Widget/LetterAvatarHelper.h"


#include "Platform/Core/Localization.h"
#include "Platform/Device/Environment.h"

#include <cstdio>

namespace kestro {
namespace {

using ui::Color;
using ui::Rect;

const Color kDark = Color::rgb(51, 51, 51);
const Color kMineCellGrey = Color::rgb(85, 85, 85);
const Color kRule = Color::rgb(210, 210, 210);

double cardScreenWidth()
{
    // Read anew at each call, so a cell takes the width the screen has when it is built or laid
    // out.
    return device::Environment::current().screenSize().width;
}

std::shared_ptr<ui::Label> cardLabel(Rect frame, double size, Color color)
{
    auto label = std::make_shared<ui::Label>(frame);
    label->font = ui::Font::system(size);
    label->textColor = color;
    return label;
}

std::shared_ptr<ui::View> cardRule(Rect frame)
{
    auto line = std::make_shared<ui::View>(frame);
    line->setBackgroundColor(kRule);
    return line;
}

// A button showing an image at the image's own size; it takes no touches.
std::shared_ptr<ui::Button> iconButton(const std::string& imageName, bool background)
{
    auto button = ui::Button::create();
    auto image = ui::Image::named(imageName);
    if (background)
        button->setBackgroundImage(image);
    else
        button->setImage(image);
    // The image has to exist under the given name, because its size becomes the button's frame.
    auto size = image->size();
    button->setFrame({ 0, 0, size.width, size.height });
    return button;
}

ui::Size textSize(const ui::Label& label, double width = 0)
{
    // One-line titles are measured with the default width of 0; layoutSignature() passes the width
    // at which its text has to wrap.
    return label.sizeThatFits({ width, 0 });
}

// Text of a dictionary key: "" when it is missing or not text.
std::string textOf(const core::Value& info, const char* key)
{
    auto it = info.find(key);
    if (it == info.end() || !it->is_string())
        return {};
    return it->get<std::string>();
}

} // namespace

// ---- medal slots

const std::array<const char*, MedalSlots::kCount>& MedalSlots::imageNames()
{
    // The position in this array is the slot number, and codeOfSlot() derives the medal code from
    // the same number, so reordering the names would pair images with the wrong codes.
    static const std::array<const char*, kCount> names { "qd", "yq", "bw", "tt" };
    return names;
}

std::string MedalSlots::codeOfSlot(int slot)
{
    char code[16];
    // Codes count from one with two digits: slot 0 is "01" and slot 3 is "04".
    std::snprintf(code, sizeof code, "%02d", slot + 1);
    return code;
}

std::string MedalSlots::imageOfSlot(int slot, bool lit)
{
    // at() throws std::out_of_range for a slot outside 0 to 3; a negative one becomes a huge index
    // and throws as well.
    std::string name = imageNames().at(static_cast<size_t>(slot));
    // The unlit image has the same name with an "h" at the end: slot 0 is "qd" when lit and "qdh"
    // when not.
    return lit ? name : name + "h";
}

bool MedalSlots::isLit(int slot, const core::Value& medals)
{
    if (!medals.is_array())
        return false;
    std::string code = codeOfSlot(slot);
    // One entry with the slot's code is enough; entries that are not objects are passed over, and
    // duplicates change nothing.
    for (const auto& medal : medals) {
        if (medal.is_object() && textOf(medal, "medal_code") == code)
            return true;
    }
    return false;
}

// ---- MineCell1

MineCell1::MineCell1(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
    selectionStyle = ui::TableViewCellSelectionStyle::None;
    double s = cardScreenWidth();
    headV = std::make_shared<ui::View>(Rect { 0, 0, s, 88 });
    headV->setBackgroundColor(Color::white());
    contentView()->addSubview(headV);

    photo = std::make_shared<ui::ImageView>(Rect { 15, 10, 68, 68 });
    photo->accessibilityIdentifier = "minePhoto";
    // Half of the 68 point side, which together with the clipping makes the photo a circle.
    photo->layer().cornerRadius = 34;
    photo->setClipsToBounds(true);
    contentView()->addSubview(photo);

    // The photo ends at x = 83, so this disc spans 60 to 84 across and 55 to 79 down, over the
    // photo's lower right edge. It is added after the photo so that it lies on top.
    littleCircleV = std::make_shared<ui::ImageView>(Rect { photo->maxX() - 23, 55, 24, 24 });
    littleCircleV->accessibilityIdentifier = "mineSex";
    littleCircleV->layer().cornerRadius = 12;
    littleCircleV->setClipsToBounds(true);
    littleCircleV->setImage(ui::Image::named("nv_1"));
    contentView()->addSubview(littleCircleV);

    nameLabel = cardLabel({}, 14, kDark);
    nameLabel->accessibilityIdentifier = "mineName";
    // A sample name is set only to measure the height of a line, then cleared; the number label
    // below is placed from that height.
    nameLabel->setText("张三丰");
    double nameHeight = textSize(*nameLabel).height;
    nameLabel->setText("");
    nameLabel->setFrame({ photo->maxX() + 15, 20, s - 95, nameHeight });
    headV->addSubview(nameLabel);

    numLabel = cardLabel({}, 12, kDark);
    numLabel->accessibilityIdentifier = "mineNumber";
    // The sample number fixes the label's size. configCell() replaces only the text, so the frame
    // keeps the room measured here.
    numLabel->setText(kSampleNumber);
    auto numberSize = textSize(*numLabel);
    numLabel->setFrame({ nameLabel->x(), nameLabel->maxY() + 15, numberSize.width, numberSize.height });
    headV->addSubview(numLabel);

    rightArrowBtn = iconButton("yjt", false);
    rightArrowBtn->setUserInteractionEnabled(false);
    auto arrow = rightArrowBtn->frame();
    // 44 is half the height of the 88 point head view, which centres the arrow vertically.
    rightArrowBtn->setFrame({ s - 15 - arrow.width(), 44 - arrow.height() / 2, arrow.width(), arrow.height() });
    headV->addSubview(rightArrowBtn);
}

void MineCell1::configCell(const core::Value& info)
{
    // Anything but an object leaves the cell as it was, including what a reused cell showed
    // before.
    if (!info.is_object())
        return;
    // The name is passed on to setHeadImage() too, which draws a letter avatar from it for as long
    // as no picture has loaded.
    std::string name = textOf(info, "user_name");
    nameLabel->setText(name);
    setHeadImage(*photo, textOf(info, "user_pic"), name);
    photo->layer().cornerRadius = photo->width() / 2;
    photo->setClipsToBounds(true);
    numLabel->setText(textOf(info, "user_code"));
}

// ---- MineCell2

MineCell2::MineCell2(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
    selectionStyle = ui::TableViewCellSelectionStyle::None;
    setBackgroundColor(Color::white());
    double s = cardScreenWidth();

    badgeBtn = iconButton("hz", false);
    badgeBtn->setUserInteractionEnabled(false);
    // 27 is the vertical middle shared by the badge icon and the medal buttons.
    badgeBtn->setFrame({ 15, 27 - badgeBtn->height() / 2, badgeBtn->width(), badgeBtn->height() });
    contentView()->addSubview(badgeBtn);

    badgeLabel = cardLabel({}, 14, kMineCellGrey);
    badgeLabel->setText(core::L("CP_BADGE"));
    auto badgeSize = textSize(*badgeLabel);
    badgeLabel->setFrame({ badgeBtn->maxX() + 12.5, badgeBtn->y() + 3, badgeSize.width, badgeSize.height });
    contentView()->addSubview(badgeLabel);

    // The buttons take the sizes of their first images; the screens replace the images later.
    const char* firstImages[MedalSlots::kCount] = { "qd", "bw", "yq", "tt" };
    // Addresses of the four button fields in slot order, so one loop can create, place and store
    // them.
    std::shared_ptr<ui::Button>* slots[MedalSlots::kCount] = { &attendBtn, &Btn2, &Btn3, &Btn4 };
    double x = 0, top = 0;
    for (int i = 0; i < MedalSlots::kCount; ++i) {
        auto button = iconButton(firstImages[i], true);
        button->accessibilityIdentifier = "medal" + std::to_string(i);
        if (i == 0) {
            double b = button->width();
            // On screens narrower than 350 the gap is what remains after the label, the margins
            // and four buttons, split in three. Width 320, a label ending at 80 and buttons 20
            // wide give (320 - 80 - 20 - 50 - 80) / 3 = 30. Wider screens use a fixed 32.
            w = s < 350 ? (s - badgeLabel->maxX() - 20 - 50 - 4 * b) / 3 : 32;
            x = badgeLabel->maxX() + 32;
            top = 27 - button->height() / 2;
        }
        button->setFrame({ x, top, button->width(), button->height() });
        // The next button starts one gap after this one, so differing image widths do not make the
        // buttons overlap.
        x = button->maxX() + w;
        // The button belongs to this cell and goes with it.
        button->onTouchUpInside = [this] { btnClick(); };
        contentView()->addSubview(button);
        *slots[i] = button;
    }

    lineV = cardRule({ 15, 56, s - 15, 0.5 });
    contentView()->addSubview(lineV);

    signatureBtn = iconButton("qm", false);
    signatureBtn->setUserInteractionEnabled(false);
    signatureBtn->setFrame({ 15, lineV->maxY() + 5, signatureBtn->width(), signatureBtn->height() });
    contentView()->addSubview(signatureBtn);

    signatureTitle = cardLabel({}, 14, kMineCellGrey);
    signatureTitle->setText(core::L("CP_PERSON_SIGN"));
    auto titleSize = textSize(*signatureTitle);
    // Starts from the badge icon's right edge, not the signature icon's, so that both titles line
    // up in one column.
    signatureTitle->setFrame({ badgeBtn->maxX() + 12.5, signatureBtn->y() + 2, titleSize.width, titleSize.height });
    contentView()->addSubview(signatureTitle);

    // A provisional frame; layoutSignature() replaces it once there is a text to measure.
    signatureContent = cardLabel({ signatureTitle->maxX() + 35, 53, s - signatureTitle->maxX() - 35 - 15, 55 }, 14, kDark);
    signatureContent->accessibilityIdentifier = "mineSignature";
    signatureContent->numberOfLines = 0;
    contentView()->addSubview(signatureContent);
}

void MineCell2::configCell(const core::Value& info)
{
    if (!info.is_object())
        return;
    // A missing signature is laid out as empty text, which also clears the one a reused cell had.
    layoutSignature(textOf(info, "signature"));
}

void MineCell2::layoutSignature(const std::string& text)
{
    double left = signatureTitle->maxX() + 35;
    // Leaves 10 points free at the right: with the title ending at 100 on a screen 375 wide, the
    // text starts at 135 and wraps at 230.
    double width = cardScreenWidth() - signatureTitle->maxX() - 35 - 10;
    signatureContent->numberOfLines = 0;
    signatureContent->setText(text);
    // Has to follow setText(), since the frame takes the measured size of the new text.
    auto size = textSize(*signatureContent, width);
    signatureContent->setFrame({ left, 64, size.width, size.height });
}

void MineCell2::showMedals(const core::Value& medals)
{
    // medalButtons() has to give the buttons in slot order. Every slot gets an image, lit or not,
    // so a reused cell keeps no medal of the previous person; a value that is not an array turns
    // all of them off.
    auto buttons = medalButtons();
    for (int slot = 0; slot < MedalSlots::kCount; ++slot)
        buttons[size_t(slot)]->setBackgroundImage(ui::Image::named(MedalSlots::imageOfSlot(slot, MedalSlots::isLit(slot, medals))));
}

void MineCell2::btnClick()
{
    // All four buttons report the same event without saying which was tapped, and a tap does
    // nothing once the delegate is gone.
    if (auto d = delegate.lock())
        d->mineCell2DidClickBtn();
}

// ---- MineCell3

MineCell3::MineCell3(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
    selectionStyle = ui::TableViewCellSelectionStyle::None;
    setBackgroundColor(Color::white());
    titleLabel = cardLabel({}, 14, kMineCellGrey);
    titleLabel->setText(core::L("CP_EDUINFO"));
    schoolLabel = cardLabel({}, 14, kDark);
    schoolLabel->textAlignment = ui::TextAlignment::Right;
    schoolLabel->accessibilityIdentifier = "school";
    firstLineV = cardRule({});
    sdeptLabel = cardLabel({}, 14, kDark);
    sdeptLabel->textAlignment = ui::TextAlignment::Right;
    sdeptLabel->accessibilityIdentifier = "department";
    secondLineV = cardRule({});
    classLabel = cardLabel({}, 14, kDark);
    classLabel->textAlignment = ui::TextAlignment::Right;
    classLabel->numberOfLines = 0;
    classLabel->accessibilityIdentifier = "class";
    // Stands until configCell() is given an object; after that a missing team name shows as empty
    // text, not as this one.
    classLabel->setText("无教育信息");
    for (const std::shared_ptr<ui::View>& v : std::initializer_list<std::shared_ptr<ui::View>> {
             titleLabel, schoolLabel, firstLineV, sdeptLabel, secondLineV, classLabel })
        contentView()->addSubview(v);
    // Gives the labels their frames at once, without waiting for a layout pass. In a constructor
    // this call reaches this class's own version, even for a derived cell.
    layoutSubviews();
}

void MineCell3::configCell(const core::Value& info)
{
    if (!info.is_object())
        return;
    schoolLabel->setText(textOf(info, "group_name"));
    sdeptLabel->setText(textOf(info, "org_name"));
    classLabel->setText(textOf(info, "team_name"));
}

void MineCell3::layoutSubviews()
{
    ui::TableViewCell::layoutSubviews();
    // Each frame builds on the one before, so the order has to stay. The first rule ends at 44.5,
    // the department label spans 53.5 to 68.5, the second rule 74.5 to 75, and the class label 82
    // to 97.
    double s = cardScreenWidth();
    titleLabel->setFrame({ 15, 0, 80, 44 });
    schoolLabel->setFrame({ titleLabel->maxX(), 0, s - 115, 44 });
    firstLineV->setFrame({ 15, 44, s - 15, 0.5 });
    sdeptLabel->setFrame({ titleLabel->maxX(), firstLineV->maxY() + 9, schoolLabel->width(), 15 });
    secondLineV->setFrame({ 15, sdeptLabel->maxY() + 6, s - 15, 0.5 });
    classLabel->setFrame({ titleLabel->maxX(), secondLineV->maxY() + 7, schoolLabel->width(), 15 });
}

// ---- PointCell

PointCell::PointCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
    selectionStyle = ui::TableViewCellSelectionStyle::None;
    setBackgroundColor(Color::white());
    double s = cardScreenWidth();

    pointBtn = iconButton("sz", false);
    pointBtn->setUserInteractionEnabled(false);
    // 22 is half of the 44 point row, so the icon is centred in it.
    pointBtn->setFrame({ 15, 22 - pointBtn->height() / 2, pointBtn->width(), pointBtn->height() });
    contentView()->addSubview(pointBtn);

    pointLabel = cardLabel({ pointBtn->maxX() + 12.5, 0, 50, 44 }, 14, kMineCellGrey);
    contentView()->addSubview(pointLabel);

    rightArrowBtn = iconButton("yjt", true);
    rightArrowBtn->setUserInteractionEnabled(false);
    auto arrow = rightArrowBtn->frame();
    rightArrowBtn->setFrame({ s - 15 - arrow.width(), 22 - arrow.height() / 2, arrow.width(), arrow.height() });
    contentView()->addSubview(rightArrowBtn);

    // Ends 30 points before the right edge, leaving room for the arrow.
    pointCountLabel = cardLabel({ 100, 0, s - 130, 44 }, 14, kDark);
    pointCountLabel->textAlignment = ui::TextAlignment::Right;
    contentView()->addSubview(pointCountLabel);

    lineV = cardRule({ 15, 44, s - 15, 0.5 });
    contentView()->addSubview(lineV);
}

std::shared_ptr<PointCell> PointCell::cellWithTableView(ui::TableView& tableView)
{
    // A pooled cell of another type fails the cast and is treated like an empty pool, so a new
    // cell is made.
    if (auto pooled = std::dynamic_pointer_cast<PointCell>(tableView.dequeueReusableCellWithIdentifier(kReuseIdentifier)))
        return pooled;
    return std::make_shared<PointCell>();
}

void PointCell::configPointCellWithstr(const std::string& imageName, const std::string& text)
{
    // Only the image changes; the button keeps the frame it got from the constructor's first
    // image. The count label is not touched here, so a reused cell shows its old count until the
    // caller sets it.
    pointBtn->setImage(ui::Image::named(imageName));
    pointLabel->setText(text);
}

} // namespace kestro
