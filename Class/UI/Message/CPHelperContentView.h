#pragma once
// The column of assistant bubbles above the assistant button: half the screen wide, 200 points high,
// clear and not touchable (touches reach the screen beneath). Each new message enters at the bottom
// and pushes the older bubbles upwards; what rises above the top is cut off. The list keeps at most
// 201 messages: the next one starts it afresh.

#include "UI/Message/MessageInfo.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/View.h"

#include <memory>
#include <vector>

namespace kestro {

// One bubble: a dark translucent background with the message's text.
class CPHelperCell : public ui::View {
public:
    explicit CPHelperCell(double cellWidth);

    // Shows the info's text contentH high; the background ends 2 points below the text.
    void configCourseCellWithInfo(const MessageInfo& info);

    const std::shared_ptr<ui::View>& lineView() const { return m_lineView; }
    const std::shared_ptr<ui::Label>& commLabel() const { return m_commLabel; }
    double cellWidth() const { return m_cellWidth; }

private:
    double m_cellWidth;
    std::shared_ptr<ui::View> m_lineView;
    std::shared_ptr<ui::Label> m_commLabel;
};

class CPHelperContentView : public ui::View {
public:
    static constexpr double kHeight = 200;
    static constexpr size_t kMaxMessages = 200;

    explicit CPHelperContentView(ui::Rect frame = {});

    // Appends one bubble (emptying the list first when it holds more than 200); nothing for none.
    void refreshTableViewWithMsg(const std::shared_ptr<MessageInfo>& info);
    const std::vector<std::shared_ptr<MessageInfo>>& listArray() const { return m_listArray; }

    // The height of a row for the info's text, setting its contentH: the text measured in the
    // 13-point system font within (screen width / 2 - 10) points, at least 20, at most 200; the
    // row is 8 points higher.
    static double heightForRow(MessageInfo& info);
    // The bubbles shown now, top to bottom.
    std::vector<std::shared_ptr<CPHelperCell>> visibleCells() const;

    void layoutSubviews() override;

private:
    std::vector<std::shared_ptr<MessageInfo>> m_listArray;
    std::vector<double> m_rowHeights;
    std::shared_ptr<ui::View> m_column;
};

} // namespace kestro
