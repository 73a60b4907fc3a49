/*
 * Builds a profile cell with a dark band, a ringed photo, a name and a number, first with
 * placeholder content and then with a user's data from configCell(). Each view is created by its
 * accessor on first use and kept in a member. Accessors take positions from one another's frames
 * and create what they need on the way, so they can be called in any order. Taps on the photo and
 * the buttons are passed to a weak delegate and do nothing once it is gone.
 */
#include "Class/Unreached/teacherMineCell1.h"

#include "Class/Category/UIImageExtension.h"

#include "Platform/Device/Environment.h"
#include "Platform/Gfx/Text.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/ImageService.h"

namespace kestro {
namespace {

// Shown until configCell() replaces them.
constexpr const char* kPlaceholderName = "王老师";
constexpr const char* kPlaceholderNumber = "2010000000001";

// The size passed here must match the font of the label or button being measured, or its frame
// will not fit the text.
ui::Size textSize(const std::string& text, double points)
{
    return gfx::sizeOfText(text, ui::Font::system(points));
}

} // namespace

// The order of the calls sets the stacking: the photo and the small circle are added after the
// band and so lie over it. The photo's frame is derived from the ring, which sits in the band; the
// numbers also hold in the content view because the band starts at 0, 0.
teacherMineCell1::teacherMineCell1(std::string reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier))
{
    selectionStyle = ui::TableViewCellSelectionStyle::None;
    contentView()->addSubview(headV());
    headV()->addSubview(goHeadBtn());
    headV()->addSubview(outerCircleV());
    headV()->addSubview(nameLabel());
    headV()->addSubview(leftV());
    headV()->addSubview(numLabel());
    contentView()->addSubview(photo());
    contentView()->addSubview(littleCircleV());
}

// The screen's width, not the cell's, so the constructor can place views before the table has
// sized the cell.
double teacherMineCell1::width() const
{
    return device::Environment::current().screenSize().width;
}

const std::shared_ptr<ui::View>& teacherMineCell1::headV()
{
    if (!m_headV) {
        m_headV = ui::make<ui::View>(ui::Rect { 0, 0, width(), kBandHeight });
        m_headV->setBackgroundColor(ui::Color::rgb(46, 46, 46));
    }
    return m_headV;
}

const std::shared_ptr<ui::Button>& teacherMineCell1::goHeadBtn()
{
    if (!m_goHeadBtn) {
        auto size = textSize("上头条", 14);
        // Keeps 15 points free on the right: on a 320-point screen a 42-point title starts at 263
        // and ends at 305. The measured string and the title set below must stay the same.
        m_goHeadBtn = ui::make<ui::Button>(ui::Rect { width() - 15 - size.width, 35, size.width, size.height });
        m_goHeadBtn->setTitle("上头条");
        m_goHeadBtn->setTitleColor(ui::Color::white());
        m_goHeadBtn->titleLabel()->font = ui::Font::system(14);
        m_goHeadBtn->addTarget([this] { goHeadBtnClick(); }, ui::TouchUpInside);
    }
    return m_goHeadBtn;
}

const std::shared_ptr<ui::ImageView>& teacherMineCell1::outerCircleV()
{
    if (!m_outerCircleV) {
        // Centred, with a corner radius of half its side to make a circle. On a 320-point screen
        // it spans 106 to 214 across and 36 to 144 down.
        m_outerCircleV = ui::make<ui::ImageView>(ui::Rect { width() / 2 - 54, 36, 108, 108 });
        m_outerCircleV->layer().borderColor = ui::Color::white();
        m_outerCircleV->layer().borderWidth = 4;
        m_outerCircleV->layer().cornerRadius = 54;
        m_outerCircleV->setClipsToBounds(true);
    }
    return m_outerCircleV;
}

const std::shared_ptr<ui::ImageView>& teacherMineCell1::photo()
{
    if (!m_photo) {
        auto outer = outerCircleV()->frame();
        // Inset by the ring's 4-point border on each side, 108 - 8 = 100, so both share one
        // centre.
        m_photo = ui::make<ui::ImageView>(ui::Rect { outer.x() + 4, outer.y() + 4, 100, 100 });
        m_photo->setClipsToBounds(true);
        m_photo->layer().cornerRadius = 8;
        if (auto placeholder = ui::Image::named("mrtx_n"))
            m_photo->setImage(circleImage(*placeholder));
        // UIKit image views ignore touches by default, so this is switched on for the tap
        // recogniser.
        m_photo->setUserInteractionEnabled(true);
        m_photo->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([this](ui::GestureRecognizer&) { photoPress(); }));
    }
    return m_photo;
}

