#pragma once
// The movie player: a screen whose view shows a movie file's pictures, upright, at the file's frame
// rate on the clock. play() and pause() start and stop it; with RepeatMode::One it starts again from
// the first picture at the end. A file that cannot be read shows nothing and reports its error.

#include "Platform/Core/RunLoop.h"
#include "Platform/UI/ViewController.h"

#include <memory>
#include <string>

namespace media {
class VideoReader;
}

namespace ui {

class ImageView;

class MoviePlayerViewController : public ViewController {
public:
    enum class ControlStyle { None, Embedded, Fullscreen, Default };
    enum class RepeatMode { None, One };
    enum class ScalingMode { None, AspectFit, AspectFill, Fill };
    enum class PlaybackState { Stopped, Playing, Paused };

    // A file path or a "file://" address.
    explicit MoviePlayerViewController(std::string url);
    ~MoviePlayerViewController() override;

    ControlStyle controlStyle = ControlStyle::Default;
    bool shouldAutoplay = true;
    RepeatMode repeatMode = RepeatMode::None;
    void setScalingMode(ScalingMode mode);
    ScalingMode scalingMode() const { return m_scaling; }

    void viewDidLoad() override;
    void viewDidDisappear(bool animated) override;

    void play();
    void pause();
    void stop();
    PlaybackState playbackState() const { return m_state; }

    const std::string& path() const { return m_path; }
    // The reason the file cannot be played ("" when it can).
    const std::string& error() const { return m_error; }
    // Pictures shown since the player was made, and how often it started again from the start.
    int framesShown() const { return m_frames; }
    int loopsCompleted() const { return m_loops; }
    // The movie's size as shown, in pixels (0 x 0 when unreadable).
    int movieWidth() const;
    int movieHeight() const;
    const std::shared_ptr<ImageView>& pictureView() const { return m_picture; }

private:
    bool openReader();
    void tick();
    void showNext();
    std::string m_path;
    std::string m_error;
    std::unique_ptr<media::VideoReader> m_reader;
    PlaybackState m_state = PlaybackState::Stopped;
    ScalingMode m_scaling = ScalingMode::AspectFit;
    core::TimerRef m_timer;
    int m_frames = 0;
    int m_loops = 0;
    std::shared_ptr<ImageView> m_picture;
};

} // namespace ui
