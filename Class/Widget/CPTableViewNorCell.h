#pragma once
// The name-and-picture row of the contact lists (friends, the student picker): a round 30-point
// picture and the name beside it.

#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/TableViewCell.h"

namespace kestro {

class CPTableViewNorCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "CPTableViewNorCell";
    static constexpr double kRowHeight = 50;

    explicit CPTableViewNorCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
        std::string reuseIdentifier = kReuseIdentifier);

    const std::shared_ptr<ui::Label>& nameLabel() const { return m_nameLabel; }
    const std::shared_ptr<ui::ImageView>& iconImageView() const { return m_iconImageView; }

    // Shows a person: the name, and the picture at `pictureUrl` with `placeholder` until it loads
    // (and when it fails).
    void showPerson(const std::string& name, const std::string& pictureUrl, ui::ImagePtr placeholder);

private:
    std::shared_ptr<ui::Label> m_nameLabel;
    std::shared_ptr<ui::ImageView> m_iconImageView;
};

} // namespace kestro