const std::shared_ptr<ui::ImageView>& teacherMineCell1::littleCircleV()
{
    if (!m_littleCircleV) {
        // Its bottom edge, 117 + 27 = 144, meets the ring's, and it overlaps the ring's lower
        // right part.
        m_littleCircleV = ui::make<ui::ImageView>(ui::Rect { width() / 2 + 22, 117, 27, 27 });
        m_littleCircleV->layer().cornerRadius = 13.5;
        m_littleCircleV->setImage(ui::Image::named("nv_1"));
    }
    return m_littleCircleV;
}

const std::shared_ptr<ui::Label>& teacherMineCell1::nameLabel()
{
    if (!m_nameLabel) {
        m_nameLabel = ui::make<ui::Label>();
        m_nameLabel->textColor = ui::Color::white();
        m_nameLabel->font = ui::Font::system(14);
        // The text has to be set before placeName(), which measures it.
        m_nameLabel->setText(kPlaceholderName);
        placeName();
    }
    return m_nameLabel;
}

// Centres the name 15 points under the ring, at 144 + 15 = 159, and needs m_nameLabel to exist.
// The bar is moved only if it has been created; leftV() uses the same offsets when it creates it,
// so change both together.
void teacherMineCell1::placeName()
{
    auto size = textSize(m_nameLabel->text(), 14);
    double top = outerCircleV()->maxY() + 15;
    m_nameLabel->setFrame({ width() / 2 - size.width / 2, top, size.width, size.height });
    if (m_leftV)
        m_leftV->setFrame({ m_nameLabel->x() - 5, m_nameLabel->y() + 2, 2, m_nameLabel->height() - 4 });
}

const std::shared_ptr<ui::View>& teacherMineCell1::leftV()
{
    if (!m_leftV) {
        auto name = nameLabel()->frame();
        m_leftV = ui::make<ui::View>(ui::Rect { name.x() - 5, name.y() + 2, 2, name.height() - 4 });
        m_leftV->setBackgroundColor(ui::Color::red());
    }
    return m_leftV;
}

const std::shared_ptr<ui::Label>& teacherMineCell1::numLabel()
{
    if (!m_numLabel) {
        auto size = textSize(kPlaceholderNumber, 12);
        m_numLabel = ui::make<ui::Label>(ui::Rect { 15, nameLabel()->maxY() + 30, size.width, size.height });
        m_numLabel->textColor = ui::Color::white();
        m_numLabel->font = ui::Font::system(12);
        m_numLabel->setText(kPlaceholderNumber);
    }
    return m_numLabel;
}

const std::shared_ptr<ui::View>& teacherMineCell1::pointV()
{
    if (!m_pointV) {
        auto num = numLabel()->frame();
        // Ends 15 points from the right edge (85 - 70). For a 14-point number the box starts 7
        // points above it, which puts their centres within a point of each other.
        m_pointV = ui::make<ui::View>(ui::Rect { width() - 85, num.y() - num.height() / 2, 70, 30 });
        m_pointV->layer().borderColor = ui::Color::white();
        m_pointV->layer().borderWidth = 1;
        m_pointV->layer().cornerRadius = 4;
        m_pointV->setClipsToBounds(true);
    }
    return m_pointV;
}

const std::shared_ptr<ui::Button>& teacherMineCell1::pointBtn()
{
    if (!m_pointBtn) {
        m_pointBtn = ui::make<ui::Button>(ui::Rect { 0, 0, pointV()->width(), pointV()->height() });
        m_pointBtn->setBackgroundColor(ui::Color::clear());
        m_pointBtn->titleLabel()->font = ui::Font::system(12);
        m_pointBtn->addTarget([this] { pointBtnClick(); }, ui::TouchUpInside);
    }
    return m_pointBtn;
}

// Can be called again for another user. A value that is not an object changes nothing, so the
// placeholders or the previous user stay visible.
void teacherMineCell1::configCell(const core::Value& user)
{
    if (!user.is_object())
        return;
    ui::setImageWithURL(photo(), core::textAt(user, "user_pic"), ui::Image::named("mrtx_s"), {});
    // This picture does not go through circleImage() as the first one did, so the layer rounds it:
    // 100 / 2 = 50 replaces the radius of 8.
    photo()->layer().cornerRadius = photo()->width() / 2;
    photo()->setClipsToBounds(true);
    nameLabel()->setText(core::textAt(user, "user_name"));
    // The new name has another width, so the label and its bar are placed again after the text is
    // set.
    placeName();
    // The number keeps the width of the placeholder number; a longer one is cut.
    numLabel()->setText(core::textAt(user, "user_code"));
}

void teacherMineCell1::goHeadBtnClick()
{
    // The locked pointer keeps the delegate alive until the call returns.
    if (auto d = delegate.lock())
        d->goLine();
}

void teacherMineCell1::photoPress()
{
    if (auto d = delegate.lock())
        d->imgClick();
}

void teacherMineCell1::pointBtnClick()
{
    if (auto d = delegate.lock())
        d->btnClick();
}

} // namespace kestro
