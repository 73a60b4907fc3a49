/*
 * Runs a short recording from camera to confirmed file. The record button starts a capture and a
 * tick timer; a second press or the time limit stops both and schedules a merge, which reads
 * whatever clips the picker has reported by then. The export runs on a background queue and comes
 * back to the main one in mergeFinished, which either opens the player or puts the camera controls
 * back. The merged address is set only after a success, and the send prompt depends on it. The
 * picker and the clip list last for one appearance of the screen: they are set up before it
 * appears and dropped after it goes.
 */
#include "Unreached/ImagePickerViewController.h"

#include "App/Navigator.h"
#include "App/ScreenRegistry.h"
#include "Category/UIButtonEnlargeEdge.h"
#include "Platform/Core/Dates.h"
#include "Platform/Core/Dispatch.h"
#include "Platform/Core/Files.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/Log.h"
#include "Platform/Core/NotificationCenter.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/Gfx/Text.h"
#include "Platform/Media/Video.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/CameraPicker.h"
#include "Platform/UI/LoadingOverlay.h"
#include "Platform/UI/MoviePlayer.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/Toast.h"

#include <cmath>
#include <cstdio>
#include <mutex>
#include <set>

namespace kestro {

namespace {

constexpr const char* kProcessingText = "正在处理视频，请稍等...";

std::string pathOfURL(const std::string& url)
{
    return url.rfind("file://", 0) == 0 ? url.substr(7) : url;
}

std::shared_ptr<ui::Button> recorderButton(ui::Rect frame, const std::string& title, const std::string& id)
{
    auto b = std::make_shared<ui::Button>(frame);
    b->setTitle(title);
    b->setTitleColor(ui::Color::white());
    b->accessibilityIdentifier = id;
    return b;
}

} // namespace

GradientProgressView::GradientProgressView(ui::Rect frame, ui::Color colour)
    : ui::View(frame)
{
    setBackgroundColor(ui::Color::rgb(60, 60, 60));
    m_fill = std::make_shared<ui::View>(ui::Rect { 0, 0, 0, frame.size.height });
    m_fill->setBackgroundColor(colour);
    addSubview(m_fill);
}

void GradientProgressView::setProgress(double progress)
{
    m_progress = std::clamp(progress, 0.0, 1.0);
    m_fill->setFrame({ 0, 0, bounds().size.width * m_progress, bounds().size.height });
}

ImagePickerViewController::ImagePickerViewController()
{
    // The recorder fills the whole screen, also when a developer pushes it on a tab's stack.
    hidesBottomBarWhenPushed = true;
}

// The timer repeats and the player loops, so both are stopped here rather than left running after
// the screen is gone.
ImagePickerViewController::~ImagePickerViewController()
{
    if (m_countDurTimer)
        m_countDurTimer->invalidate();
    if (m_player)
        m_player->pause();
}

// Creates each control once, in its state for the preview stage; the later stages only hide, show
// or enable them. Order matters where views overlap, as a later one lies on top.
void ImagePickerViewController::buildViews()
{
    auto v = view();
    v->setBackgroundColor(ui::Color::black());
    double w = v->width(), h = v->height();
    double barH = 120;
    // Handlers hold the screen weakly. The screen owns the buttons and the buttons own their
    // handlers, so a strong reference would form a ring that keeps all of them alive.
    auto self = core::sharedFrom(*this);

    preview = std::make_shared<ui::View>(ui::Rect { 0, 0, w, h - barH });
    preview->setBackgroundColor(ui::Color::black());
    preview->setClipsToBounds(true);
    preview->accessibilityIdentifier = "recorderPreview";
    v->addSubview(preview);

    buttomBgView = std::make_shared<ui::View>(ui::Rect { 0, h - barH, w, barH });
    buttomBgView->setBackgroundColor(ui::Color::rgb(24, 24, 24));
    v->addSubview(buttomBgView);

    // Only the holder of the bar; viewWillAppear puts the moving part inside it.
    progressView = std::make_shared<ui::View>(ui::Rect { 0, h - barH - 6, w, 6 });
    progressView->setHidden(true);
    v->addSubview(progressView);

    timeLabel = std::make_shared<ui::Label>(ui::Rect { 0, 28, w, 24 });
    timeLabel->textColor = ui::Color::white();
    timeLabel->font = ui::Font::system(16);
    timeLabel->textAlignment = ui::TextAlignment::Center;
    timeLabel->setText("0.0s/15.0s");
    timeLabel->setHidden(true);
    timeLabel->accessibilityIdentifier = "recorderTime";
    v->addSubview(timeLabel);

    flashButton = recorderButton({ 10, 24, 44, 30 }, "闪光", "recorderFlash");
    setEnlargeEdge(*flashButton, 15);
    flashButton->onTouchUpInside = ui::weakly(self, [](ImagePickerViewController& s) { s.flashButtonAction(); });
    v->addSubview(flashButton);
    flashLabel = std::make_shared<ui::Label>(ui::Rect { 56, 24, 50, 30 });
    flashLabel->textColor = ui::Color::white();
    flashLabel->font = ui::Font::system(14);
    flashLabel->setText("关闭");
    flashLabel->accessibilityIdentifier = "recorderFlashState";
    v->addSubview(flashLabel);
    switchButton = recorderButton({ w - 64, 24, 54, 30 }, "切换", "recorderSwitch");
    switchButton->onTouchUpInside = ui::weakly(self, [](ImagePickerViewController& s) { s.switchCameraButtonAction(); });
    v->addSubview(switchButton);

    // The record button sits high in the bar, so the hint fits whole beneath it.
    const double recordY = h - barH + 10, recordSize = 72, buttonsY = recordY + recordSize / 2 - 15;
    recordButton = recorderButton({ w / 2 - recordSize / 2, recordY, recordSize, recordSize }, "录制", "recorderRecord");
    recordButton->setTitle("停止", ui::StateSelected);
    recordButton->setBackgroundColor(ui::Color::rgb(220, 50, 50));
    recordButton->layer().cornerRadius = recordSize / 2;
    recordButton->onTouchUpInside = ui::weakly(self, [](ImagePickerViewController& s) { s.recordButtonAction(*s.recordButton); });
    v->addSubview(recordButton);

    cancelButton = recorderButton({ 16, buttonsY, 60, 30 }, "返回", "recorderBack");
    cancelButton->onTouchUpInside = ui::weakly(self, [](ImagePickerViewController& s) { s.backButtonAction(); });
    v->addSubview(cancelButton);
    // Built without a width because that depends on the text and the font set next; the frame that
    // follows centres it, with 16 points to spare. It is a button used as a label, so touches on
    // it are switched off.
    paiButton = recorderButton({ 0, 0, 0, 20 }, "点击录制，最长15秒", "recorderHint");
    paiButton->titleLabel()->font = ui::Font::system(13);
    paiButton->setTitleColor(ui::Color::rgb(180, 180, 180));
    double hintWidth = std::ceil(gfx::sizeOfText(paiButton->currentTitle(), paiButton->titleLabel()->font).width) + 16;
    paiButton->setFrame({ (w - hintWidth) / 2, recordButton->maxY() + 6, hintWidth, 20 });
    paiButton->setUserInteractionEnabled(false);
    v->addSubview(paiButton);
    sendButton = recorderButton({ w - 76, buttonsY, 60, 30 }, "完成", "recorderSend");
    sendButton->onTouchUpInside = ui::weakly(self, [](ImagePickerViewController& s) { s.sendButtonClicked(); });
    sendButton->setHidden(true);
    v->addSubview(sendButton);
    finishedButton = recorderButton({ w - 76, h - barH + 8, 60, 24 }, "合成", "recorderFinished");
    finishedButton->onTouchUpInside = ui::weakly(self, [](ImagePickerViewController& s) { s.finishedButtonAction(); });
    finishedButton->setEnabled(false);
    finishedButton->setHidden(true);
    v->addSubview(finishedButton);

    // Added last so that it covers the camera bar. The player's view is added later still, which
    // is why mergeFinished brings this bar to the front again.
    playButtomView = std::make_shared<ui::View>(ui::Rect { 0, h - 90, w, 90 });
    playButtomView->setBackgroundColor(ui::Color::rgb(0, 0, 0, 0.6));
    playButtomView->setHidden(true);
    playButton = recorderButton({ w / 2 - 32, 13, 64, 64 }, "播放", "recorderPlay");
    playButton->setTitle("暂停", ui::StateSelected);
    playButton->layer().cornerRadius = 32;
    playButton->setBackgroundColor(ui::Color::rgb(60, 60, 60));
    playButton->onTouchUpInside = ui::weakly(self, [](ImagePickerViewController& s) { s.playButtonClicked(*s.playButton); });
    resetPaiVideo = recorderButton({ 16, 30, 60, 30 }, "返回", "recorderReset");
    resetPaiVideo->onTouchUpInside = ui::weakly(self, [](ImagePickerViewController& s) { s.resetBtnClicked(); });
    sendVideo = recorderButton({ w - 76, 30, 60, 30 }, "发送", "recorderSendVideo");
    sendVideo->onTouchUpInside = ui::weakly(self, [](ImagePickerViewController& s) { s.sendVideoBtnClicked(); });
    playButtomView->addSubview(playButton);
    playButtomView->addSubview(resetPaiVideo);
    playButtomView->addSubview(sendVideo);
    v->addSubview(playButtomView);
}

void ImagePickerViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    // Must come before the screen appears: viewWillAppear uses progressView, preview and
    // finishedButton without checking them.
    buildViews();
    auto self = core::sharedFrom(*this);
    auto& center = core::NotificationCenter::defaultCenter();
    // Held weakly by the centre: they end with the screen.
    center.observe<ImagePickerViewController>(self, ui::kApplicationDidBecomeActiveNotification,
        [](ImagePickerViewController& s, const core::Notification&) { s.appFore(); });
    center.observe<ImagePickerViewController>(self, ui::kApplicationDidEnterBackgroundNotification,
        [](ImagePickerViewController& s, const core::Notification&) { s.appBack(); });
    Navigator::current().hideAssistant();
}

