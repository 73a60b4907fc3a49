#pragma once
// Shared table rows built in code, sized from the screen width W:
//   XLTableViewCell: three layouts filled from a dictionary (1: text, value and a right image;
//     2: a 50-point picture and a text on an 80-point row; 3: a text with a tick image on the right).
//   EditCell: a title, a right-aligned value and a small arrow ("cell").
//   SchoolSurveyCell: an icon, a title and an arrow on a 72-point menu row ("cell").

#include "Platform/Core/Value.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/TableView.h"
#include "Platform/UI/TableViewCell.h"

namespace kestro {

class XLTableViewCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "XLTableViewCell";
    // A dequeued cell of the table, or a new one of `cellStyle`. All styles share one identifier, so
    // a dequeued cell keeps the style it was built with.
    static std::shared_ptr<XLTableViewCell> cellWithTableView(ui::TableView& table, int cellStyle);
    XLTableViewCell(ui::TableViewCellStyle style, int cellStyle, std::string reuseIdentifier);

    int myStyle() const { return m_myStyle; }
    // Style 1: "leftLabel", "rightLabel", "rightImage"; 2: "leftImage", "leftLabel"; 3: "rightImage"
    // shown only when "rightImageShow" is "yes", "leftLabel". Anything but a dictionary is ignored.
    void configCell(const core::Value& dict);

    std::shared_ptr<ui::View> bgView();
    std::shared_ptr<ui::Label> leftLabel();
    std::shared_ptr<ui::Label> rightLabel();
    std::shared_ptr<ui::ImageView> leftImage();
    std::shared_ptr<ui::ImageView> rightImage();

    void layoutSubviews() override;

private:
    int m_myStyle;
    std::shared_ptr<ui::View> m_bgView;
    std::shared_ptr<ui::Label> m_leftLabel;
    std::shared_ptr<ui::Label> m_rightLabel;
    std::shared_ptr<ui::ImageView> m_leftImage;
    std::shared_ptr<ui::ImageView> m_rightImage;
};

class EditCell : public ui::TableViewCell {
public:
    static std::shared_ptr<EditCell> cellWithTableView(ui::TableView& table);
    EditCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default, std::string reuseIdentifier = "cell");

    void configCellWithTitleStr(const std::string& title, const std::string& content);
    std::shared_ptr<ui::Label> titleLabel();
    std::shared_ptr<ui::Label> contentLabel();
    std::shared_ptr<ui::Button> btn();

private:
    std::shared_ptr<ui::Label> m_titleLabel;
    std::shared_ptr<ui::Label> m_contentLabel;
    std::shared_ptr<ui::Button> m_btn;
};

class SchoolSurveyCell : public ui::TableViewCell {
public:
    static std::shared_ptr<SchoolSurveyCell> cellWithTableView(ui::TableView& table);
    SchoolSurveyCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default, std::string reuseIdentifier = "cell");

    std::shared_ptr<ui::ImageView> imgV();
    std::shared_ptr<ui::Label> titleL();
    std::shared_ptr<ui::ImageView> rowV();

    std::string textContent() const override { return m_titleL ? m_titleL->text() : std::string {}; }

private:
    std::shared_ptr<ui::ImageView> m_imgV;
    std::shared_ptr<ui::Label> m_titleL;
    std::shared_ptr<ui::ImageView> m_rowV;
};

} // namespace kestro
