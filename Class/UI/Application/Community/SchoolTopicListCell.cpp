/*
 * Builds the parts of a topic row once, then places and fills them anew for each topic. The
 * constructor fixes what doesn't depend on the topic; configData stacks the rest downward from the
 * title or picture and leaves the total in cellH. heightFor reaches the same total without a cell,
 * so the two must change together. Taps go to the weak delegate with pkS and path; configData sets
 * path, but pkS and the select mark are left to the owner.
 */
#include "Class/UI/Application/Community/SchoolTopicListCell.h"

#include "Class/Category/DateCategory.h"
#include "Class/Category/UIViewExtension.h"
#include "Class/UI/PictureAddresses.h"

#include "Platform/Core/Dates.h"
#include "Platform/Device/Environment.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/ImageService.h"

#include <cmath>

namespace kestro {

namespace {

// Rows are laid out to the screen's width, not the table's, so they fit a table that spans the
// screen.
double topicScreenWidth()
{
    return device::Environment::current().screenSize().width;
}

const ui::Color kTopicDark = ui::Color::rgb(51, 51, 51);
const ui::Color kTopicGrey = ui::Color::rgb(85, 85, 85);

// The fitted size of a title of at most three lines in a column of the given width.
ui::Size titleSize(const std::string& text, double width)
{
    // Measures with a throwaway label set up like titleL: three lines, size 14, spacing 8. If
    // either side changes alone, the frame no longer fits the text. The width is capped at the
    // column, so a fitted size slightly over it can't widen the title.
    ui::Label probe;
    probe.numberOfLines = 3;
    probe.setAttributedText(communitySpacedText(text, 14, 8));
    auto size = probe.sizeThatFits({ width, 10000 });
    return { std::min(size.width, width), size.height };
}

} // namespace

std::string communityTimeText(const std::string& serverTime)
{
    auto date = core::DateFormatter("yyyy-MM-dd HH:mm:ss").date(serverTime);
    return date ? styTimeIntervalDescription(*date) : std::string();
}

ui::AttributedString communitySpacedText(const std::string& text, double size, double lineSpacing)
{
    ui::TextAttributes a = ui::TextAttributes::of(ui::Font::system(size));
    ui::ParagraphStyle paragraph;
    paragraph.lineSpacing = lineSpacing;
    a.paragraph = paragraph;
    return ui::AttributedString(text, a);
}

SchoolTopicListCell::SchoolTopicListCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
    selectionStyle = ui::TableViewCellSelectionStyle::None;
    const double W = topicScreenWidth();
    auto& c = contentView();
    // The size also picks the colour: 14 gives the dark one, any other size the grey.
    auto label = [&](ui::Rect frame, double size) { return addLabel(*c, frame, size, size == 14 ? kTopicDark : kTopicGrey); };
    headImg = ui::make<ui::ImageView>(ui::Rect { 10, 20, 34, 34 });
    headImg->layer().cornerRadius = 17;
    headImg->setClipsToBounds(true);
    c->addSubview(headImg);
    nameL = label({ 54, 22, 60, 13 }, 14);
    timeL = label({ 54, 40, 200, 13 }, 12);
    rightSelectBtn = ui::Button::create();
    rightSelectBtn->setFrame({ W - 40, 20, 30, 30 });
    rightSelectBtn->setImage(gfx::Image::named("xuanze"));
    rightSelectBtn->setHidden(true);
    rightSelectBtn->accessibilityIdentifier = "selectMark";
    // The buttons live inside the cell, so the cell outlives their actions.
    rightSelectBtn->addTarget([this] { changeBtnImg(); }, ui::TouchUpInside);
    c->addSubview(rightSelectBtn);
    titleL = label({ 12, 76, W - 24, 20 }, 14);
    titleL->numberOfLines = 3;
    // The picture sits right of the widest title line a column of W - 112 can hold.
    double column = std::floor((W - 112) / 14) * 14;
    photoImg = ui::make<ui::ImageView>(ui::Rect { 12 + column + 15, 74, 80, 80 });
    photoImg->setClipsToBounds(true);
    photoImg->setContentMode(ui::ContentMode::ScaleAspectFill);
    c->addSubview(photoImg);
    // From here down the y positions and missing frames are provisional; configData sets them,
    // since they depend on the title's height or the picture.
    lineV = ui::make<ui::View>(ui::Rect { 15, 0, W - 15, 0.5 });
    lineV->setBackgroundColor(ui::Color::rgb(210, 210, 210));
    c->addSubview(lineV);
    classNameL = label({ 15, 0, 200, 13 }, 12);
    goodCountL = label({ W - 25, 0, 20, 13 }, 12);
    goodBtn = ui::Button::create();
    goodBtn->accessibilityIdentifier = "goodBtn";
    goodBtn->addTarget([this] { goodBtnClick(); }, ui::TouchUpInside);
    c->addSubview(goodBtn);
    commentCountL = label({ 0, 0, 20, 13 }, 12);
    commentBtn = ui::Button::create();
    commentBtn->setBackgroundImage(gfx::Image::named("pinglun"));
    c->addSubview(commentBtn);
    bottomV = ui::make<ui::View>(ui::Rect { 0, 0, W, 10 });
    bottomV->setBackgroundColor(ui::Color::rgb(245, 245, 245));
    c->addSubview(bottomV);
}

