// The short-video recorder films simulated frames on the clock, merges them into a real MPEG-4 file
// and hands its address over only after the size prompt.
#include "ScreenTest.h"

#include "Unreached/ImagePickerViewController.h"
#include "Platform/Core/Localization.h"
#include "Platform/Device/Camera.h"
#include "Platform/Device/Environment.h"
#include "Platform/Gfx/Text.h"
#include "Platform/Media/Video.h"
#include "Platform/UI/CameraPicker.h"
#include "Platform/UI/LoadingOverlay.h"
#include "Platform/UI/MoviePlayer.h"

#include <filesystem>
#include <fstream>

using namespace kestro;
using namespace kestro::testing;

namespace {

// The recorder is presented on a plain base controller, and the addresses it gives out through
// urlBlock collect in handedOver. So an empty list means that nothing was sent, and a base with
// nothing presented means that the recorder has closed. Filming is driven by moving the driver's
// clock, while the merge is waited for with waitFor.
class ShortVideoRecorderTest : public ScreenTest {
protected:
    std::shared_ptr<ImagePickerViewController> open()
    {
        auto recorder = std::make_shared<ImagePickerViewController>();
        recorder->urlBlock = [this](const std::string& url) { handedOver.push_back(url); };
        base = show<ui::ViewController>();
        base->presentViewController(recorder, false);
        driver.settle();
        return recorder;
    }

    // Films for `seconds` and stops with the record button (before 7 s).
    void film(ImagePickerViewController& r, double seconds)
    {
        ASSERT_TRUE(driver.tap(r.recordButton));
        driver.wait(seconds);
        // The same button stops the clip. It is disabled from 7.0 s on, so a longer film would
        // make this tap fail.
        ASSERT_TRUE(driver.tap(r.recordButton));
    }

    void waitForMerge(ImagePickerViewController& r)
    {
        // The merge starts a second after the stop. Without this wait isMerging() would still be
        // false, and the wait below would end before the merge had begun.
        driver.wait(1.0);
        ASSERT_TRUE(waitFor([&] { return !r.isMerging(); }, 60));
        driver.settle();
    }