// Prepares a fresh recording each time the screen appears. The bar and the picker of an earlier
// appearance are taken out of their parents first, or they would pile up there.
void ImagePickerViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    if (auto* nav = navigationController())
        nav->setNavigationBarHidden(true, animated);
    // The merge writes into this folder, so it is made before anything can be filmed. A failure is
    // only logged and does not stop the screen from opening.
    createVideoFolderIfNotExist();
    if (m_progress)
        m_progress->removeFromSuperview();
    m_progress = std::make_shared<GradientProgressView>(progressView->bounds(), ui::Color::rgb(255, 0, 0));
    m_progress->setProgress(0);
    progressView->addSubview(m_progress);
    finishedButton->setEnabled(false);

    if (m_picker)
        m_picker->view()->removeFromSuperview();
    m_picker = std::make_shared<ui::CameraPickerController>();
    m_picker->cameraDevice = device::CameraPosition::Front;
    // The picker gets the same 15 s limit that onTimer enforces by counting, so change both
    // through kMaxSeconds.
    m_picker->videoMaximumDuration = kMaxSeconds;
    m_picker->showsCameraControls = false;
    m_picker->allowsEditing = false;
    m_picker->didFinishPickingMediaWithInfo = ui::weakly(*this, [](ImagePickerViewController& s, const core::Value& info) {
        s.didFinishPickingMediaWithInfo(info);
    });
    m_picker->view()->setFrame(preview->bounds());
    preview->addSubview(m_picker->view());
}

