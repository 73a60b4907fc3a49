/*
 * Checks a text view with a placeholder label and a button with two lines of text by reading their
 * labels' frames, colours and hidden state. The placeholder tests share a helper that puts a
 * 345-point-wide text view on screen, then change it both by typing and from code. The button test
 * runs layout passes itself before it reads the labels.
 */
#include "UI/UITest.h"

#include "Class/Widget/EWTextView.h"
#include "Class/Widget/TwoTitleButton.h"

using namespace kestro;
using kestro::testing::UITest;

namespace {

class SmallWidgetsTest : public UITest {
protected:
    std::shared_ptr<EWTextView> textView()
    {
        auto vc = std::make_shared<ui::ViewController>();
        window->setRootViewController(vc);
        auto tv = ui::make<EWTextView>(ui::Rect { 15, 80, 345, 120 });
        tv->setPlaceholder("详细填写，能够让举报得到更好的受理");
        vc->view()->addSubview(tv);
        return tv;
    }
};

TEST_F(SmallWidgetsTest, PlaceholderHidesWhileThereIsText)
{
    auto tv = textView();
    auto label = tv->placeholderLabel();
    EXPECT_EQ(tv->subviews().front(), label); // the lowest subview
    EXPECT_FALSE(label->isHidden());
    EXPECT_FALSE(label->isUserInteractionEnabled());
    // 0.098 is a share of full blue, scaled to the 0 to 255 range that rgb takes for its channels.
    EXPECT_EQ(label->textColor, ui::Color::rgb(0, 0, 0.098 * 255, 0.22));
    // Padding 5 and the default insets (8, 0, 8, 0).
    EXPECT_DOUBLE_EQ(label->x(), 5);
    EXPECT_DOUBLE_EQ(label->y(), 8);
    EXPECT_DOUBLE_EQ(label->width(), 345 - 10);
    EXPECT_GT(label->height(), 0);

    driver.type(ui::Query::className("EWTextView"), "a");
    EXPECT_TRUE(label->isHidden());
    // Hiding also empties the frame, so the label has to be laid out again when it returns; the
    // width of 335 below proves that.
    EXPECT_EQ(label->frame(), ui::Rect {});
    driver.deleteBackward();
    EXPECT_FALSE(label->isHidden());
    EXPECT_DOUBLE_EQ(label->width(), 335);

    // Text set in code does not come through the keyboard, so the switch is tested on this path as
    // well.
    tv->setText("set in code");
    EXPECT_TRUE(label->isHidden());
    tv->setText("");
    EXPECT_FALSE(label->isHidden());
}

TEST_F(SmallWidgetsTest, PlaceholderFollowsFontAlignmentAndInsets)
{
    auto tv = textView();
    auto label = tv->placeholderLabel();
    double smallHeight = label->height();
    tv->setFont(ui::Font::system(30));
    EXPECT_EQ(label->font, ui::Font::system(30));
    EXPECT_GT(label->height(), smallHeight);
    // The order is top, left, bottom, right. x is 10 + 5 padding = 15, y is 20, and the width left
    // is 295.
    tv->setTextContainerInset({ 20, 10, 4, 30 });
    EXPECT_DOUBLE_EQ(label->x(), 15);
    EXPECT_DOUBLE_EQ(label->y(), 20);
    EXPECT_DOUBLE_EQ(label->width(), 345 - 15 - 5 - 30);
    tv->setTextAlignment(ui::TextAlignment::Center);
    EXPECT_EQ(label->textAlignment, ui::TextAlignment::Center);
    tv->setPlaceholderColor(ui::Color::red());
    EXPECT_EQ(tv->placeholderColor(), ui::Color::red());
    EXPECT_EQ(tv->placeholder(), "详细填写，能够让举报得到更好的受理");
}

TEST_F(SmallWidgetsTest, TwoTitleButtonLaysOutTwoLines)
{
    auto vc = std::make_shared<ui::ViewController>();
    window->setRootViewController(vc);
    auto b = ui::make<TwoTitleButton>(ui::Rect { 0, 100, 50, 40 });
    b->title = "周一";
    b->subtitle = "03-02";
    int taps = 0;
    b->onTouchUpInside = [&] { ++taps; };
    vc->view()->addSubview(b);
    // The labels are read only after this pass has placed them.
    window->layoutPass();
    EXPECT_EQ(b->titleLabelView()->frame(), (ui::Rect { 0, 3, 50, 20 }));
    // The two lines overlap by 3 points: the title ends at 23, the subtitle starts at 20.
    EXPECT_EQ(b->subtitleLabelView()->frame(), (ui::Rect { 0, 20, 50, 20 }));
    EXPECT_EQ(b->titleLabelView()->text(), "周一");
    EXPECT_EQ(b->subtitleLabelView()->text(), "03-02");
    EXPECT_EQ(b->titleLabelView()->textColor, ui::Label().textColor);
    // 0.3f widened to double is not 0.3, so the expected value goes through float too.
    EXPECT_DOUBLE_EQ(b->layer().borderWidth, double(0.3f));
    EXPECT_TRUE(b->clipsToBounds());

    b->textColor = ui::Color::blue();
    // A new colour reaches the labels with the next layout, which has to be requested.
    b->setNeedsLayout();
    window->layoutPass();
    EXPECT_EQ(b->subtitleLabelView()->textColor, ui::Color::blue());
    // The button's centre, 20 points down, where both labels lie; they must let the touch through
    // to the button.
    driver.tapAt({ 25, 120 });
    EXPECT_EQ(taps, 1);
}

} // namespace
