/*
 * Draws views and whole windows into images and checks the pixels in three ways: single points
 * whose colour is certain, a stored picture, or a second drawing that must be identical. The small
 * login screen built here is shared by several tests, which depend on its frames when they pick
 * pixel positions. Frames are in points and pixels are points times the scale passed to the
 * renderer, so a position has to be converted before it is read. The window tests also cover what
 * is stacked over a screen: overlay, toast, alert and keyboard, each shown before the window is
 * drawn again.
 */
#include "UITest.h"

#include "Platform/UI/Renderer.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Keyboard.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/LoadingOverlay.h"
#include "Platform/UI/TextField.h"
#include "Platform/UI/Toast.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>

using namespace ui;
using kestro::testing::UITest;

namespace {

// Compares with the checked-in picture: the same size, and at most 0.5% of the pixels differing by
// more than 48 in a channel (anti-aliasing may differ a little between library versions).
// KESTRO_UPDATE_REFERENCES=1 writes the picture instead.
void expectMatchesReference(const gfx::Image& image, const std::string& name)
{
    std::string path = (kestro::testing::testDataDir() / "ui" / name).string();
    // In update mode the picture is written and nothing is compared, so such a run says nothing
    // about whether the drawing is right.
    if (std::getenv("KESTRO_UPDATE_REFERENCES")) {
        ASSERT_TRUE(image.writePNG(path));
        return;
    }
    auto reference = gfx::Image::fromFile(path);
    ASSERT_TRUE(reference) << "missing reference " << path;
    // The loop below walks both buffers with one index, so equal sizes must be settled first. A
    // failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_EQ(reference->pixelWidth(), image.pixelWidth());
    ASSERT_EQ(reference->pixelHeight(), image.pixelHeight());
    auto a = reference->rgbaPixels(), b = image.rgbaPixels();
    size_t off = 0;
    for (size_t i = 0; i < a.size(); i += 4) {
        for (size_t k = 0; k < 4; ++k)
            if (std::abs(int(a[i + k]) - int(b[i + k])) > 48) {
                // One channel over the limit is enough, and the break counts the pixel once
                // however many channels differ.
                ++off;
                break;
            }
    }
    // The buffer holds four bytes per pixel. For a 400 by 300 picture that makes 120000 pixels, of
    // which up to 600 may differ.
    double share = double(off) / (a.size() / 4);
    if (share > 0.005) {
        auto failed = std::filesystem::temp_directory_path() / ("actual-" + name);
        image.writePNG(failed.string());
        FAIL() << name << ": " << share * 100 << "% of pixels differ; the picture drawn is in " << failed;
    }
}

// Builds a 200 by 150 login page. Child frames are relative to their parent, so the field at x 8
// inside the box at x 10 starts at x 18 of the page. Changing a frame or colour here means
// checking the pixel positions in the tests below and writing the reference pictures again.
std::shared_ptr<View> smallScreen()
{
    auto root = make<View>(Rect { 0, 0, 200, 150 });
    root->setBackgroundColor(Color::rgb(245, 245, 245));
    auto bar = make<View>(Rect { 0, 0, 200, 30 });
    bar->setBackgroundColor(Color::rgb(46, 46, 46));
    root->addSubview(bar);
    auto title = make<Label>(Rect { 20, 0, 160, 30 });
    title->setText("登录 Login");
    title->font = Font::boldSystem(14);
    title->textColor = Color::white();
    title->textAlignment = TextAlignment::Center;
    bar->addSubview(title);
    auto box = make<View>(Rect { 10, 40, 180, 30 });
    box->setBackgroundColor(Color::white());
    box->layer().cornerRadius = 4;
    box->layer().borderWidth = 1;
    box->layer().borderColor = Color::rgb(200, 200, 200);
    root->addSubview(box);
    auto field = make<TextField>(Rect { 8, 0, 170, 30 });
    field->placeholder = "学号";
    field->font = Font::system(13);
    box->addSubview(field);
    auto button = make<Button>(Rect { 10, 80, 180, 30 });
    button->setTitle("确定");
    button->titleLabel()->font = Font::system(14);
    button->setBackgroundColor(Color::rgb(0, 201, 69));
    button->layer().cornerRadius = 6;
    button->setClipsToBounds(true);
    root->addSubview(button);
    auto image = make<ImageView>(Rect { 10, 118, 72, 30 });
    image->setImage(Image::named("jz3"));
    image->setContentMode(ContentMode::ScaleAspectFit);
    root->addSubview(image);
    auto note = make<Label>(Rect { 90, 118, 100, 30 });
    note->setText("两行文字的说明会换行");
    note->font = Font::system(10);
    note->numberOfLines = 2;
    note->textColor = Color::rgb(102, 102, 102);
    root->addSubview(note);
    return root;
}

class RenderTest : public UITest { };

TEST_F(RenderTest, SmallScreenMatchesTheReference)
{
    // Scale 2 turns 200 by 150 points into 400 by 300 pixels; every position below is halved to
    // find its point.
    auto img = ui::renderView(*smallScreen(), 2);
    ASSERT_EQ(img->pixelWidth(), 400);
    // A few pixels whose colour is certain: the bar, the button, the page.
    EXPECT_EQ(img->pixel(4, 4), (gfx::RGBA { 46, 46, 46, 255 }));
    // Pixel (30, 170) is point (15, 85), inside the button that starts at (10, 80) and clear of
    // its rounded corner.
    EXPECT_EQ(img->pixel(30, 170), (gfx::RGBA { 0, 201, 69, 255 }));
    // Point (1, 145) lies left of the image, which starts at x 10, so only the page colour is
    // there.
    EXPECT_EQ(img->pixel(2, 290), (gfx::RGBA { 245, 245, 245, 255 }));
    // Rounded corners leave the corner pixel of the button unpainted.
    EXPECT_EQ(img->pixel(20, 160), (gfx::RGBA { 245, 245, 245, 255 }));
    expectMatchesReference(*img, "small_screen.png");
}

TEST_F(RenderTest, WindowShowsOverlayToastAndAlertAboveTheScreen)
{
    auto vc = std::make_shared<ViewController>();
    vc->view()->setBackgroundColor(Color::white());
    vc->view()->addSubview(smallScreen());
    window->setRootViewController(vc);
    auto overlay = LoadingOverlay::showAddedTo(vc->view(), false);
    overlay->setMode(LoadingOverlayMode::Text);
    overlay->labelText = "加载中";
    // The toast comes after the overlay and before the alert, since the first picture must show it
    // and the second must not.
    Toast::show(vc->view(), "已保存", 1.5, ToastPosition::Bottom);
    // The toast above the overlay.
    expectMatchesReference(*ui::renderWindow(*window, 1), "feedback_window_toast.png");
    // The alert above both; the toast is taken off until the alert has closed, not drawn under it.
    auto alert = std::make_shared<AlertView>("提示", "无法连接网络,请重试", "确定");
    alert->show();
    auto img = ui::renderWindow(*window, 1);
    ASSERT_EQ(img->pixelWidth(), 375);
    ASSERT_EQ(img->pixelHeight(), 667);
    // The alert dims what is behind it.
    auto corner = img->pixel(370, 660);
    // The small screen covers only 200 by 150, so this corner shows the white page, whose 255 must
    // drop below 200.
    EXPECT_LT(corner.r, 200);
    expectMatchesReference(*img, "feedback_window.png");
}

TEST_F(RenderTest, AlphaHiddenAndMasksShapeWhatIsDrawn)
{
    auto root = make<View>(Rect { 0, 0, 20, 10 });
    auto left = make<View>(Rect { 0, 0, 10, 10 });
    left->setBackgroundColor(Color::red());
    left->setAlpha(0.5);
    auto right = make<View>(Rect { 10, 0, 10, 10 });
    right->setBackgroundColor(Color::blue());
    right->setHidden(true);
    root->addSubview(left);
    root->addSubview(right);
    auto img = ui::renderView(*root, 1);
    // Red stays at 255 while alpha carries the half: the colours read back are not multiplied by
    // alpha. 0.5 of 255 is 127.5, hence the tolerance of 1.
    EXPECT_EQ(img->pixel(5, 5).r, 255);
    EXPECT_NEAR(img->pixel(5, 5).a, 128, 1);
    EXPECT_EQ(img->pixel(15, 5).a, 0);
    // A mask keeps only what lies under its opaque pixels: here the left half.
    right->setHidden(false);
    // With the green background and the blue view shown again, the root would be opaque everywhere
    // without the mask, so a transparent pixel can only come from it.
    root->setBackgroundColor(Color::green());
    // Two RGBA pixels, the first opaque and the second clear. Stretched over the 20 by 10 root,
    // each covers a half 10 wide, so x 2 is kept and x 17 is cut.
    std::vector<uint8_t> px = { 0, 0, 0, 255, 0, 0, 0, 0 };
    root->layer().mask = Image::fromPixels(2, 1, px);
    img = ui::renderView(*root, 1);
    EXPECT_EQ(img->pixel(2, 5).a, 255);
    EXPECT_EQ(img->pixel(17, 5).a, 0);
}

} // namespace

