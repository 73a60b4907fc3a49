#pragma once
// A button with two centred lines of small text (the day headers of the week grid: a weekday over
// a date).

#include "Platform/UI/Button.h"
#include "Platform/UI/Label.h"

#include <optional>

namespace kestro {

class TwoTitleButton : public ui::Button {
public:
    explicit TwoTitleButton(ui::Rect frame = {});

    std::string title;
    std::string subtitle;
    // Both lines; unset: the label's default colour.
    std::optional<ui::Color> textColor;

    const std::shared_ptr<ui::Label>& titleLabelView() const { return m_rectTitleLabel; }
    const std::shared_ptr<ui::Label>& subtitleLabelView() const { return m_subTitileLabel; }

    void layoutSubviews() override;
    std::string textContent() const override { return title + "\n" + subtitle; }

private:
    std::shared_ptr<ui::Label> m_rectTitleLabel;
    std::shared_ptr<ui::Label> m_subTitileLabel;
};

} // namespace kestro
