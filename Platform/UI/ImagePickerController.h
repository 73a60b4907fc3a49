#pragma once
// The image picker: a modal screen showing the phone's photo library (device::PhotoLibrary) as a
// grid; the person ticks up to `maximumCount` pictures and confirms with "完成", or cancels. The
// owner dismisses the picker in its callbacks. Tiles carry the identifiers "photo0", "photo1"...;
// the confirm button "pickerDone" and the cancel button "pickerCancel".

#include "Platform/UI/Image.h"
#include "Platform/UI/ViewController.h"

#include <functional>
#include <memory>
#include <vector>

namespace ui {

class Button;
class Label;

class ImagePickerController : public ViewController {
public:
    // How many pictures one pick may take.
    int maximumCount = 9;
    // The ticked pictures, in the order they were ticked.
    std::function<void(std::vector<ImagePtr>)> didFinishPicking;
    std::function<void()> didCancel;

    // Presents a picker over `presenter` for up to `maximum` pictures. It closes itself on either
    // answer and then hands what was ticked to `picked` (not called on cancel); wrap `picked` with
    // ui::weakly when it refers to the presenter.
    static std::shared_ptr<ImagePickerController> present(ViewController& presenter, int maximum,
        std::function<void(std::vector<ImagePtr>)> picked);

    void viewDidLoad() override;

    // The person's answers (also what the buttons do).
    void toggle(int index);
    void finish();
    void cancel();
    const std::vector<int>& ticked() const { return m_ticked; }

private:
    void refresh();
    std::vector<ImagePtr> m_photos;
    std::vector<int> m_ticked;
    std::vector<std::shared_ptr<Button>> m_tiles;
    std::vector<std::shared_ptr<Label>> m_marks;
    std::shared_ptr<Button> m_done;
};

} // namespace ui