// Ends a running capture before its picker is released, then clears the time and the clips so that
// the next appearance starts empty.
void ImagePickerViewController::viewDidDisappear(bool animated)
{
    ui::ViewController::viewDidDisappear(animated);
    if (m_picker) {
        if (m_picker->isCapturing())
            m_picker->stopVideoCapture();
        m_picker->view()->removeFromSuperview();
        m_picker.reset();
    }
    stopCountDurTimer();
    m_currentRecordTime = 0;
    finishedButton->setEnabled(false);
    m_videoURLArray.clear();
    if (m_progress)
        m_progress->setProgress(0);
    Navigator::current().showAssistant();
}

// Collects the clips in the order they are reported, which is also their order in the merged
// file's clip list. The content is not checked until the merge.
void ImagePickerViewController::didFinishPickingMediaWithInfo(const core::Value& info)
{
    m_videoURLArray.push_back(info);
}

// ---- filming

void ImagePickerViewController::recordButtonAction(ui::Button& sender)
{
    if (!m_isRecording) {
        if (!m_picker || !m_picker->startVideoCapture()) {
            // The camera refused: nothing is filmed, so there is nothing to time or merge.
            ui::Toast::show(view(), core::L("CP_NOCAMERA"));
            return;
        }
        // Set only once the camera has accepted, so a refusal leaves the controls as they were and
        // the next press tries again.
        m_isRecording = true;
        startCountDurTimer();
        for (auto& hidden : std::initializer_list<std::shared_ptr<ui::View>> { buttomBgView, cancelButton, sendButton, flashButton, paiButton, flashLabel, switchButton })
            hidden->setHidden(true);
        timeLabel->setHidden(false);
        progressView->setHidden(false);
        sender.setSelected(true);
        return;
    }
    m_isRecording = false;
    sender.setSelected(false);
    stopCountDurTimer();
    if (m_picker)
        m_picker->stopVideoCapture();
    // Locks out another recording while the clip is being merged; the failure branch of
    // mergeFinished enables the button again.
    sender.setEnabled(false);
    sendButton->setHidden(false);
    scheduleMerge();
}

