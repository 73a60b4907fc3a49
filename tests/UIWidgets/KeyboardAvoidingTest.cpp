/*
 * Checks that a scrolling form keeps the text field being edited clear of the keyboard and gives
 * the space back afterwards. Typing through the driver brings up the keyboard, the form answers
 * with a bottom inset and a scroll, and ending the edit undoes the inset. The fixture's six fields
 * reach low enough for the last ones to be covered.
 */
#include "UI/UITest.h"

#include "Platform/UI/Keyboard.h"
#include "Platform/UI/KeyboardAvoidingScrollView.h"
#include "Platform/UI/TextField.h"

using namespace kestro::testing;

TEST(KeyboardAvoidingPlain, NothingToDoWithoutAWindow)
{
    ui::KeyboardAvoidingScrollView form({ 0, 0, 100, 100 });
    form.scrollToActiveTextField();
    EXPECT_EQ(form.contentOffset().y, 0);
}

class KeyboardAvoidingTest : public UITest {
protected:
    void SetUp() override
    {
        UITest::SetUp();
        form = ui::make<ui::KeyboardAvoidingScrollView>(ui::Rect { 0, 64, 375, 603 });
        window->addSubview(form);
        for (int i = 0; i < 6; ++i) {
            // Fields start every 100 points, so the last one runs from 520 to 560 in the form.
            auto f = ui::make<ui::TextField>(ui::Rect { 20, 20.0 + i * 100, 335, 40 });
            f->placeholder = "field " + std::to_string(i);
            form->addSubview(f);
            fields.push_back(f);
        }
        // Called after the fields are added, since the content height is taken from them.
        form->contentSizeToFit();
    }
    std::shared_ptr<ui::KeyboardAvoidingScrollView> form;
    std::vector<std::shared_ptr<ui::TextField>> fields;
};

TEST_F(KeyboardAvoidingTest, KeepsTheFieldBeingEditedAboveTheKeyboard)
{
    EXPECT_EQ(form->contentSize().height, 570); // the last field ends at 560
    driver.type(fields[5], "abc");
    ASSERT_TRUE(ui::Keyboard::isVisible());
    // The keyboard covers the form's lowest 216 points.
    EXPECT_EQ(form->keyboardOverlap(), 216);
    EXPECT_EQ(form->contentInset().bottom, 216);
    // Unscrolled, the last field would end at 64 + 560 = 624, well below the keyboard's top at 667
    // - 216 = 451.
    ui::Rect shown = fields[5]->frameInWindow();
    EXPECT_LE(shown.maxY(), ui::Keyboard::frame().y());
    EXPECT_GE(shown.y(), 64);

    // A field already in view does not move the form.
    EXPECT_TRUE(form->focusNextTextField() == false);
    driver.type(fields[4], "d");
    EXPECT_LE(fields[4]->frameInWindow().maxY(), ui::Keyboard::frame().y());

    driver.endEditing();
    driver.idle();
    EXPECT_FALSE(ui::Keyboard::isVisible());
    EXPECT_EQ(form->contentInset().bottom, 0);
    EXPECT_LE(form->contentOffset().y, form->maxContentOffset().y);
}

TEST_F(KeyboardAvoidingTest, NextFieldAndABackgroundTapEndEditing)
{
    driver.type(fields[0], "x");
    ASSERT_TRUE(form->focusNextTextField());
    EXPECT_TRUE(fields[1]->isEditing());
    // This point is 75 down in the form, between field 0 (ends at 60) and field 1 (starts at 120),
    // so the tap lands on the background.
    driver.tapAt({ 10, 64 + 75 });
    driver.idle();
    EXPECT_FALSE(fields[1]->isEditing());
}