// A label keeps its text laid out between draws: every change that shapes the text must still show,
// drawn exactly as a new label with the same settings draws it.
TEST_F(RenderTest, LabelRedrawnAfterAChangeMatchesAFreshLabel)
{
    struct Case {
        const char* what;
        std::function<void(Label&)> change;
    };
    auto setUp = [](Label& l) {
        // The text has to overflow the label: otherwise a change of line limit or truncation mode
        // would draw the same picture.
        l.setText("第一节 Lesson one, a text long enough to wrap onto more lines than the label has room for");
        l.font = Font::system(14);
        l.textColor = Color::rgb(51, 51, 51);
        l.numberOfLines = 0;
    };
    const Case cases[] = {
        { "text", [](Label& l) { l.setText("第二节 Lesson two"); } },
        { "attributed text", [](Label& l) {
              AttributedString s("红色 red", TextAttributes::of(Font::boldSystem(15), Color::rgb(220, 0, 0)));
              l.setAttributedText(s);
          } },
        { "font", [](Label& l) { l.font = Font::system(18); } },
        { "colour", [](Label& l) { l.textColor = Color::rgb(0, 120, 255); } },
        { "highlight", [](Label& l) {
              l.highlightedTextColor = Color::rgb(255, 0, 0);
              l.highlighted = true;
          } },
        { "alignment", [](Label& l) { l.textAlignment = TextAlignment::Right; } },
        { "line limit", [](Label& l) { l.numberOfLines = 1; } },
        { "line break mode", [](Label& l) { l.lineBreakMode = LineBreakMode::TruncateHead; } },
        { "width", [](Label& l) { l.setFrame({ 0, 0, 90, 60 }); } },
        { "height", [](Label& l) { l.setFrame({ 0, 0, 160, 20 }); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto changed = std::make_shared<Label>(Rect { 0, 0, 160, 60 });
        setUp(*changed);
        // This first draw matters beyond its pixels: it makes the label lay out its text before
        // the change. Without it the changed label would be as new as the fresh one and a stale
        // layout could not show.
        auto before = ui::renderView(*changed, 2)->rgbaPixels();
        c.change(*changed);
        auto fresh = std::make_shared<Label>(Rect { 0, 0, 160, 60 });
        setUp(*fresh);
        c.change(*fresh);
        auto expected = ui::renderView(*fresh, 2)->rgbaPixels();
        // If the change made no visible difference, a label still drawing its old layout would
        // pass the next check. The two frame cases differ by size alone: at scale 2, 160 by 60
        // gives 320 by 120 pixels, and 90 by 60 gives 180 by 120.
        EXPECT_NE(before, expected) << "the change shows nothing to compare";
        EXPECT_EQ(ui::renderView(*changed, 2)->rgbaPixels(), expected);
    }
}

TEST_F(RenderTest, TheKeysShowOverTheScreenWhileAFieldIsEditedAndGoWithIt)
{
    auto vc = std::make_shared<ViewController>();
    vc->view()->setBackgroundColor(Color::white());
    vc->view()->addSubview(smallScreen());
    window->setRootViewController(vc);
    // Between the first row's keys and the screen's left edge: the keyboard's own grey.
    const int x = 2, y = 667 - int(Keyboard::kHeight) + 5;
    // The same pixel is read before, during and after editing. It lies 5 below the top edge of the
    // keys and far below the small screen, so it is plain white whenever the keyboard is away.
    const gfx::RGBA keyboardGrey { 209, 212, 218, 255 }, page { 255, 255, 255, 255 };
    EXPECT_EQ(ui::renderWindow(*window, 1)->pixel(x, y), page);

    // The field is found by its placeholder, and typing leaves it in editing, which keeps the keys
    // up for the next draws.
    driver.type(Query::text("学号"), "2015");
    EXPECT_EQ(ui::renderWindow(*window, 1)->pixel(x, y), keyboardGrey);
    // The field itself, above the keys, is still drawn.
    EXPECT_EQ(ui::renderWindow(*window, 1)->pixel(5, 45), (gfx::RGBA { 245, 245, 245, 255 }));

    driver.endEditing();
    EXPECT_EQ(ui::renderWindow(*window, 1)->pixel(x, y), page);
}