// Waits a second because the clip arrives through a separate callback of the picker. The merge
// takes the list as it stands when it starts, so a clip reported later than that is left out.
void ImagePickerViewController::scheduleMerge()
{
    core::dispatch::after(1.0, ui::weakly(*this, [](ImagePickerViewController& s) { s.sendButtonClicked(); }));
}

void ImagePickerViewController::startCountDurTimer()
{
    // Ends any earlier timer first; two running at once would count the time twice as fast.
    stopCountDurTimer();
    m_countDurTimer = core::RunLoop::main().scheduleTimer(kTick, true, ui::weakly(*this, [](ImagePickerViewController& s, core::Timer&) {
        s.onTimer();
    }));
}

void ImagePickerViewController::stopCountDurTimer()
{
    if (m_countDurTimer)
        m_countDurTimer->invalidate();
    m_countDurTimer.reset();
}

void ImagePickerViewController::onTimer()
{
    // Counted in whole ticks so that 140 ticks are 7.0 s and 300 ticks 15.0 s exactly.
    long ticks = std::lround(m_currentRecordTime / kTick) + 1;
    m_currentRecordTime = ticks * kTick;
    char text[32];
    std::snprintf(text, sizeof text, "%.1fs/15.0s", m_currentRecordTime);
    timeLabel->setText(text);
    // 15.0 / 0.05 gives 300 ticks. Reaching them ends the clip as a second press would: timer and
    // capture stop, and the merge is scheduled.
    if (ticks >= std::lround(kMaxSeconds / kTick)) {
        stopCountDurTimer();
        if (m_picker)
            m_picker->stopVideoCapture();
        sendButton->setHidden(false);
        recordButton->setSelected(false);
        scheduleMerge();
    }
    // 7.0 / 0.05 gives 140 ticks. From there on the button stays disabled, so a clip is either
    // stopped before 7 s or runs to the full 15 s.
    if (ticks >= std::lround(kStopLockSeconds / kTick))
        recordButton->setEnabled(false);
    if (m_progress)
        m_progress->setProgress(m_currentRecordTime / kMaxSeconds);
}

// The state and its label change even without a picker; the camera is told only if there is one.
void ImagePickerViewController::flashButtonAction()
{
    m_flashLightOn = !m_flashLightOn;
    flashLabel->setText(m_flashLightOn ? "打开" : "关闭");
    if (m_picker)
        m_picker->cameraFlashMode = m_flashLightOn ? device::FlashMode::On : device::FlashMode::Off;
}

void ImagePickerViewController::switchCameraButtonAction()
{
    m_isCameraBack = !m_isCameraBack;
    if (m_picker)
        m_picker->cameraDevice = m_isCameraBack ? device::CameraPosition::Back : device::CameraPosition::Front;
}

// ---- merging

void ImagePickerViewController::sendButtonClicked()
{
    // The send button and the delayed call from scheduleMerge both lead here. While an export is
    // running, the second of them is dropped.
    if (m_merging)
        return;
    // Made once and used again for later merges; only its place in the preview and its visibility
    // are renewed.
    if (!m_processingHUD) {
        m_processingHUD = std::make_shared<ui::LoadingOverlay>(preview->bounds());
        m_processingHUD->labelText = kProcessingText;
    }
    preview->addSubview(m_processingHUD);
    m_processingHUD->show(true);
    mergeAndExportVideosAtFileURLs(m_videoURLArray);
}