    std::vector<std::string> handedOver;
    std::shared_ptr<ui::ViewController> base;
};

TEST_F(ShortVideoRecorderTest, ThreeSecondsBecomeAnUprightMpeg4FileThatPlaysInALoop)
{
    struct Case {
        device::DeviceOrientation orientation;
        int width, height;
    };
    for (auto c : { Case { device::DeviceOrientation::Portrait, 480, 640 }, Case { device::DeviceOrientation::LandscapeLeft, 640, 480 } }) {
        SCOPED_TRACE(device::toString(c.orientation));
        // The orientation is set before the recorder opens and filming starts. Portrait must give
        // a 480x640 file and landscape a 640x480 one, both without a stored turn.
        device::Camera::current().setOrientation(c.orientation);
        // Both rounds share the fixture, so the address sent in the first must not count in the
        // second.
        handedOver.clear();
        auto r = open();
        EXPECT_TRUE(driver.find(ui::Query::id("cameraPreview")));
        film(*r, 3.0);
        EXPECT_FALSE(r->recordButton->isEnabled());
        EXPECT_EQ(r->timeLabel->text(), "3.0s/15.0s");
        driver.idle();
        EXPECT_EQ(r->videoURLArray().size(), 1u);
        // The merge starts one second after the stop, under the processing overlay.
        driver.wait(0.9);
        // 0.9 s after the stop nothing is merging yet; the next 0.1 s completes the second.
        EXPECT_FALSE(r->isMerging());
        driver.wait(0.1);
        EXPECT_TRUE(r->isMerging());
        EXPECT_TRUE(driver.sees("正在处理视频，请稍等..."));
        ASSERT_TRUE(waitFor([&] { return !r->isMerging(); }, 60));
        driver.settle();
        EXPECT_FALSE(driver.sees("正在处理视频，请稍等..."));

        ASSERT_TRUE(r->mergeFileURL());
        std::string file = r->mergeFileURL()->substr(7);
        EXPECT_EQ(std::filesystem::path(file).parent_path(), core::AppHome::documents() / "videos");
        // The name is a time stamp that depends on when the merge ran, so its length is compared
        // here: 14 digits and ".mp4" make 18 characters.
        EXPECT_EQ(std::filesystem::path(file).filename().string().size(), std::string("20260302080004.mp4").size());
        std::string error;
        auto info = media::probe(file, &error, true);
        ASSERT_TRUE(info) << error;
        EXPECT_NE(info->format.find("mp4"), std::string::npos);
        EXPECT_EQ(info->rotation, 0);
        EXPECT_EQ(info->width, c.width);
        EXPECT_EQ(info->height, c.height);
        EXPECT_NEAR(info->duration, 3.0, 1.0 / 30);
        // 3.0 s at 30 frames a second.
        EXPECT_EQ(info->frameCount, 90);

        // Playback: paused until play, then it loops.
        ASSERT_TRUE(r->playerViewController());
        EXPECT_FALSE(r->playButtomView->isHidden());
        // The count is taken before a second of waiting. If it is unchanged afterwards, the player
        // has not started by itself.
        int still = r->playerViewController()->framesShown();
        driver.wait(1.0);
        EXPECT_EQ(r->playerViewController()->framesShown(), still);
        ASSERT_TRUE(driver.tap(r->playButton));
        // Four seconds on a clip of three: one loop is complete and the second is under way, with
        // about 120 frames shown in all.
        driver.wait(4.0);
        EXPECT_GT(r->playerViewController()->framesShown(), 100);
        EXPECT_EQ(r->playerViewController()->loopsCompleted(), 1);
        ASSERT_TRUE(driver.tap(r->playButton));
        int paused = r->playerViewController()->framesShown();
        driver.wait(1.0);
        EXPECT_EQ(r->playerViewController()->framesShown(), paused);

        // The prompt names the size; "取消" keeps the recorder, "发送" hands the file over and closes it.
        ASSERT_TRUE(driver.tap(r->sendVideo));
        ASSERT_TRUE(alert());
        EXPECT_EQ(alert()->title, "提示");
        char expected[128];
        // Bytes divided by 1024, with one decimal, as in the prompt. The text's Chinese characters
        // take three bytes each in UTF-8, which still leaves room for the number in 128 bytes.
        std::snprintf(expected, sizeof expected, "视频压缩后文件大小为%.1fK，确定要发送吗?", std::filesystem::file_size(file) / 1024.0);
        EXPECT_EQ(alert()->message, expected);
        ASSERT_TRUE(driver.pressAlertButton("取消"));
        EXPECT_TRUE(handedOver.empty());
        EXPECT_EQ(base->presentedViewController(), r);
        // The prompt has to be brought up again, because 取消 closed it without giving anything
        // away.
        ASSERT_TRUE(driver.tap(r->sendVideo));
        ASSERT_TRUE(driver.pressAlertButton("发送"));
        driver.settle();
        EXPECT_EQ(handedOver, std::vector<std::string> { "file://" + file });
        EXPECT_EQ(base->presentedViewController(), nullptr);
    }
}

TEST_F(ShortVideoRecorderTest, AfterSevenSecondsTheClipRunsToFifteenByItself)
{
    auto r = open();
    ASSERT_TRUE(driver.tap(r->recordButton));
    EXPECT_TRUE(r->recordButton->isSelected());
    EXPECT_TRUE(r->buttomBgView->isHidden());
    EXPECT_FALSE(r->timeLabel->isHidden());
    // Time runs in steps of 0.05 s. After 139 steps it is 6.95 s and the button can still stop the
    // clip; step 140 reaches 7.0 s and disables it.
    driver.wait(139 * 0.05);
    EXPECT_TRUE(r->recordButton->isEnabled());
    driver.wait(0.05);
    EXPECT_FALSE(r->recordButton->isEnabled());
    EXPECT_EQ(r->timeLabel->text(), "7.0s/15.0s");
    EXPECT_NEAR(r->gradientProgressView()->progress(), 7.0 / 15, 1e-9);
    // 159 more steps lead from 7.0 s to 14.95 s, with recording still on. The next one reaches
    // 15.0 s and ends it without a tap.
    driver.wait(159 * 0.05);
    EXPECT_TRUE(r->recordButton->isSelected());
    driver.wait(0.05);
    EXPECT_EQ(r->timeLabel->text(), "15.0s/15.0s");
    EXPECT_FALSE(r->recordButton->isSelected());
    EXPECT_FALSE(r->sendButton->isHidden());
    // The time must not run on after the end. These five seconds also carry the clock past the
    // one-second pause before the merge, so the wait below really waits for it.
    driver.wait(5.0);
    EXPECT_EQ(r->timeLabel->text(), "15.0s/15.0s");
    ASSERT_TRUE(waitFor([&] { return !r->isMerging(); }, 120));
    driver.settle();
    ASSERT_TRUE(r->mergeFileURL());
    auto info = media::probe(r->mergeFileURL()->substr(7));
    ASSERT_TRUE(info);
    EXPECT_NEAR(info->duration, 15.0, 1.0 / 30);
}

TEST_F(ShortVideoRecorderTest, AFailedMergeLeavesNothingToSendAndTheRecorderStillCloses)
{
    struct Case {
        const char* what;
        bool film;
        bool blockFolder;
    };
    // Two ways to fail: there is no clip to merge, or there is a clip but nowhere to write the
    // result. Both must end in the same state.
    for (auto c : { Case { "no clip", false, false }, Case { "unwritable folder", true, true } }) {
        SCOPED_TRACE(c.what);
        auto videos = core::AppHome::documents() / "videos";
        std::filesystem::remove_all(videos);
        // An ordinary file takes the name of the folder, so the folder cannot be created and no
        // movie can be written into it.
        if (c.blockFolder)
            std::ofstream(videos) << "in the way";
        auto r = open();
        if (c.film) {
            film(*r, 2.0);
            waitForMerge(*r);
        } else {
            // Called directly, because the finish button is disabled while nothing has been filmed
            // and a tap would not get through.
            r->finishedButtonAction();
            ASSERT_TRUE(waitFor([&] { return !r->isMerging(); }, 30));
            driver.settle();
        }
        EXPECT_EQ(lastToast(), core::L("CP_VIDEOPROCESSFAIL"));
        EXPECT_FALSE(r->mergeFileURL());
        EXPECT_FALSE(r->playerViewController());
        EXPECT_TRUE(r->playButtomView->isHidden());
        // The processing overlay has to go after a failure too, or it would stay over the preview.
        EXPECT_EQ(ui::LoadingOverlay::countFor(*r->preview), 0);
        // The filmed clips are dropped along with the failed merge, so a new attempt starts from
        // nothing.
        EXPECT_TRUE(r->videoURLArray().empty());
        // The size prompt has nothing to hand over.
        r->sendVideoBtnClicked();
        ASSERT_TRUE(alert());
        // Without a merged file the size counts as 0, and the prompt still appears. Confirming it
        // must not call urlBlock.
        EXPECT_NE(alert()->message.find("0.0K"), std::string::npos);
        driver.pressAlertButton("发送");
        EXPECT_TRUE(handedOver.empty());
        // Filming can start again, and back closes the recorder.
        EXPECT_TRUE(r->recordButton->isEnabled());
        EXPECT_FALSE(r->cancelButton->isHidden());
        ASSERT_TRUE(driver.tap(r->cancelButton));
        driver.settle();
        EXPECT_EQ(base->presentedViewController(), nullptr);
        // Clears the blocking file away so that it does not outlast its case; when nothing is
        // there this does nothing.
        std::filesystem::remove_all(videos);
    }
}

TEST_F(ShortVideoRecorderTest, ControlsAndNamesFollowTheirRules)
{
    // Two merges in the same second get different files.
    auto first = ImagePickerViewController::getVideoMergeFilePathString();
    auto second = ImagePickerViewController::getVideoMergeFilePathString();
    EXPECT_NE(first, second);
    // The clock has not been moved yet, so the exact name is known. The first call gets the plain
    // time stamp, and the second must differ although the time is the same.
    EXPECT_EQ(std::filesystem::path(first).filename(), "20260302080000.mp4");

    auto r = open();
    EXPECT_FALSE(r->finishedButton->isEnabled());
    ASSERT_TRUE(driver.tap(r->flashButton));
    EXPECT_EQ(r->flashLabel->text(), "打开");
    EXPECT_EQ(r->pickerController()->cameraFlashMode, device::FlashMode::On);
    ASSERT_TRUE(driver.tap(r->flashButton));
    EXPECT_EQ(r->flashLabel->text(), "关闭");
    // The recorder opens on the front camera, and one tap on the switch button changes to the back
    // one.
    EXPECT_EQ(r->pickerController()->cameraDevice, device::CameraPosition::Front);
    ASSERT_TRUE(driver.tap(r->switchButton));
    EXPECT_EQ(r->pickerController()->cameraDevice, device::CameraPosition::Back);

    // Without the camera nothing is filmed or timed.
    device::Camera::current().setAccessGranted(false);
    ASSERT_TRUE(driver.tap(r->recordButton));
    EXPECT_FALSE(r->isRecording());
    EXPECT_FALSE(r->recordButton->isSelected());
    EXPECT_EQ(lastToast(), core::L("CP_NOCAMERA"));
    // A second passes to show that no timer was left running: the recorded time stays at 0.
    driver.wait(1.0);
    EXPECT_EQ(r->currentRecordTime(), 0);

    // Sizes are kilobytes with one decimal.
    std::string file = (m_home->path() / "k.bin").string();
    std::ofstream(file) << std::string(1536, 'x');
    // 1536 bytes are 1.5 times 1024. A file that does not exist counts as 0 and raises no error.
    EXPECT_DOUBLE_EQ(ImagePickerViewController::fileSizeAtPath(file), 1.5);
    EXPECT_EQ(ImagePickerViewController::fileSizeAtPath(file + ".none"), 0);

    // Leaving forgets what was filmed.
    ASSERT_TRUE(driver.tap(r->cancelButton));
    driver.settle();
    EXPECT_EQ(base->presentedViewController(), nullptr);
    EXPECT_FALSE(r->pickerController());
}

// The hint under the record button reads whole and keeps clear of every control of the bar, on a
// small phone as on a large one.
TEST_F(ShortVideoRecorderTest, TheHintShowsWholeBelowTheRecordButton)
{
    // Touching edges count as inside, so a title exactly as large as its button passes.
    auto inside = [](const ui::Rect& a, const ui::Rect& b) {
        return a.minX() >= b.minX() && a.maxX() <= b.maxX() && a.minY() >= b.minY() && a.maxY() <= b.maxY();
    };
    for (auto [w, h] : { std::pair { 320.0, 480.0 }, std::pair { 375.0, 667.0 }, std::pair { 414.0, 736.0 } }) {
        SCOPED_TRACE(std::to_string(int(w)) + "x" + std::to_string(int(h)));
        device::Environment::current().setScreenSize(w, h);
        // The window is made anew after the size is set, so that the recorder is laid out for this
        // screen and not for the one before.
        makeWindow();
        auto r = open();
        // Frames are read right below, so the layout has to be carried out first.
        window->layoutPass();
        auto hint = r->paiButton;
        EXPECT_EQ(hint->currentTitle(), "点击录制，最长15秒");
        // The title is drawn in the whole width it needs (a narrower one cuts it in the middle).
        ui::Rect title = hint->titleFrame();
        EXPECT_GE(title.width(), gfx::sizeOfText(hint->currentTitle(), hint->titleFont()).width);
        EXPECT_TRUE(inside(title, hint->bounds()));
        // Converts the title's frame to window coordinates, so that it can be compared with the
        // screen's rectangle and the other controls' window frames.
        ui::Rect shown = hint->convertRectTo(title, nullptr);
        EXPECT_TRUE(inside(shown, ui::Rect { 0, 0, w, h }));
        for (const auto& control : { r->recordButton, r->cancelButton, r->sendButton })
            EXPECT_FALSE(control->frameInWindow().intersects(shown)) << control->accessibilityIdentifier;
        EXPECT_GE(shown.minY(), r->recordButton->frameInWindow().maxY());
        ASSERT_TRUE(driver.tap(r->cancelButton));
        driver.settle();
    }
}

} // namespace
