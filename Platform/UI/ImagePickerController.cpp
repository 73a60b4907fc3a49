/*
 * Lays out the photo library as a four-column grid under a title bar and keeps the choice in
 * m_ticked, a list of photo indices in tick order. viewDidLoad fills m_photos, m_tiles and m_marks
 * together, so one index names the same photo in all three. A tapped tile calls toggle, which
 * changes m_ticked and has refresh rewrite the badges and the count; finish turns the indices back
 * into images.
 */
#include "Platform/UI/ImagePickerController.h"

#include "Platform/Core/SharedFrom.h"
#include "Platform/Device/PhotoLibrary.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/ScrollView.h"

#include <algorithm>

namespace ui {

void ImagePickerController::viewDidLoad()
{
    auto v = view();
    v->setBackgroundColor(Color::white());
    double w = v->width();
    // The controller keeps its buttons alive, so their handlers bind it weakly; a strong pointer
    // would close a cycle and keep it from being freed.
    auto self = core::sharedFrom(*this);
    auto bar = std::make_shared<View>(Rect { 0, 0, w, 64 });
    bar->setBackgroundColor(Color::rgb(46, 46, 46));
    auto title = std::make_shared<Label>(Rect { 80, 20, w - 160, 44 });
    title->setText("相册");
    title->font = Font::boldSystem(18);
    title->textColor = Color::white();
    title->textAlignment = TextAlignment::Center;
    auto cancelButton = std::make_shared<Button>(Rect { 0, 20, 80, 44 });
    cancelButton->setTitle("取消");
    cancelButton->setTitleColor(Color::white());
    cancelButton->accessibilityIdentifier = "pickerCancel";
    cancelButton->onTouchUpInside = weakly(self, [](ImagePickerController& s) { s.cancel(); });
    m_done = std::make_shared<Button>(Rect { w - 90, 20, 90, 44 });
    m_done->setTitleColor(Color::white());
    m_done->accessibilityIdentifier = "pickerDone";
    m_done->onTouchUpInside = weakly(self, [](ImagePickerController& s) { s.finish(); });
    bar->addSubview(title);
    bar->addSubview(cancelButton);
    bar->addSubview(m_done);

    m_photos = device::PhotoLibrary::current().photos();
    auto scroll = std::make_shared<ScrollView>(Rect { 0, 64, w, v->height() - 64 });
    // Four tiles and five gaps fill the width: at 320 points a side is (320 - 20) / 4 = 75, and
    // photo 5 sits in column 1 of row 1, at x = y = 4 + 79 = 83.
    double gap = 4, side = (w - gap * 5) / 4;
    for (size_t i = 0; i < m_photos.size(); ++i) {
        double x = gap + (side + gap) * static_cast<double>(i % 4);
        double y = gap + (side + gap) * static_cast<double>(i / 4);
        auto tile = std::make_shared<Button>(Rect { x, y, side, side });
        tile->setImage(m_photos[i]);
        tile->setContentMode(ContentMode::ScaleAspectFill);
        tile->setClipsToBounds(true);
        tile->accessibilityIdentifier = "photo" + std::to_string(i);
        int index = static_cast<int>(i);
        tile->onTouchUpInside = weakly(self, [index](ImagePickerController& s) { s.toggle(index); });
        auto mark = std::make_shared<Label>(Rect { side - 26, 4, 22, 22 });
        mark->setBackgroundColor(Color::rgb(0, 180, 80));
        mark->layer().cornerRadius = 11;
        mark->textColor = Color::white();
        mark->font = Font::boldSystem(12);
        mark->textAlignment = TextAlignment::Center;
        mark->setUserInteractionEnabled(false);
        tile->addSubview(mark);
        scroll->addSubview(tile);
        m_tiles.push_back(tile);
        m_marks.push_back(mark);
    }
    // Adding 3 rounds up to whole rows: 9 photos give 12 / 4 = 3 rows, and at 320 points a height
    // of 4 + 79 * 3 = 241.
    scroll->setContentSize({ w, gap + (side + gap) * static_cast<double>((m_photos.size() + 3) / 4) });
    v->addSubview(scroll);
    v->addSubview(bar);
    refresh();
}

void ImagePickerController::toggle(int index)
{
    if (index < 0 || index >= static_cast<int>(m_photos.size()))
        return;
    // Unticking works at the limit too and moves later picks up: with 4, 0, 7 ticked, tapping 0
    // leaves 4, 7, and photo 7's badge goes from 3 to 2. A new tick at the limit is ignored.
    if (auto it = std::find(m_ticked.begin(), m_ticked.end(), index); it != m_ticked.end())
        m_ticked.erase(it);
    else if (static_cast<int>(m_ticked.size()) < maximumCount)
        m_ticked.push_back(index);
    refresh();
}

std::shared_ptr<ImagePickerController> ImagePickerController::present(ViewController& presenter, int maximum,
    std::function<void(std::vector<ImagePtr>)> picked)
{
    auto picker = std::make_shared<ImagePickerController>();
    // Set before presenting, because loading the view writes the limit into the done button.
    picker->maximumCount = maximum;
    // The callback is stored in the picker itself, so a strong pointer here would be a cycle.
    std::weak_ptr<ImagePickerController> weak = picker;
    picker->didFinishPicking = [weak, picked = std::move(picked)](std::vector<ImagePtr> images) {
        if (auto self = weak.lock())
            self->dismissViewController(true);
        if (picked)
            picked(std::move(images));
    };
    presenter.presentViewController(picker, true);
    return picker;
}

void ImagePickerController::finish()
{
    std::vector<ImagePtr> picked;
    for (int i : m_ticked)
        picked.push_back(m_photos[static_cast<size_t>(i)]);
    // The callback may drop the last reference to the picker; this one keeps it alive until the
    // method returns.
    auto keep = shared_from_this();
    if (didFinishPicking)
        didFinishPicking(std::move(picked));
    else
        dismissViewController(true);
}

void ImagePickerController::cancel()
{
    auto keep = shared_from_this();
    if (didCancel)
        didCancel();
    else
        dismissViewController(true);
}

void ImagePickerController::refresh()
{
    for (size_t i = 0; i < m_marks.size(); ++i) {
        auto it = std::find(m_ticked.begin(), m_ticked.end(), static_cast<int>(i));
        bool on = it != m_ticked.end();
        m_marks[i]->setHidden(!on);
        m_marks[i]->setText(on ? std::to_string(it - m_ticked.begin() + 1) : "");
        m_tiles[i]->setSelected(on);
    }
    if (m_done)
        m_done->setTitle("完成(" + std::to_string(m_ticked.size()) + "/" + std::to_string(maximumCount) + ")");
}

} // namespace ui