void ImagePickerViewController::finishedButtonAction()
{
    sendButtonClicked();
}

// Turns the reported clips into one file. Entries without a text address and files that cannot be
// probed are skipped rather than failing the whole merge. The outcome always goes to
// mergeFinished, directly when no clip is left and otherwise after the export.
void ImagePickerViewController::mergeAndExportVideosAtFileURLs(const std::vector<core::Value>& infos)
{
    std::vector<media::CompositionClip> clips;
    int renderW = 0, renderH = 0;
    for (const auto& info : infos) {
        if (!info.is_object() || !info.contains(ui::kImagePickerMediaURL) || !info[ui::kImagePickerMediaURL].is_string())
            continue;
        std::string path = pathOfURL(info[ui::kImagePickerMediaURL].get<std::string>());
        auto facts = media::probe(path);
        if (!facts)
            continue;
        clips.push_back({ path, facts->rotation });
        // Overwritten by each usable clip, so the last one decides the size. A single 640 x 480
        // clip turned by 90 degrees then becomes 480 x 640 in the loop below; a turn of 180 keeps
        // the sides.
        renderW = facts->width;
        renderH = facts->height;
    }
    // Each quarter-turned clip exchanges the picture's sides once, as the composition turns it upright.
    for (const auto& clip : clips)
        if (clip.rotation % 180)
            std::swap(renderW, renderH);
    std::string output = getVideoMergeFilePathString();
    m_mergeFileStr = output;
    // Forgets the previous result, so that nothing can be sent until this merge has succeeded.
    m_mergeFileURL.reset();
    if (clips.empty()) {
        // Runs before this method returns and clears m_videoURLArray, which may be the very list
        // infos refers to; do not read infos after this call.
        mergeFinished(output, false, "no clip to merge");
        return;
    }
    m_merging = true;
    auto finished = ui::weakly(*this, &ImagePickerViewController::mergeFinished);
    // The job gets its own copies, since the local values are gone by the time it runs. It touches
    // no member of the screen: the result is handed to the main queue, where mergeFinished may
    // change the views.
    core::dispatch::global().async([finished, clips, renderW, renderH, output] {
        std::string error;
        bool ok = media::exportComposition(clips, renderW, renderH, output, 30, 640, 480, &error);
        core::dispatch::main([finished, output, ok, error] { finished("file://" + output, ok, error); });
    });
}

// Both outcomes end here, on the main queue. The export's own report is not enough for a success;
// the file must also exist.
void ImagePickerViewController::mergeFinished(const std::string& url, bool ok, const std::string& error)
{
    m_merging = false;
    if (m_processingHUD) {
        m_processingHUD->hide(true);
    }
    if (!ok || !core::files::exists(pathOfURL(url))) {
        core::log::error("recorder", "the video could not be merged: " + error);
        // Back to filming: nothing is left to send, and back still closes the recorder.
        m_videoURLArray.clear();
        m_mergeFileURL.reset();
        m_mergeFileStr.clear();
        m_currentRecordTime = 0;
        m_isRecording = false;
        if (m_progress)
            m_progress->setProgress(0);
        // Undoes the lock set by stopping or by the 7 s mark, without which no new attempt could
        // be made.
        recordButton->setEnabled(true);
        recordButton->setSelected(false);
        for (auto& shown : std::initializer_list<std::shared_ptr<ui::View>> { buttomBgView, cancelButton, flashButton, paiButton, flashLabel, switchButton, recordButton })
            shown->setHidden(false);
        for (auto& hidden : std::initializer_list<std::shared_ptr<ui::View>> { timeLabel, progressView, sendButton })
            hidden->setHidden(true);
        ui::Toast::show(view(), core::L("CP_VIDEOPROCESSFAIL"));
        return;
    }
    playButtomView->setHidden(false);
    recordButton->setSelected(true);
    timeLabel->setHidden(true);
    if (m_player)
        m_player->view()->removeFromSuperview();
    // Starts paused, matching the play button, whose selected state stands for playing. The clip
    // then repeats until it is paused.
    m_player = std::make_shared<ui::MoviePlayerViewController>(url);
    m_player->controlStyle = ui::MoviePlayerViewController::ControlStyle::None;
    m_player->shouldAutoplay = false;
    m_player->repeatMode = ui::MoviePlayerViewController::RepeatMode::One;
    m_player->setScalingMode(ui::MoviePlayerViewController::ScalingMode::AspectFill);
    auto playerView = m_player->view();
    playerView->setFrame(view()->bounds());
    playerView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    view()->addSubview(playerView);
    // The player's view fills the screen and was added on top, so without this the play, leave and
    // send controls would be covered.
    view()->bringSubviewToFront(playButtomView.get());
    // From here on the send prompt has something to deliver.
    m_mergeFileURL = url;
}

