/*
 * Checks a grid of picture tiles with an add tile at its end, the column layout that places them,
 * and the full-screen preview. The fixture builds the grid for a given screen width and records
 * what its three callbacks report: a request for the picker, a deleted index, or an index to look
 * at with the list of pictures. The preview tests present the controller inside a navigation
 * controller and read its title, offsets and drawn pixels. The layout is also asked for frames
 * directly, with heights chosen by the test.
 */
#include "UI/UITest.h"

#include "Class/Widget/YPImagePreviewController.h"
#include "Class/Widget/YPPhotosView.h"
#include "Platform/Device/Environment.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/Renderer.h"

#include <array>

using namespace kestro;
using kestro::testing::UITest;

namespace {

class PhotosViewTest : public UITest {
protected:
    // Builds a grid of the given number of pictures, named p0, p1 and so on, with the add tile
    // behind them. The screen size is set first because the tile side is worked out from it, and a
    // new window is then made for that size.
    std::shared_ptr<YPPhotosView> grid(double screenWidth, int pictures)
    {
        device::Environment::current().setScreenSize(screenWidth, 667);
        window = std::make_shared<ui::Window>();
        window->makeKeyAndVisible();
        root = std::make_shared<ui::ViewController>();
        window->setRootViewController(root);
        auto g = ui::make<YPPhotosView>(ui::Rect { 0, 60, screenWidth, screenWidth * 4 / 3 });
        root->view()->addSubview(g);
        std::vector<ui::ImagePtr> photos;
        for (int i = 0; i < pictures; ++i)
            photos.push_back(ui::Image::blank({ 30, 20 }, 1, ui::Color::rgb(10.0 * i, 0, 0))->withName("p" + std::to_string(i)));
        // The add picture goes last, so its index equals the number of real pictures.
        photos.push_back(ui::Image::named("tianjiatupian"));
        g->setYPPhotosView(photos);
        g->clickChooseView = [this] { ++chooses; };
        g->clickcloseImage = [this](int i) { closed.push_back(i); };
        g->clicklookImage = [this](int i, std::vector<ui::ImagePtr> list) {
            looked.push_back(i);
            lookedList = std::move(list);
        };
        // Cells exist only after a layout pass, and the tests fetch them straight away.
        window->layoutPass();
        return g;
    }
    // Gives null if there is no cell at that item or it is of another type.
    static std::shared_ptr<YPCollectionViewCell> cell(YPPhotosView& g, int i)
    {
        return std::dynamic_pointer_cast<YPCollectionViewCell>(g.collectionView()->cellForItemAtIndexPath({ 0, i }));
    }

