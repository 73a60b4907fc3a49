/*
 * Pulls decoded frames from a video reader and puts them one at a time into an image view, driven
 * by a repeating run-loop timer. The constructor opens the file, and from then on an empty m_error
 * means it is readable; play(), showNext() and the size getters check that first. A tick leads to
 * showNext(), which also handles the end of the movie by looping or stopping. A timer is held only
 * while the state is Playing, so pause() drops it and stop() goes through pause().
 */
#include "Platform/UI/MoviePlayer.h"

#include "Platform/Core/SharedFrom.h"
#include "Platform/Gfx/Image.h"
#include "Platform/Media/Video.h"
#include "Platform/UI/ImageView.h"

namespace ui {

MoviePlayerViewController::MoviePlayerViewController(std::string url)
    : m_path(url.rfind("file://", 0) == 0 ? url.substr(7) : std::move(url))
    , m_reader(std::make_unique<media::VideoReader>())
{
    openReader();
}

MoviePlayerViewController::~MoviePlayerViewController()
{
    if (m_timer)
        m_timer->invalidate();
}

bool MoviePlayerViewController::openReader()
{
    m_error.clear();
    if (!m_reader->open(m_path, &m_error)) {
        // A failed open must leave some text here, because an empty m_error is what marks the
        // movie as playable.
        if (m_error.empty())
            m_error = "the movie cannot be read";
        return false;
    }
    return true;
}

int MoviePlayerViewController::movieWidth() const { return m_error.empty() ? m_reader->info().displayWidth() : 0; }
int MoviePlayerViewController::movieHeight() const { return m_error.empty() ? m_reader->info().displayHeight() : 0; }

void MoviePlayerViewController::setScalingMode(ScalingMode mode)
{
    m_scaling = mode;
    // Before the view loads there is no picture to adjust; the stored mode is applied when
    // viewDidLoad() calls this again.
    if (!m_picture)
        return;
    switch (mode) {
    case ScalingMode::AspectFill:
        m_picture->setContentMode(ContentMode::ScaleAspectFill);
        break;
    case ScalingMode::Fill:
        m_picture->setContentMode(ContentMode::ScaleToFill);
        break;
    case ScalingMode::None:
        m_picture->setContentMode(ContentMode::Center);
        break;
    default:
        m_picture->setContentMode(ContentMode::ScaleAspectFit);
        break;
    }
}

void MoviePlayerViewController::viewDidLoad()
{
    view()->setBackgroundColor(Color::black());
    view()->setClipsToBounds(true);
    m_picture = std::make_shared<ImageView>(view()->bounds());
    m_picture->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    m_picture->accessibilityIdentifier = "moviePicture";
    view()->addSubview(m_picture);
    setScalingMode(m_scaling);
    // The first picture stands still until the movie plays.
    showNext();
    if (shouldAutoplay)
        play();
}

void MoviePlayerViewController::viewDidDisappear(bool animated)
{
    ViewController::viewDidDisappear(animated);
    pause();
}

void MoviePlayerViewController::play()
{
    if (!m_error.empty() || m_state == PlaybackState::Playing)
        return;
    m_state = PlaybackState::Playing;
    double rate = m_reader->info().frameRate > 0 ? m_reader->info().frameRate : 30;
    // A weak reference keeps the timer, which this object owns, from keeping the player alive in
    // turn.
    std::weak_ptr<MoviePlayerViewController> weak = core::sharedFrom(*this);
    m_timer = core::RunLoop::main().scheduleTimer(1.0 / rate, true, [weak](core::Timer&) {
        if (auto s = weak.lock())
            s->tick();
    });
}

void MoviePlayerViewController::pause()
{
    if (m_state != PlaybackState::Playing)
        return;
    m_state = PlaybackState::Paused;
    if (m_timer)
        m_timer->invalidate();
    m_timer.reset();
}

void MoviePlayerViewController::stop()
{
    pause();
    m_state = PlaybackState::Stopped;
    m_reader->rewind();
}

void MoviePlayerViewController::tick()
{
    if (m_state == PlaybackState::Playing)
        showNext();
}

void MoviePlayerViewController::showNext()
{
    if (!m_error.empty())
        return;
    auto frame = m_reader->next();
    if (!frame) {
        // At the end, a playing movie without repeat stops. The m_frames test also ends here when
        // no picture was ever read, so an empty movie does not try to loop.
        if (repeatMode != RepeatMode::One || m_frames == 0) {
            if (m_state == PlaybackState::Playing)
                stop();
            return;
        }
        if (!m_reader->rewind() || !(frame = m_reader->next())) {
            stop();
            return;
        }
        ++m_loops;
    }
    media::Frame upright = media::rotated(std::move(*frame), m_reader->info().rotation);
    ++m_frames;
    if (m_picture)
        m_picture->setImage(gfx::Image::fromPixels(upright.width, upright.height, upright.rgba));
}

} // namespace ui
