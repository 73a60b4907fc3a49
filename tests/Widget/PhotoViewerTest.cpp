/*
 * Opens pictures in the one shared viewer and checks their fit, zoom, check button and closing.
 * The viewer puts its parts into the window under fixed tags, so the tests look them up there, and
 * a lookup that finds nothing means the viewer is closed. Closing is animated, so the driver's
 * clock has to be moved on before the parts are gone.
 */
#include "UI/UITest.h"

#include "Class/Widget/EWPhotoViewer.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/ScrollView.h"

using namespace kestro;
using kestro::testing::UITest;

namespace {

class PhotoViewerTest : public UITest {
protected:
    void TearDown() override
    {
        // The viewer is shared and outlives the test. Its block may capture a test's local
        // variables by reference, so it is dropped before it could be called again.
        viewer()->blk = nullptr;
        UITest::TearDown();
    }
    static std::shared_ptr<EWPhotoViewer> viewer() { return EWPhotoViewer::instance(); }
    std::shared_ptr<ui::View> part(int tag) const { return window->viewWithTag(tag); }
    std::shared_ptr<ui::ScrollView> scroll() const
    {
        return std::dynamic_pointer_cast<ui::ScrollView>(part(EWPhotoViewer::kScrollViewTag));
    }
    // Counts the backgrounds directly in the window. A lookup by tag gives one view and would not
    // reveal a second viewer on top of the first.
    int backgrounds() const
    {
        int n = 0;
        for (const auto& v : window->subviews())
            n += v->tag() == EWPhotoViewer::kBackgroundTag;
        return n;
    }
    void open(double w, double h, bool withButton = false, std::function<void(bool)> block = {})
    {
        viewer()->showImage(ui::Image::blank({ w, h }, 1, ui::Color::red()), "", withButton, std::move(block));
        driver.idle();
    }
};

TEST_F(PhotoViewerTest, FitsThePictureToTheScreenAndCentresIt)
{
    // Screen 375 x 667. The image view is as wide as the screen and W * h / w high.
    struct Case {
        double w, h;
        // The smaller of 375 / w and 667 / h, but at most 1. For 750 x 300 that is 0.5; for 1000 x
        // 2000 it is 667 / 2000, as 0.375 is larger.
        double minZoom;
        double height;
        // A picture lower than the screen is centred at 667 / 2 = 333.5. One 750 high is centred
        // at its own half, 375, so its top edge stays at 0.
        ui::Point centre;
    } cases[] = {
        { 100, 200, 1, 750, { 187.5, 375 } },            // smaller than the screen both ways
        { 750, 300, 0.5, 150, { 187.5, 333.5 } },        // wide: centred vertically
        { 1000, 2000, 667.0 / 2000, 750, { 187.5, 375 } }, // taller than the screen
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        open(c.w, c.h);
        auto sv = scroll();
        ASSERT_TRUE(sv);
        EXPECT_DOUBLE_EQ(sv->minimumZoomScale, c.minZoom);
        EXPECT_DOUBLE_EQ(sv->maximumZoomScale, 1.5);
        EXPECT_DOUBLE_EQ(sv->zoomScale(), c.minZoom);
        auto iv = part(EWPhotoViewer::kImageViewTag);
        EXPECT_DOUBLE_EQ(iv->width(), 375);
        EXPECT_DOUBLE_EQ(iv->height(), c.height);
        EXPECT_DOUBLE_EQ(iv->center().x, c.centre.x);
        EXPECT_DOUBLE_EQ(iv->center().y, c.centre.y);
        EXPECT_EQ(part(EWPhotoViewer::kBackgroundTag)->alpha(), 1);
        viewer()->hide();
        driver.wait(0.2);
        EXPECT_FALSE(part(EWPhotoViewer::kBackgroundTag));
        EXPECT_FALSE(part(EWPhotoViewer::kImageViewTag));
    }
}

TEST_F(PhotoViewerTest, DoubleTapZoomsInAndOutAndKeepsTheViewerOpen)
{
    open(750, 300);
    auto iv = part(EWPhotoViewer::kImageViewTag);
    // The double tap goes from the minimum of 0.5 straight to the maximum of 1.5; the next one
    // goes back.
    ASSERT_TRUE(driver.tapIn(iv, { 100, 50 }, 2));
    EXPECT_DOUBLE_EQ(scroll()->zoomScale(), 1.5);
    // A close asked for after the double tap does nothing.
    viewer()->hide();
    driver.wait(1);
    ASSERT_TRUE(part(EWPhotoViewer::kBackgroundTag));
    ASSERT_TRUE(driver.tap(iv, 2));
    EXPECT_DOUBLE_EQ(scroll()->zoomScale(), 0.5);

    // A single tap clears the flag and closes 0.2 s later, after a 0.2 s fade.
    ASSERT_TRUE(driver.tap(part(EWPhotoViewer::kBackgroundTag)));
    driver.wait(0.1);
    EXPECT_TRUE(part(EWPhotoViewer::kBackgroundTag));
    // 0.1 and 0.35 make 0.45 s, just past the 0.4 s that the delay and the fade take together.
    driver.wait(0.35);
    EXPECT_FALSE(part(EWPhotoViewer::kBackgroundTag));
}

TEST_F(PhotoViewerTest, CheckButtonStateReachesTheBlockOnClosing)
{
    struct Case {
        bool shown;
        int buttonTaps;
        // Empty means the block is not called at all, which is expected when there is no button.
        // The button starts selected and each tap flips it, so one tap reports false and two
        // report true.
        std::optional<bool> reported;
    } cases[] = { { true, 0, true }, { true, 1, false }, { true, 2, true }, { false, 0, std::nullopt } };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.shown) + "/" + std::to_string(c.buttonTaps));
        std::optional<bool> reported;
        int calls = 0;
        open(200, 200, c.shown, [&](bool selected) {
            reported = selected;
            ++calls;
        });
        auto button = std::dynamic_pointer_cast<ui::Button>(part(EWPhotoViewer::kCheckButtonTag));
        ASSERT_EQ(button != nullptr, c.shown);
        if (button) {
            // The button starts 60 from the right edge and is 50 wide, which leaves a margin of
            // 10.
            EXPECT_EQ(button->frame(), (ui::Rect { 375 - 60, 20, 50, 50 }));
            EXPECT_EQ(button->image(ui::StateSelected)->name(), "t_delete_yes");
            for (int i = 0; i < c.buttonTaps; ++i)
                driver.tap(button);
        }
        viewer()->hide();
        driver.wait(0.2);
        EXPECT_EQ(reported, c.reported);
        EXPECT_EQ(calls, c.reported ? 1 : 0);
        EXPECT_FALSE(part(EWPhotoViewer::kCheckButtonTag));
    }
}

TEST_F(PhotoViewerTest, RefusesEmptyPicturesAndReplacesAnOpenViewer)
{
    viewer()->showImage(nullptr, "", false, {});
    EXPECT_EQ(backgrounds(), 0);

    bool firstReported = false;
    open(100, 100, true, [&](bool) { firstReported = true; });
    // Opening again closes the first viewer through its normal end, so its block is told before it
    // is replaced.
    open(300, 100);
    EXPECT_EQ(backgrounds(), 1);
    EXPECT_TRUE(firstReported);
    EXPECT_FALSE(part(EWPhotoViewer::kCheckButtonTag));
    // 375 * 100 / 300 = 125, the height of the second picture and not the 375 of the first.
    EXPECT_DOUBLE_EQ(part(EWPhotoViewer::kImageViewTag)->height(), 125);

    viewer()->showImages({ ui::Image::blank({ 10, 10 }) }, 0, {});
    EXPECT_EQ(backgrounds(), 1);
}

} // namespace
