#pragma once
// The new-phone row of the freshman forms: a short text, a "details" link that the cell reports to
// its delegate, and the switch that says whether a new phone number is wanted.

#include "Platform/UI/Button.h"
#include "Platform/UI/Switch.h"
#include "Platform/UI/TableView.h"
#include "Platform/UI/TableViewCell.h"

namespace kestro {

class BookPhoneCellDelegate {
public:
    virtual ~BookPhoneCellDelegate() = default;
    virtual void lookClick() = 0;
};

class BookPhoneCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "BookPhoneCell";
    static constexpr double kRowHeight = 75;

    explicit BookPhoneCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                           std::string reuseIdentifier = kReuseIdentifier);

    std::weak_ptr<BookPhoneCellDelegate> delegate;

    const std::shared_ptr<ui::Switch>& witch() const { return m_witch; }
    const std::shared_ptr<ui::Button>& lookDetail() const { return m_lookDetail; }

    void lookBtnClick();

private:
    std::shared_ptr<ui::Label> m_titleL;
    std::shared_ptr<ui::Label> m_noteL;
    std::shared_ptr<ui::Button> m_lookDetail;
    std::shared_ptr<ui::Button> m_lookArea;
    std::shared_ptr<ui::Switch> m_witch;
};

} // namespace kestro
