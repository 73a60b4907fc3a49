#pragma once
// One announcement card: a white card with a grey border and round corners holding the publisher's
// round picture, name and time over the title, which wraps over as many lines as it needs. The
// card's height follows the title.

#include "Class/Service/CommunityModels.h"

#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/TableView.h"
#include "Platform/UI/TableViewCell.h"

namespace kestro {

class CPAnnouncementCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "CPAnnouncementCell";
    // The title label's top inside the card.
    static constexpr double kTitleTop = 50;

    explicit CPAnnouncementCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
        std::string reuseIdentifier = kReuseIdentifier);

    // Fills the card and sizes it (and the cell) to the title.
    void configCell(const NoticeInfo& info);

    // The title's height: the bounding box in the 14-point system font at W - 69.
    static double titleHeight(const std::string& title, double screenWidth);

    const std::shared_ptr<ui::View>& bgV() const { return m_bgV; }
    const std::shared_ptr<ui::Label>& titleL() const { return m_titleL; }
    const std::shared_ptr<ui::Label>& timeL() const { return m_timeL; }
    const std::shared_ptr<ui::Label>& nameL() const { return m_nameL; }
    const std::shared_ptr<ui::ImageView>& photoImg() const { return m_photoImg; }

private:
    std::shared_ptr<ui::View> m_bgV;
    std::shared_ptr<ui::Label> m_titleL;
    std::shared_ptr<ui::Label> m_timeL;
    std::shared_ptr<ui::Label> m_nameL;
    std::shared_ptr<ui::ImageView> m_photoImg;
};

} // namespace kestro
