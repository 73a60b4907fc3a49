/*
 * Checks small helpers one after another: time texts, a block timer, an alert with a block, dots
 * on a tab bar, picture scaling and store addresses. Tests that depend on time set or advance the
 * clock themselves, so their expected texts and counts are fixed. The scaling tests build pictures
 * from flat colour bands, so that a single pixel tells which part of the source was kept.
 */
#include "UI/UITest.h"

#include "Class/Category/EWTimeTexts.h"
#include "Class/Category/EWViewExtensions.h"
#include "Class/Category/XLFunction.h"
#include "Platform/Device/Environment.h"
#include "Platform/Gfx/Painter.h"

using namespace kestro;
using kestro::testing::UITest;

namespace {

class SmallUtilitiesTest : public UITest { };

TEST_F(SmallUtilitiesTest, RelativeTimeTexts)
{
    setNow("2026-03-02 08:00:00");
    // The helpers take milliseconds, while Date counts seconds.
    double nowMs = core::Date::now().seconds * 1000;
    struct Case {
        // Negative means a time in the future, which reads like the present. Units are tested on
        // both sides of their limits and are cut, not rounded: 3599 s is still 59 minutes, 3600 s
        // is 1 hour. From 28 days on, a plain date is given.
        double secondsAgo;
        std::string text;
    } cases[] = {
        { -30, "刚刚" }, { 0, "刚刚" }, { 0.9, "刚刚" }, { 1, "1秒前" }, { 59, "59秒前" }, { 60, "1分钟前" },
        { 3599, "59分钟前" }, { 3600, "1小时前" }, { 86399, "23小时前" }, { 86400, "1天前" },
        { 604799, "6天前" }, { 7 * 86400, "1周前" }, { 2419199, "3周前" }, { 28 * 86400, "2026-02-02" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ew_timeStringWithInterval(nowMs - c.secondsAgo * 1000), c.text) << c.secondsAgo;

    EXPECT_EQ(ew_formatTimeWithInterval(nowMs), "2026-03-02 08:00");
    // 61 s later it is 08:01:01; the seconds are dropped.
    EXPECT_EQ(ew_formatAbsTimeWithInterval(nowMs + 61000), "2026-03-02 08:01");
    EXPECT_FALSE(ew_relativedDateWithInterval(3));
    // 456.7 ms are rounded to 457, not cut to 456, in the stamp below.
    m_clock->advance(0.4567);
    std::string stamp = ew_timeStamp();
    EXPECT_EQ(stamp.size(), 13u);
    EXPECT_EQ(stamp.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_EQ(stamp, std::to_string(static_cast<long long>(nowMs) + 457));
}

TEST_F(SmallUtilitiesTest, BlockTimerRunsOnTheClock)
{
    int once = 0, repeated = 0;
    auto t1 = ew_scheduledTimerWithTimeInterval(1.5, [&] { ++once; }, false);
    auto t2 = ew_scheduledTimerWithTimeInterval(1, [&] { ++repeated; }, true);
    // By 3.2 s the single timer has fired at 1.5 and the repeating one at 1, 2 and 3.
    driver.wait(3.2);
    EXPECT_EQ(once, 1);
    EXPECT_EQ(repeated, 3);
    t2->invalidate();
    // Left running, the repeating timer would reach 6 in this time.
    driver.wait(3);
    EXPECT_EQ(repeated, 3);
}

TEST_F(SmallUtilitiesTest, AlertReportsThePressedButtonToTheLatestBlock)
{
    auto alert = std::make_shared<ui::AlertView>("提示", "确定退出？", "取消", std::vector<std::string> { "确定" });
    std::vector<std::string> got;
    showAlertWithBlock(*alert, [&](int i) { got.push_back("first" + std::to_string(i)); });
    // The second block replaces the first, so one press gives one entry. Its index is 1 because
    // the cancel button comes before it.
    showAlertWithBlock(*alert, [&](int i) { got.push_back("second" + std::to_string(i)); });
    ASSERT_TRUE(driver.pressAlertButton("确定"));
    EXPECT_EQ(got, (std::vector<std::string> { "second1" }));
}

TEST_F(SmallUtilitiesTest, BadgeDotsSitOverTheirItems)
{
    auto bar = ui::make<ui::TabBar>(ui::Rect { 0, 431, 320, 49 });
    window->addSubview(bar);
    // Each item is 320 / 4 = 80 wide and its dot starts 48 into it: 48, 80 + 48 = 128, and so on.
    double xs[] = { 48, 128, 208, 288 };
    for (int i = 0; i < 4; ++i) {
        showBadgeOnItemIndex(*bar, i);
        // Repeated on purpose: showing a dot twice must still leave just one.
        showBadgeOnItemIndex(*bar, i);
        auto dots = 0;
        std::shared_ptr<ui::View> dot;
        // Counts every match, since a lookup by tag returns a single view and would not reveal a
        // duplicate.
        for (const auto& v : bar->subviews())
            if (v->tag() == kTabBadgeTagBase + i) {
                ++dots;
                dot = v;
            }
        ASSERT_EQ(dots, 1);
        EXPECT_EQ(dot->frame(), (ui::Rect { xs[i], 5, 10, 10 }));
        EXPECT_EQ(dot->backgroundColor(), ui::Color::red());
        EXPECT_DOUBLE_EQ(dot->layer().cornerRadius, 5);
    }
    size_t before = bar->subviews().size();
    hideBadgeOnItemIndex(*bar, 1);
    // The dot is already gone here, so this call must change nothing: the count drops by one in
    // total, not two.
    removeBadgeOnItemIndex(*bar, 1);
    EXPECT_EQ(bar->subviews().size(), before - 1);
    EXPECT_FALSE(bar->viewWithTag(kTabBadgeTagBase + 1));
    EXPECT_DOUBLE_EQ(ew_lineHeight(ui::Font::system(14)), ui::Font::system(14).ascender() - ui::Font::system(14).descender());
}

// A picture of vertical stripes: red, green, blue across its width in the given shares.
ui::ImagePtr stripedPicture(int w, int h, int redEnd, int greenEnd)
{
    std::vector<uint8_t> px;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Each band includes its start and excludes its end: with 25 and 75, columns 25 to 74
            // are green.
            uint8_t r = x < redEnd ? 255 : 0, g = x >= redEnd && x < greenEnd ? 255 : 0, b = x >= greenEnd ? 255 : 0;
            px.insert(px.end(), { r, g, b, 255 });
        }
    return ui::Image::fromPixels(w, h, px);
}

TEST_F(SmallUtilitiesTest, ScalesToFillAndCropsTheMiddle)
{
    // 100 x 50 to 50 x 50: factor 1, drawn at x = -25: only the middle half (green) is left.
    auto wide = imageByScalingAndCroppingForSize(stripedPicture(100, 50, 25, 75), { 50, 50 });
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->size(), (ui::Size { 50, 50 }));
    // 1 and 48 lie just inside the edges, where a wrong offset would let red or blue in.
    for (int x : { 1, 25, 48 })
        EXPECT_EQ(wide->pixel(x, 25).g, 255) << x;

    // 50 x 100 to 100 x 100: factor 2, drawn at y = -50: the middle rows of a tall picture.
    std::vector<uint8_t> px;
    // Rows 25 to 74 are green. Doubled they span 50 to 150, and shifted by -50 they cover the
    // whole result, so green is expected near both the top and the bottom.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 50; ++x)
            px.insert(px.end(), { uint8_t(y < 25 ? 255 : 0), uint8_t(y >= 25 && y < 75 ? 255 : 0), 0, 255 });
    auto tall = imageByScalingAndCroppingForSize(ui::Image::fromPixels(50, 100, px), { 100, 100 });
    ASSERT_TRUE(tall);
    EXPECT_EQ(tall->pixel(50, 2).g, 255);
    EXPECT_EQ(tall->pixel(99, 97).g, 255);

    // The same size is drawn as it is.
    auto same = imageByScalingAndCroppingForSize(stripedPicture(30, 10, 10, 20), { 30, 10 });
    EXPECT_EQ(same->pixel(5, 5).r, 255);
    EXPECT_EQ(same->pixel(25, 5).b, 255);
    // A null picture gives a null result.
    EXPECT_FALSE(imageByScalingAndCroppingForSize(nullptr, { 10, 10 }));
}

TEST_F(SmallUtilitiesTest, StoreAddressFollowsTheSystemVersion)
{
    // The version text picks the form of the address: a review page for 6.1, a short app link for
    // 7.0.
    EXPECT_EQ(XLFunction::appStoreAddress("123", "6.1"),
              "itms-apps://" + XLFunction::reviewHost
                  + "/WebObjects/MZStore.woa/wa/viewContentsUserReviews?type=Purple+Software&id=123");
    EXPECT_EQ(XLFunction::appStoreAddress("123", "7.0"), "itms-apps://" + XLFunction::appHost + "/app/id123");
    device::Environment::current().setInstalledSchemes({ "itms-apps" }); // the phone's store
    XLFunction::openAppStoreForStarWithAppid("42");
    ASSERT_FALSE(driver.openedURLs().empty());
    // No version is passed in this call; the address comes out in the 7.0 form.
    EXPECT_EQ(driver.openedURLs().back(), "itms-apps://" + XLFunction::appHost + "/app/id42");
}

} // namespace
