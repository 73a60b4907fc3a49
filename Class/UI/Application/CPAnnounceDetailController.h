#pragma once
// One announcement in full: bold title, publisher (round picture, name) and time over the text, in a
// page that scrolls as far as the text reaches. Asked for once, when the view loads.

#include "Class/App/CPBaseViewController.h"
#include "Class/Service/CommunityModels.h"

#include "Platform/UI/ScrollView.h"

namespace kestro {

class CPAnnounceDetailController : public CPBaseViewController {
public:
    // The text label's top inside the page, under the title block.
    static constexpr double kDetailGap = 55;

    void setNoticeCode(std::string code) { m_noticeCode = std::move(code); }
    const std::string& noticeCode() const { return m_noticeCode; }

    void viewDidLoad() override;
    void layoutNavigationBar() override;

    void requestUserNoticesDetailInfoWithCode(const std::string& code);
    // Fills and sizes the page.
    void config(const NoticeDetailInfo& info);
    // The text's height as measured for the page: "\r\n" read as "\n", wrapped by character with a
    // first-line indent of 10 and a letter spacing of 1.5.
    static double getSpaceLabelHeight(const std::string& text, const ui::Font& font, double width);

    const NoticeDetailInfo& detailInfo() const { return m_detailInfo; }
    const std::shared_ptr<ui::ScrollView>& scrollV() const { return m_scrollV; }
    const std::shared_ptr<ui::Label>& titleL() const { return m_titleL; }
    const std::shared_ptr<ui::Label>& timeL() const { return m_timeL; }
    const std::shared_ptr<ui::Label>& nameL() const { return m_nameL; }
    const std::shared_ptr<ui::Label>& detailL() const { return m_detailL; }
    const std::shared_ptr<ui::ImageView>& photoImg() const { return m_photoImg; }
    const std::shared_ptr<ui::View>& rangeView() const { return m_rangeView; }
    // The heights the page was given: title, text and content.
    double titleHeight() const { return m_titleHeight; }
    double detailHeight() const { return m_detailHeight; }
    double scrollVHeight() const { return m_scrollVHeight; }

private:
    std::string m_noticeCode;
    NoticeDetailInfo m_detailInfo;
    double m_titleHeight = 0;
    double m_detailHeight = 0;
    double m_scrollVHeight = 0;
    std::shared_ptr<ui::ScrollView> m_scrollV;
    std::shared_ptr<ui::Label> m_titleL, m_timeL, m_nameL, m_detailL;
    std::shared_ptr<ui::ImageView> m_photoImg;
    std::shared_ptr<ui::View> m_rangeView;
};

} // namespace kestro
