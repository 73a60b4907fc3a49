/*
 * Builds a sliding bar of action buttons from one row of a table and moves it between closed and
 * open. configView makes the item buttons, the head and the close button, so it has to run before
 * opening or closing shows anything. Taps on the head and the close button go through showMenu and
 * hideMenu to setIsOpen, which shifts the whole view by its transform. Item taps go to btnClick,
 * which only tells the delegate and leaves the open state to it.
 */
#include "Class/Widget/ClassListRightBtn.h"

#include "Class/Service/LoginUserDetail.h"
#include "Class/Widget/LetterAvatarHelper.h"
#include "Platform/Core/Localization.h"
#include "Platform/UI/GestureRecognizer.h"

namespace kestro {

namespace {
struct Item {
    const char* image;
    const char* title;
};
// One row describes a whole menu. Item i starts at itemX0 + i * itemStep, so a step of 80 from 0
// gives 0, 80 and 160; a width above the step makes neighbours overlap. The titles are keys that
// configView looks up with core::L.
struct Configuration {
    ui::Rect bar;
    std::vector<Item> items;
    double itemX0, itemStep, itemWidth;
    ui::Rect head;
    ui::Rect picture;
    const char* title;
    double titleGap;
};

// The head a finger taps to open the menu: listed in the screen's text with the title it shows.
class MenuHead : public ui::View {
public:
    using ui::View::View;
    // Null until configView has made the label; textContent() is empty until then.
    std::shared_ptr<ui::Label> title;
    std::string dumpKind() const override { return "button"; }
    std::string textContent() const override { return title ? title->text() : std::string(); }
};

const Configuration* configuration(int style)
{
    static const Configuration table[] = {
        { { 25, 0, 260, 50 }, { { "kcqd", "CP_SIGNIN" }, { "qt", "CP_SIGNOUT" }, { "qj", "CP_LEAVE" } }, 0, 80, 80,
            { 0, 0, 50, 50 }, { 10, 10, 30, 30 }, "CP_ATTEND_CLASS", 9 },
        { { 25, 0, 245, 50 }, { { "kcqd", "CP_SIGNIN" }, { "stt", "CP_TITLE_GOHEADLINE" }, { "tjhy", "CP_ADDFRIEND" } }, -10,
            80, 100, { 0, 0, 80, 50 }, { 10, 5, 40, 40 }, "CP_ATTEND_CLASS", 5 },
        { { 25, 0, 265, 50 }, { { "stt", "CP_TITLE_GOHEADLINE" }, { "tjhy", "CP_ADDFRIEND" } }, 0, 100, 100,
            { 0, 0, 80, 50 }, { 10, 10, 30, 30 }, "CP_CP", 9 },
    };
    // The bound has to follow the number of rows above. Any other style, such as -1 or 3, gives
    // null.
    return style >= 0 && style < 3 ? &table[style] : nullptr;
}

const ui::Color kBarColor = ui::Color::rgb(85, 85, 85); // the system's dark grey
}

ClassListRightBtn::ClassListRightBtn(ui::Rect frame)
    : ui::View(frame)
{
    // The round left end of the bar.
    auto end = ui::make<ui::View>(ui::Rect { 0, 0, 50, 50 });
    end->setBackgroundColor(kBarColor);
    // The bar starts at x = 25, the middle of this circle, so only the left half is seen, as a
    // rounded end in the same colour.
    end->layer().cornerRadius = 25;
    end->setClipsToBounds(true);
    addSubview(end);
}

// Expects one call per view, because it appends to m_btns and adds subviews without removing
// earlier ones. An unknown style is still stored, but no bar, buttons or head are built.
void ClassListRightBtn::configView(int style)
{
    m_style = style;
    const Configuration* c = configuration(style);
    if (!c)
        return;
    auto bar = ui::make<ui::View>(c->bar);
    bar->setBackgroundColor(kBarColor);
    addSubview(bar);
    for (size_t i = 0; i < c->items.size(); ++i) {
        auto b = ui::make<ui::Button>(ui::Rect { c->itemX0 + c->itemStep * double(i), 0, c->itemWidth, 50 });
        b->setImage(ui::Image::named(c->items[i].image));
        b->setTitle(core::L(c->items[i].title));
        b->titleLabel()->font = ui::Font::system(12);
        b->titleEdgeInsets = ui::EdgeInsets { 0, 10, 0, 0 };
        // The tag carries the item's position: the third button gets 123 + 2 = 125, and btnClick
        // subtracts the base again.
        int tag = kFirstItemTag + static_cast<int>(i);
        b->setTag(tag);
        b->onTouchUpInside = [this, tag] { btnClick(tag); };
        addSubview(b);
        m_btns.push_back(b);
    }
    // The first item and the head share the left end of the bar, so just one of them shows at a
    // time. front() relies on each table row having at least one item.
    m_btns.front()->setHidden(true);

    auto head = ui::make<MenuHead>(c->head);
    m_bgView = head;
    m_bgView->setBackgroundColor(ui::Color::clear());
    m_bgView->setUserInteractionEnabled(true);
    m_bgView->accessibilityIdentifier = "menuHead";
    m_headerView = ui::make<ui::ImageView>(c->picture);
    m_headerView->setImage(ui::Image::named("mrtx_s"));
    m_headerView->setImageWithURL(LoginUserDetail::text("user_pic"), ui::Image::named("mrtx_s"));
    // The radius follows the row's picture size: 20 for the 40-point picture, 15 for the 30-point
    // ones.
    m_headerView->layer().cornerRadius = c->picture.width() / 2;
    m_headerView->setClipsToBounds(true);
    auto tap = std::make_shared<ui::TapGestureRecognizer>([this](ui::GestureRecognizer& g) {
        if (g.state() == ui::GestureState::Ended)
            showMenu();
    });
    tap->cancelsTouchesInView = true;
    m_bgView->addGestureRecognizer(tap);
    m_bgView->addSubview(m_headerView);

    m_titleName = ui::make<ui::Label>(ui::Rect { m_headerView->maxX() + c->titleGap, 5, 40, 40 });
    m_titleName->setText(core::L(c->title));
    m_titleName->textColor = ui::Color::white();
    m_titleName->font = ui::Font::system(12);
    m_titleName->textAlignment = ui::TextAlignment::Left;
    m_bgView->addSubview(m_titleName);
    head->title = m_titleName;
    addSubview(m_bgView);

    // The close button follows the last item: for style 0 that ends at 160 + 80 = 240.
    m_closeButton = ui::make<ui::Button>(ui::Rect { m_btns.back()->maxX(), 5, 40, 40 });
    m_closeButton->setImage(ui::Image::named("right"));
    m_closeButton->titleLabel()->font = ui::Font::system(12);
    m_closeButton->accessibilityIdentifier = "menuClose";
    m_closeButton->onTouchUpInside = [this] { hideMenu(); };
    addSubview(m_closeButton);
}

// The flag is stored even before configView has run, but the sliding needs the head and the
// buttons. Opening shifts the present transform left by slideDistance(), 150 points for style 2
// and 190 otherwise; closing returns to the identity transform.
void ClassListRightBtn::setIsOpen(bool open)
{
    m_isOpen = open;
    if (!m_bgView || m_btns.empty())
        return;
    if (open) {
        ui::View::animate(0.2, [this] {
            auto t = transform();
            t.tx -= slideDistance();
            setTransform(t);
            m_bgView->setHidden(true);
            m_btns.front()->setHidden(false);
        });
    } else {
        ui::View::animate(0.1, [this] {
            setTransform(ui::Transform::identity());
            m_bgView->setHidden(false);
            m_btns.front()->setHidden(true);
        });
    }
}

void ClassListRightBtn::showMenu()
{
    setIsOpen(true);
    if (m_bgView) {
        // Repeats the swap made in the animation block, so it holds on return whenever that block
        // runs. m_btns cannot be empty here, since configView fills it before it sets m_bgView.
        m_bgView->setHidden(true);
        m_btns.front()->setHidden(false);
    }
}

void ClassListRightBtn::hideMenu()
{
    setIsOpen(false);
    if (m_bgView) {
        m_bgView->setHidden(false);
        m_btns.front()->setHidden(true);
    }
}

// The index counts within the chosen configuration, so the same action can have different numbers:
// add friend is 2 in style 1 but 1 in style 2. Tags that give an index outside 0 to 2 are ignored.
void ClassListRightBtn::btnClick(int tag)
{
    auto d = delegate.lock();
    if (!d)
        return;
    int index = tag - kFirstItemTag;
    if (index == 0) {
        if (m_isOpen) {
            // The close is reported before the choice, so the host can put the menu away before it
            // acts on the item.
            d->classListRightBtnDidClickClose();
            d->classListRightBtnDidClickBtnWithTag(0);
        } else {
            d->classListRightBtnDidClickOpen();
        }
    } else if (index == 1 || index == 2) {
        d->classListRightBtnDidClickClose();
        d->classListRightBtnDidClickBtnWithTag(index);
    }
}

void ClassListRightBtn::updateUserheader()
{
    if (!m_headerView)
        return;
    setOwnHeadImage(*m_headerView, "mrtx_s");
}

} // namespace kestro