// Tries the bare time stamp first, then -1, -2 and so on. Two calls within one second give
// <stamp>.mp4 and <stamp>-1.mp4.
std::string ImagePickerViewController::getVideoMergeFilePathString()
{
    static std::mutex mutex;
    // A path is handed out before its file is written, so a look at the disk alone could give the
    // same name twice. The set is shared by all recorders and keeps its entries for the life of
    // the process; the lock covers both the check and the insertion.
    static std::set<std::string> handedOut;
    std::lock_guard lock(mutex);
    auto dir = core::AppHome::documents() / "videos";
    std::string stamp = core::DateFormatter::format(core::Date::now(), "yyyyMMddHHmmss");
    for (int n = 0;; ++n) {
        std::string name = stamp + (n ? "-" + std::to_string(n) : "") + ".mp4";
        std::string path = (dir / name).string();
        if (!handedOut.count(path) && !core::files::exists(path)) {
            handedOut.insert(path);
            return path;
        }
    }
}

bool ImagePickerViewController::createVideoFolderIfNotExist()
{
    auto dir = core::AppHome::documents() / "videos";
    // With an error code the file system calls report failures instead of throwing; an unreadable
    // path just counts as no directory.
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec))
        return true;
    if (!core::files::ensureDirectory(dir)) {
        core::log::error("recorder", "创建图片文件夹失败");
        return false;
    }
    return true;
}

// The division is done in floating point to keep the fraction: 1536 bytes give 1.5. An empty path,
// a directory or a failed query gives 0, so the prompt can still be shown.
double ImagePickerViewController::fileSizeAtPath(const std::string& path)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return 0;
    auto bytes = std::filesystem::file_size(path, ec);
    return ec ? 0 : double(bytes) / 1024.0;
}

// ---- playback and sending

void ImagePickerViewController::playButtonClicked(ui::Button& sender)
{
    bool wasSelected = sender.isSelected();
    sender.setSelected(!wasSelected);
    if (!m_player)
        return;
    if (wasSelected)
        m_player->pause();
    else
        m_player->play();
}

void ImagePickerViewController::appFore()
{
    if (m_player && playButton->isSelected())
        m_player->play();
}

// Leaves the button selected, which is how appFore knows to resume; a clip the user had paused
// stays paused on return.
void ImagePickerViewController::appBack()
{
    if (m_player && playButton->isSelected())
        m_player->pause();
}

// Only asks; the sending itself happens in alertViewClickedButtonAtIndex.
void ImagePickerViewController::sendVideoBtnClicked()
{
    char text[128];
    std::snprintf(text, sizeof text, "视频压缩后文件大小为%.1fK，确定要发送吗?", fileSizeAtPath(m_mergeFileStr));
    auto alert = std::make_shared<ui::AlertView>("提示", text, "取消", std::vector<std::string> { "发送" });
    alert->setDelegate(core::sharedFrom(*this));
    alert->show();
}

void ImagePickerViewController::alertViewClickedButtonAtIndex(ui::AlertView&, int index)
{
    // Index 1 is the send entry after the cancel button; any other answer leaves the player open.
    if (index != 1)
        return;
    if (urlBlock && m_mergeFileURL) {
        // The callback belongs to another screen and may replace urlBlock or change this one's
        // state, so it is called through copies. The recorder closes only after the address has
        // been passed on; with no callback or no merged file it stays open.
        auto block = urlBlock;
        std::string url = *m_mergeFileURL;
        block(url);
        dismissViewController(true);
    }
}

// Passes nothing to urlBlock; the clean-up is left to viewDidDisappear.
void ImagePickerViewController::backButtonAction()
{
    dismissViewController(true);
}

void ImagePickerViewController::resetBtnClicked()
{
    dismissViewController(true);
}

} // namespace kestro

namespace kestro {
KESTRO_REGISTER_SCREEN(ImagePickerViewController)
}
