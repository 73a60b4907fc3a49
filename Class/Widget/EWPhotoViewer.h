#pragma once
// One picture full screen over the key window on black: pinch or double tap to zoom, one tap to
// close. Optionally a check button in the top right corner whose state is handed to a block on
// closing. One shared viewer serves the whole app; its views are found by their tags in the key
// window, so only one picture is on show at a time (opening another closes the previous one first).

#include "Platform/UI/Image.h"
#include "Platform/UI/ScrollView.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui {
class Button;
class GestureRecognizer;
}

namespace kestro {

class EWPhotoViewer : public ui::ScrollViewDelegate, public std::enable_shared_from_this<EWPhotoViewer> {
public:
    static constexpr int kBackgroundTag = 1001001;
    static constexpr int kScrollViewTag = 1001002;
    static constexpr int kImageViewTag = 1001003;
    static constexpr int kCheckButtonTag = 1001004;
    // Seconds between a single tap and the close it asks for (a double tap in between keeps it open).
    static constexpr double kCloseDelay = 0.2;

    static std::shared_ptr<EWPhotoViewer> instance();

    // Receives the check button's selected state when the viewer closes (only with the button shown).
    std::function<void(bool)> blk;
    bool isShow = false;

    // Opens the viewer on `image`; `imageURL` (may be empty) is a larger version loaded over it.
    // A picture without a positive width and height is not shown.
    void showImage(const ui::ImagePtr& image, const std::string& imageURL, bool isShow,
                   std::function<void(bool)> block);
    // Several pictures are not supported: changes nothing.
    void showImages(const std::vector<ui::ImagePtr>& images, int index, std::function<void(bool)> block);
    void hide();
    void adjustImageFrame(const ui::ImagePtr& image);

    void handleSingleTapgesture(ui::GestureRecognizer& tap);
    void handleDobleTapguesture(ui::GestureRecognizer& tap);
    void selectButtonClick(ui::Button& sender);

    std::shared_ptr<ui::View> viewForZoomingInScrollView(ui::ScrollView& scrollView) override;
    void scrollViewDidZoom(ui::ScrollView& scrollView) override;

private:
    // Takes the open viewer's views off the window at once (reporting the check state as a close does).
    void closeOpenViewer();
    bool m_doubleTap = false;
};

} // namespace kestro
