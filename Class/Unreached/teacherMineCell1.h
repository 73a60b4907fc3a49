#pragma once
// The head cell of a teacher's mine tab: a dark band with the round head picture, the name with a
// red marker to its left, the user number and a "上头条" button. Taps on the picture, the button and
// the points button go to the delegate.

#include "Platform/Core/Value.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/TableViewCell.h"

#include <memory>

namespace kestro {

class teacherMineCell1Delegate {
public:
    virtual ~teacherMineCell1Delegate() = default;
    virtual void goLine() { }
    virtual void imgClick() { }
    virtual void btnClick() { }
};

class teacherMineCell1 : public ui::TableViewCell {
public:
    static constexpr double kBandHeight = 233;
    explicit teacherMineCell1(std::string reuseIdentifier = "teacherMineCell1");

    // Fills the cell from a user dictionary ("user_pic", "user_name", "user_code"); anything else is
    // ignored.
    void configCell(const core::Value& user);
    void goHeadBtnClick();
    void photoPress();
    void pointBtnClick();

    std::weak_ptr<teacherMineCell1Delegate> delegate;

    const std::shared_ptr<ui::View>& headV();
    const std::shared_ptr<ui::Button>& goHeadBtn();
    const std::shared_ptr<ui::ImageView>& outerCircleV();
    const std::shared_ptr<ui::ImageView>& photo();
    const std::shared_ptr<ui::ImageView>& littleCircleV();
    const std::shared_ptr<ui::Label>& nameLabel();
    const std::shared_ptr<ui::View>& leftV();
    const std::shared_ptr<ui::Label>& numLabel();
    // Built when first asked for; the cell does not place them.
    const std::shared_ptr<ui::View>& pointV();
    const std::shared_ptr<ui::Button>& pointBtn();

private:
    double width() const;
    void placeName();
    std::shared_ptr<ui::View> m_headV;
    std::shared_ptr<ui::Button> m_goHeadBtn;
    std::shared_ptr<ui::ImageView> m_outerCircleV;
    std::shared_ptr<ui::ImageView> m_photo;
    std::shared_ptr<ui::ImageView> m_littleCircleV;
    std::shared_ptr<ui::Label> m_nameLabel;
    std::shared_ptr<ui::View> m_leftV;
    std::shared_ptr<ui::Label> m_numLabel;
    std::shared_ptr<ui::View> m_pointV;
    std::shared_ptr<ui::Button> m_pointBtn;
};

} // namespace kestro
