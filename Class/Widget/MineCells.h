#pragma once
// The cells of a user's card, laid out in code from the screen's width:
//   MineCell1  the profile head: photo, name, user number, sex icon, arrow;
//   MineCell2  the strip of four medals with the personal signature;
//   MineCell3  the education rows: school, department, class;
//   PointCell  a one-line row: icon, caption, value at the right, arrow.
// A cell fills itself from a user dictionary (the profile record's keys: "user_name", "user_code",
// "user_pic", "signature", "group_name", "org_name", "team_name"); everything else (the sex icon, the
// medal images, a signature placeholder, hidden parts) the screen sets through the public subviews.
// No cell highlights when selected. Each subview is built once, when the cell is made.

#include "Platform/Core/Value.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/TableView.h"
#include "Platform/UI/TableViewCell.h"

#include <array>
#include <memory>
#include <string>

namespace kestro {

// The medal slots of the strip: the code that lights slot n (counted from 0) is n + 1 written "%02d",
// its lit image the slot's name, its unlit image that name followed by "h".
struct MedalSlots {
    static constexpr int kCount = 4;
    static const std::array<const char*, kCount>& imageNames(); // "qd", "yq", "bw", "tt"
    static std::string codeOfSlot(int slot);                      // "01" .. "04"
    static std::string imageOfSlot(int slot, bool lit);           // "qd" or "qdh" ...
    // Whether the list of medals (objects with "medal_code") holds the slot's code, compared as
    // exact text; a medal without a code counts for nothing.
    static bool isLit(int slot, const core::Value& medals);
};

class MineCell1 : public ui::TableViewCell {
public:
    explicit MineCell1(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default, std::string reuseIdentifier = "MineCell1");

    // Fills name, number and photo from a dictionary; anything else changes nothing.
    void configCell(const core::Value& info);

    std::shared_ptr<ui::View> headV;
    std::shared_ptr<ui::ImageView> photo;
    std::shared_ptr<ui::ImageView> littleCircleV;
    std::shared_ptr<ui::Label> nameLabel;
    std::shared_ptr<ui::Label> numLabel;
    std::shared_ptr<ui::Button> rightArrowBtn;

    // The number the label shows (and is sized to) until the cell is filled.
    static constexpr const char* kSampleNumber = "2015000000001";
};

class MineCell2Delegate {
public:
    virtual ~MineCell2Delegate() = default;
    virtual void mineCell2DidClickBtn() = 0;
};

class MineCell2 : public ui::TableViewCell {
public:
    explicit MineCell2(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default, std::string reuseIdentifier = "MineCell2");

    // Shows the dictionary's "signature", measured to its lines below the signature title; anything
    // but a dictionary changes nothing.
    void configCell(const core::Value& info);
    // Shows `text` in the signature label, laid out as a signature is (for a placeholder).
    void layoutSignature(const std::string& text);
    // Sets each medal slot's image, lit or unlit by the medal list.
    void showMedals(const core::Value& medals);

    // The four medal buttons in slot order (attendBtn, Btn2, Btn3, Btn4).
    std::array<std::shared_ptr<ui::Button>, MedalSlots::kCount> medalButtons() const { return { attendBtn, Btn2, Btn3, Btn4 }; }
    // The gap between medal buttons (worked out once, when the first slot is built).
    double w = 32;

    std::weak_ptr<MineCell2Delegate> delegate;

    std::shared_ptr<ui::Button> badgeBtn;
    std::shared_ptr<ui::Label> badgeLabel;
    std::shared_ptr<ui::Button> attendBtn;
    std::shared_ptr<ui::Button> Btn2;
    std::shared_ptr<ui::Button> Btn3;
    std::shared_ptr<ui::Button> Btn4;
    std::shared_ptr<ui::View> lineV;
    std::shared_ptr<ui::Button> signatureBtn;
    std::shared_ptr<ui::Label> signatureTitle;
    std::shared_ptr<ui::Label> signatureContent;

private:
    void btnClick();
};

class MineCell3 : public ui::TableViewCell {
public:
    explicit MineCell3(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default, std::string reuseIdentifier = "MineCell3");

    // School "group_name", department "org_name", class "team_name"; anything but a dictionary
    // changes nothing.
    void configCell(const core::Value& info);
    void layoutSubviews() override;

    std::shared_ptr<ui::Label> titleLabel;
    std::shared_ptr<ui::Label> schoolLabel;
    std::shared_ptr<ui::View> firstLineV;
    std::shared_ptr<ui::Label> sdeptLabel;
    std::shared_ptr<ui::View> secondLineV;
    std::shared_ptr<ui::Label> classLabel;

    // How far the content reaches from the top.
    static constexpr double kContentHeight = 97;
};

class PointCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "PointCell";

    explicit PointCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default, std::string reuseIdentifier = kReuseIdentifier);

    // A PointCell from the table's pool, or a new one.
    static std::shared_ptr<PointCell> cellWithTableView(ui::TableView& tableView);
    // The icon (its frame stays the size it was built with) and the caption.
    void configPointCellWithstr(const std::string& imageName, const std::string& text);

    std::shared_ptr<ui::Button> pointBtn;
    std::shared_ptr<ui::Label> pointLabel;
    std::shared_ptr<ui::Button> rightArrowBtn;
    std::shared_ptr<ui::Label> pointCountLabel;
    std::shared_ptr<ui::View> lineV;
};

} // namespace kestro