std::shared_ptr<SchoolTopicListCell> SchoolTopicListCell::cellWithTableView(ui::TableView& tableView, const ui::IndexPath& path)
{
    // The cast yields null for a cell of another class as well as for no cell, and a new one is
    // then made. LeaveWordCell uses the same identifier text, so the class does need checking.
    auto cell = std::dynamic_pointer_cast<SchoolTopicListCell>(tableView.dequeueReusableCellWithIdentifier(kReuseIdentifier, path));
    if (!cell)
        cell = std::make_shared<SchoolTopicListCell>(ui::TableViewCellStyle::Default, kReuseIdentifier);
    return cell;
}

double SchoolTopicListCell::heightFor(const TopicInfo& topic)
{
    const double W = topicScreenWidth();
    // With a picture the title's height plays no part: the picture ends at 74 + 80 = 154, then 18
    // + 0.5 + 14 + 13 + 15 + 10 gives 224.5. Without one the title starts at 76, and the same
    // steps add up to its height plus 146.5.
    if (!topic.topic_pic.empty())
        return 224.5;
    return titleSize(topic.topic_name, W - 24).height + 146.5;
}

void SchoolTopicListCell::configData(const TopicInfo& topic, const ui::IndexPath& indexPath)
{
    const double W = topicScreenWidth();
    // Taps report this stored path, so a row that moves must be configured again.
    path = indexPath;
    ui::setImageWithURL(headImg, topic.user_pic, gfx::Image::named("mrtx_s"), {});
    nameL->setText(topic.user_name);
    timeL->setText(communityTimeText(topic.send_time));
    bool picture = !topic.topic_pic.empty();
    // Beside a picture the title ends at W - 110 at the latest, while the picture starts beyond W
    // - 99 whatever the rounding, so they can't overlap.
    auto size = titleSize(topic.topic_name, picture ? W - 122 : W - 24);
    titleL->setFrame({ 12, 76, size.width, size.height });
    titleL->setAttributedText(communitySpacedText(topic.topic_name, 14, 8));
    // Set both ways because a reused cell may still hold the previous topic's picture.
    photoImg->setHidden(!picture);
    double lineY;
    if (picture) {
        // The server joins several addresses with ","; the row shows the first, as the detail does.
        auto addresses = splitPictureAddresses(topic.topic_pic);
        // A text that splits into no address gives an empty one here, as front() on an empty list
        // would be undefined.
        ui::setImageWithURL(photoImg, addresses.empty() ? std::string() : addresses.front(), gfx::Image::named("mrtx_s"), {});
        lineY = photoImg->frame().maxY() + 18;
    } else {
        lineY = titleL->frame().maxY() + 18;
    }
    lineV->setFrame({ 15, lineY, W - 15, 0.5 });
    double rowY = lineV->frame().maxY() + 14;
    // The lower row is chained from the right edge: at W = 375 the like count is at 350, its
    // button at 325, the comment count at 295 and its button at 265.
    classNameL->setFrame({ 15, rowY, 200, 13 });
    goodCountL->setFrame({ W - 25, rowY, 20, 13 });
    goodBtn->setFrame({ W - 25 - 25, rowY - 5, 20, 20 });
    commentCountL->setFrame({ goodBtn->frame().x() - 30, rowY, 20, 13 });
    commentBtn->setFrame({ commentCountL->frame().x() - 30, rowY - 3, 20, 20 });
    bottomV->setFrame({ 0, classNameL->frame().maxY() + 15, W, 10 });
    cellH = bottomV->frame().maxY();
    classNameL->setText(topic.org_name);
    goodCountL->setText(topic.good_num);
    commentCountL->setText(topic.comm_num);
    goodBtn->setBackgroundImage(gfx::Image::named(topic.good_check != 0 ? "dianjizhongzan" : "commenZan"));
}

void SchoolTopicListCell::setSelectMark(bool shown, bool on)
{
    // Only shows the state and doesn't call the delegate, so an owner can restore a reused row's
    // mark without it counting as a tap.
    rightSelectBtn->setHidden(!shown);
    m_selectOn = on;
    rightSelectBtn->setImage(gfx::Image::named(on ? "xuanzhong" : "xuanze"));
}

void SchoolTopicListCell::goodBtnClick()
{
    if (auto d = delegate.lock())
        d->goodClick(pkS, path);
}

void SchoolTopicListCell::changeBtnImg()
{
    // The mark flips before the delegate is called, so selectMarkOn() already gives the new state
    // inside the callback. With the delegate gone, the mark still changes but nobody is told.
    m_selectOn = !m_selectOn;
    rightSelectBtn->setImage(gfx::Image::named(m_selectOn ? "xuanzhong" : "xuanze"));
    if (auto d = delegate.lock()) {
        if (m_selectOn)
            d->SelectState(pkS, path);
        else
            d->noSelectState(pkS, path);
    }
}

} // namespace kestro
