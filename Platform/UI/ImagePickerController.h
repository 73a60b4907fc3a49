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
