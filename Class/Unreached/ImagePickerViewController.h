#pragma once
// The short-video recorder: films with the front camera (simulated frames) for at most 15 s, merges
// the clips into one 640 x 480 MPEG-4 file in Documents/videos (turning portrait clips upright),
// shows it in a looping player and, after a prompt with the file's size, hands the file's address to
// the screen that opened it and closes. No control of the app opens it; chat screens can.
//
// Stages: preview (camera-stage controls), filming (time label and progress bar; the record button
// stops filming until 7 s, afterwards the clip runs to 15 s), processing (overlay), playback (player
// under the play/leave/send bar), closed. A merge that fails goes back to the preview stage with an
// error and leaves nothing to send.

#include "Platform/Core/RunLoop.h"
#include "Platform/Core/Value.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/ViewController.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {
class CameraPickerController;
class LoadingOverlay;
class MoviePlayerViewController;
}

namespace kestro {

// A horizontal progress bar filled with one gradient colour from the left.
class GradientProgressView : public ui::View {
public:
    explicit GradientProgressView(ui::Rect frame, ui::Color colour);
    double progress() const { return m_progress; }
    void setProgress(double progress);

private:
    std::shared_ptr<ui::View> m_fill;
    double m_progress = 0;
};

class ImagePickerViewController : public ui::ViewController,
                                  public ui::AlertViewDelegate {
public:
    static constexpr double kMaxSeconds = 15.0;
    static constexpr double kTick = 0.05;
    static constexpr double kStopLockSeconds = 7.0;

    ImagePickerViewController();
    ~ImagePickerViewController() override;

    // Receives the merged file's "file://" address when the user confirms sending.
    std::function<void(const std::string& url)> urlBlock;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    // Actions.
    void recordButtonAction(ui::Button& sender);
    void flashButtonAction();
    void switchCameraButtonAction();
    void sendButtonClicked();
    void finishedButtonAction();
    void playButtonClicked(ui::Button& sender);
    void sendVideoBtnClicked();
    void backButtonAction();
    void resetBtnClicked();
    void localVideoButtonAction() { }
    void alertViewClickedButtonAtIndex(ui::AlertView& alert, int index) override;

    // The camera picker's report of a finished clip.
    void didFinishPickingMediaWithInfo(const core::Value& info);

    // Internal steps, open to tests.
    void startCountDurTimer();
    void stopCountDurTimer();
    void onTimer();
    void mergeAndExportVideosAtFileURLs(const std::vector<core::Value>& infos);
    // A new path Documents/videos/<yyyyMMddHHmmss>.mp4 (a suffix when that name is taken or handed
    // out already).
    static std::string getVideoMergeFilePathString();
    static bool createVideoFolderIfNotExist();
    // Kilobytes (bytes / 1024); 0 without a file.
    static double fileSizeAtPath(const std::string& path);

    // State.
    bool flashLightOn() const { return m_flashLightOn; }
    bool isCameraBack() const { return m_isCameraBack; }
    bool isRecording() const { return m_isRecording; }
    double currentRecordTime() const { return m_currentRecordTime; }
    const std::vector<core::Value>& videoURLArray() const { return m_videoURLArray; }
    const std::optional<std::string>& mergeFileURL() const { return m_mergeFileURL; }
    const std::string& mergeFileStr() const { return m_mergeFileStr; }
    bool isMerging() const { return m_merging; }
    const std::shared_ptr<ui::CameraPickerController>& pickerController() const { return m_picker; }
    const std::shared_ptr<ui::MoviePlayerViewController>& playerViewController() const { return m_player; }
    const std::shared_ptr<GradientProgressView>& gradientProgressView() const { return m_progress; }

    // Outlets.
    std::shared_ptr<ui::View> preview, progressView, buttomBgView, playButtomView;
    std::shared_ptr<ui::Label> timeLabel, flashLabel;
    std::shared_ptr<ui::Button> flashButton, switchButton, recordButton, sendButton, finishedButton, cancelButton, paiButton;
    std::shared_ptr<ui::Button> playButton, resetPaiVideo, sendVideo;

private:
    void buildViews();
    void mergeFinished(const std::string& url, bool ok, const std::string& error);
    void scheduleMerge();
    void appFore();
    void appBack();

    bool m_flashLightOn = false;
    bool m_isCameraBack = false;
    bool m_isRecording = false;
    bool m_merging = false;
    double m_currentRecordTime = 0;
    std::vector<core::Value> m_videoURLArray;
    std::optional<std::string> m_mergeFileURL;
    std::string m_mergeFileStr;
    core::TimerRef m_countDurTimer;
    std::shared_ptr<ui::CameraPickerController> m_picker;
    std::shared_ptr<ui::MoviePlayerViewController> m_player;
    std::shared_ptr<GradientProgressView> m_progress;
    std::shared_ptr<ui::LoadingOverlay> m_processingHUD;
};

} // namespace kestro