    std::shared_ptr<ui::ViewController> root;
    int chooses = 0;
    std::vector<int> closed;
    std::vector<int> looked;
    std::vector<ui::ImagePtr> lookedList;
};

TEST_F(PhotosViewTest, TilesFillRowsOfThreeOnWideAndNarrowScreens)
{
    for (double W : { 375.0, 320.0 }) {
        auto g = grid(W, 4); // four pictures and the add tile
        // Three tiles share the width left after four gaps of 8: two at the edges and two between.
        // At 320 this gives 96.
        double s = (W - 32) / 3;
        EXPECT_DOUBLE_EQ(YPPhotosView::thumbnailSide(), s);
        // The second row starts below the first; the column bottoms are kept in single precision.
        double row2 = double(float(8 + s)) + 8;
        // Each column starts one tile and one gap after the last: 8, then 16 + s, then 24 + 2 * s.
        std::vector<ui::Rect> expected = {
            { 8, 8, s, s }, { 16 + s, 8, s, s }, { 24 + 2 * s, 8, s, s }, { 8, row2, s, s }, { 16 + s, row2, s, s },
        };
        for (int i = 0; i < 5; ++i) {
            auto c = cell(*g, i);
            ASSERT_TRUE(c) << W << " item " << i;
            auto f = c->frame();
            EXPECT_NEAR(f.x(), expected[size_t(i)].x(), 1e-9) << W << " item " << i;
            EXPECT_NEAR(f.y(), expected[size_t(i)].y(), 1e-9) << W << " item " << i;
            EXPECT_DOUBLE_EQ(f.width(), s);
            EXPECT_DOUBLE_EQ(f.height(), s);
            EXPECT_EQ(c->imageView()->frame(), (ui::Rect { 0, 0, s, s }));
            // The delete badge is 20 square and sits in the top right corner of the tile.
            EXPECT_EQ(c->btn()->frame(), (ui::Rect { s - 20, 0, 20, 20 }));
            // Badges on the pictures, none on the add tile.
            EXPECT_EQ(c->btn()->isHidden(), i == 4) << W << " item " << i;
        }
    }
}

TEST_F(PhotosViewTest, TheShortestColumnTakesTheNextItem)
{
    device::Environment::current().setScreenSize(375, 667);
    auto cv = ui::make<ui::CollectionView>(ui::Rect { 0, 0, 375, 500 }, std::make_shared<YPCollectionViewFlowLayout>());
    // This layout is separate from the one the collection view was made with. It takes only its
    // width from the view, and the test calls it by hand.
    auto layout = std::make_shared<YPCollectionViewFlowLayout>();
    layout->setCollectionView(cv.get());
    struct Heights : YPwaterFlowLayoutDelegate {
        std::vector<double> h;
        double YPwaterFlowLayout(YPCollectionViewFlowLayout&, double, const ui::IndexPath& ip) override { return h[size_t(ip.row)]; }
    };
    auto heights = std::make_shared<Heights>();
    heights->h = { 100, 50, 50, 20, 30 };
    layout->degelate = heights;
    // The dictionary holds the bottom of each column under its number as a string. The columns
    // start at 0 here, because the frames are asked for directly.
    for (int c = 0; c < 3; ++c)
        layout->maxYdic[std::to_string(c)] = 0;
    std::vector<ui::Rect> frames;
    // The order matters, as each request adds its item to a column and moves that column's bottom.
    // The bottoms go to 108, 58 and 58; item 3 then takes column 1 from 66 to 86, and item 4 takes
    // column 2 from 66 to 96.
    for (int i = 0; i < 5; ++i)
        frames.push_back(layout->layoutAttributesForItemAtIndexPath({ 0, i })->frame);
    double w = (375 - 32) / 3.0;
    EXPECT_EQ(frames[0].x(), 8);              // all empty: column 0
    EXPECT_EQ(frames[1].x(), 16 + w);         // column 0 is taller now
    EXPECT_EQ(frames[2].x(), 24 + 2 * w);     // column 2 is still empty
    EXPECT_EQ(frames[3].x(), 16 + w);         // 1 and 2 tie at 58: the lower number wins
    EXPECT_EQ(frames[3].y(), 66);
    EXPECT_EQ(frames[4].x(), 24 + 2 * w);
    // The content is as high as the tallest column, here the first one with 8 + 100.
    EXPECT_EQ(layout->collectionViewContentSize().height, 108);
}

TEST_F(PhotosViewTest, TapsOpenThePreviewOrThePicker)
{
    // With no pictures the add tile is item 0, so a tap there must open the picker and not the
    // preview.
    auto only = grid(375, 0);
    EXPECT_TRUE(cell(*only, 0)->btn()->isHidden());
    only->collectionView()->tapItem({ 0, 0 });
    EXPECT_EQ(chooses, 1);
    EXPECT_TRUE(looked.empty());

    chooses = 0;
    auto g = grid(375, 3);
    driver.tap(std::static_pointer_cast<ui::View>(cell(*g, 2)->imageView()));
    ASSERT_EQ(looked, std::vector<int> { 2 });
    ASSERT_EQ(lookedList.size(), 3u); // without the add picture
    EXPECT_EQ(lookedList[0]->name(), "p0");
    EXPECT_EQ(chooses, 0);
    g->collectionView()->tapItem({ 0, 3 }); // the add tile, first of the second row
    EXPECT_EQ(chooses, 1);
    // Still the one look from before, so the add tile did not open the preview as well.
    EXPECT_EQ(looked.size(), 1u);
}

TEST_F(PhotosViewTest, DeletingAPictureTellsItsIndexAndRedraws)
{
    auto g = grid(375, 3);
    // The badge lies on top of the picture, so its tap must delete without also opening the
    // preview or the picker. The last two checks of this test cover that.
    ASSERT_TRUE(driver.tap(std::static_pointer_cast<ui::View>(cell(*g, 1)->btn())));
    EXPECT_EQ(closed, std::vector<int> { 1 });
    ASSERT_EQ(g->photoArray().size(), 3u);
    EXPECT_EQ(g->photoArray()[0]->name(), "p0");
    EXPECT_EQ(g->photoArray()[1]->name(), "p2");
    EXPECT_EQ(g->photoArray()[2]->name(), "tianjiatupian");
    // The cells are read again below, so the changed list has to be laid out first.
    window->layoutPass();
    EXPECT_EQ(g->collectionView()->numberOfItemsInSection(0), 3);
    EXPECT_EQ(cell(*g, 1)->imageView()->image()->name(), "p2");
    // The add tile has moved from item 3 to item 2, and the cell there must no longer show a
    // badge.
    EXPECT_TRUE(cell(*g, 2)->btn()->isHidden());
    EXPECT_EQ(cell(*g, 1)->btn()->tag(), 2017);
    EXPECT_EQ(chooses, 0);
    EXPECT_TRUE(looked.empty());
}

TEST_F(PhotosViewTest, PreviewPagesThroughThePictures)
{
    device::Environment::current().setScreenSize(375, 667);
    root = std::make_shared<ui::ViewController>();
    window->setRootViewController(root);
    auto preview = std::make_shared<YPImagePreviewController>();
    preview->images = { ui::Image::blank({ 100, 50 }), ui::Image::blank({ 300, 600 }), ui::Image::blank({ 10, 10 }) };
    // The index counts from 0 and the title from 1, so 2 reads as 3/3. The scroll offset is 2 *
    // 375 = 750 in a content width of 3 * 375 = 1125.
    preview->index = 2;
    auto nav = std::make_shared<ui::NavigationController>(preview);
    root->presentViewController(nav, true);
    driver.settle();
    EXPECT_EQ(preview->titleLabel()->text(), "3/3");
    EXPECT_EQ(preview->navigationItem().titleView, preview->titleLabel());
    EXPECT_EQ(preview->scrollView()->contentOffset(), (ui::Point { 750, 0 }));
    EXPECT_EQ(preview->scrollView()->contentSize(), (ui::Size { 1125, 667 }));
    auto& views = preview->imageViews();
    ASSERT_EQ(views.size(), 3u);
    // The 100 x 50 picture becomes 375 x 187.5 and is centred in the 603 points left below the
    // 64-point bar, so its y is 301.5 - 93.75 = 207.75.
    EXPECT_EQ(views[0]->frame(), (ui::Rect { 0, (667 - 64) / 2.0 - 187.5 / 2, 375, 187.5 }));
    EXPECT_DOUBLE_EQ(views[1]->height(), 750);
    EXPECT_DOUBLE_EQ(views[1]->x(), 375);

    preview->scrollView()->page(-1);
    EXPECT_EQ(preview->titleLabel()->text(), "2/3");
    driver.tap("返回");
    driver.settle();
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

// The preview's dark bar reaches up under the status bar: the top 64 points are one band of its colour.
TEST_F(PhotosViewTest, PreviewBarCoversTheStatusBarStrip)
{
    root = std::make_shared<ui::ViewController>();
    // White behind the preview makes a gap in the dark bar show up in the pixels.
    root->view()->setBackgroundColor(ui::Color::white());
    window->setRootViewController(root);
    auto preview = std::make_shared<YPImagePreviewController>();
    preview->images = { ui::Image::blank({ 100, 50 }) };
    root->presentViewController(std::make_shared<ui::NavigationController>(preview), false);
    driver.settle();
    auto shot = ui::renderWindow(*window, 1);
    ASSERT_TRUE(shot);
    // Rows 19 and 20 lie on either side of the status bar's lower edge, where a seam would appear.
    for (int y : { 0, 19, 20, 50 })
        for (int x : { 1, 120, 370 }) {
            auto p = shot->pixel(x, y);
            EXPECT_EQ((std::array<int, 3> { p.r, p.g, p.b }), (std::array<int, 3> { 34, 34, 34 })) << "at " << x << "," << y;
        }
}

TEST_F(PhotosViewTest, PreviewOfOnePictureDoesNotPage)
{
    root = std::make_shared<ui::ViewController>();
    window->setRootViewController(root);
    auto preview = std::make_shared<YPImagePreviewController>();
    preview->images = { ui::Image::blank({ 100, 50 }) };
    root->presentViewController(std::make_shared<ui::NavigationController>(preview), false);
    driver.settle();
    EXPECT_EQ(preview->titleLabel()->text(), "1/1");
    preview->scrollView()->page(1);
    // The content is one page wide, so paging forward has nowhere to go.
    EXPECT_EQ(preview->scrollView()->contentOffset(), (ui::Point { 0, 0 }));
    EXPECT_EQ(preview->titleLabel()->text(), "1/1");
}

} // namespace
