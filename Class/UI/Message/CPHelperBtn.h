#pragma once
// The floating assistant button: 55 x 30 points whatever frame it is given, the image "bsmq" at
// rest, and a small round red label for an unread count (hidden while there is none).

#include "Platform/UI/Button.h"
#include "Platform/UI/Label.h"

namespace kestro {

class CPHelperBtn : public ui::Button {
public:
    static constexpr double kWidth = 55;
    static constexpr double kHeight = 30;

    explicit CPHelperBtn(ui::Rect frame = {});

    // Shows the normal and highlighted image of that name ("bsm" or "bsmq").
    void setImages(const std::string& name);
    // The unread count shown on the button; 0 hides the label.
    void setUnreadCount(int count);
    const std::shared_ptr<ui::Label>& unreadLabel() const { return m_unreadLabel; }

private:
    std::shared_ptr<ui::Label> m_unreadLabel;
};

} // namespace kestro
