/*
 * Builds the page with provisional frames when the view loads, then asks for one announcement by
 * its code. The reply is read into m_detailInfo, and config writes it into the labels and replaces
 * the provisional frames with measured ones. The code has to be set before the view loads, because
 * viewDidLoad sends the request. Title, publisher row and text are stacked by measured heights, so
 * config places them from top to bottom.
 */
#include "Class/UI/Application/CPAnnounceDetailController.h"

#include "Class/App/ScreenRegistry.h"

#include "Class/Service/CPHttpManager.h"
#include "Class/UI/Application/AppResourceName.h"
#include "Class/Widget/LetterAvatarHelper.h"

#include "Platform/Core/Localization.h"
#include "Platform/Gfx/Text.h"
#include "Platform/UI/NavigationController.h"

namespace kestro {

void CPAnnounceDetailController::viewDidLoad()
{
    CPBaseViewController::viewDidLoad();
    double width = screenWidth();
    view()->setBackgroundColor(ui::Color::rgb(245, 245, 245));

    // The page starts under the navigation bar and takes the rest of the screen, so everything
    // added to it is placed relative to the bar's lower edge.
    m_scrollV = std::make_shared<ui::ScrollView>(ui::Rect { 0, kBarHeight, width, screenHeight() - kBarHeight });
    m_scrollV->setBackgroundColor(ui::Color::white());
    view()->addSubview(m_scrollV);

    m_titleL = std::make_shared<ui::Label>(ui::Rect { 15, 15, width - 30, 17 });
    m_titleL->font = ui::Font::system(14);
    m_titleL->textColor = ui::Color::rgb(51, 51, 51);
    m_scrollV->addSubview(m_titleL);

    m_photoImg = std::make_shared<ui::ImageView>(ui::Rect { 15, 42, 30, 30 });
    // Half of the 30-point side turns the square into a circle; the clipping below is what cuts
    // the picture to it.
    m_photoImg->layer().cornerRadius = 15;
    m_photoImg->setClipsToBounds(true);
    m_scrollV->addSubview(m_photoImg);

    m_nameL = std::make_shared<ui::Label>(ui::Rect { 53, 42, width - 68, 15 });
    m_nameL->font = ui::Font::system(13);
    m_nameL->textColor = ui::Color::rgb(85, 85, 85);
    m_scrollV->addSubview(m_nameL);

    m_timeL = std::make_shared<ui::Label>(ui::Rect { 53, 58, width - 68, 14 });
    m_timeL->font = ui::Font::system(11);
    m_timeL->textColor = ui::Color::rgb(153, 153, 153);
    m_scrollV->addSubview(m_timeL);

    // The top of 15 + 17 + 55 = 87 fits a one-line title 17 points high. The height stays 0 until
    // config has measured the text.
    m_detailL = std::make_shared<ui::Label>(ui::Rect { 15, 15 + 17 + kDetailGap, width - 45, 0 });
    m_detailL->font = ui::Font::system(14);
    m_detailL->textColor = ui::Color::rgb(85, 85, 85);
    m_detailL->numberOfLines = 0;
    m_scrollV->addSubview(m_detailL);

    // The release range: the announcement carries no recipients, so the row stays hidden.
    m_rangeView = std::make_shared<ui::View>(ui::Rect { 0, screenHeight() - 44, width, 44 });
    m_rangeView->setHidden(true);
    auto rangeL = std::make_shared<ui::Label>(ui::Rect { 15, 0, width - 30, 44 });
    rangeL->setText(core::L("CP_RELEASERANGE"));
    m_rangeView->addSubview(rangeL);
    view()->addSubview(m_rangeView);

    requestUserNoticesDetailInfoWithCode(m_noticeCode);
}

void CPAnnounceDetailController::layoutNavigationBar()
{
    titleLabel()->setText(core::L("CP_TITLE_ANNOUNDETAIL"));
    showBackButton();
    navBackgroundView()->setHidden(false);
}

void CPAnnounceDetailController::requestUserNoticesDetailInfoWithCode(const std::string& code)
{
    // The code is captured by value, so the request does not depend on the caller's string staying
    // alive.
    request<CPAnnounceDetailController>([code](auto done) { CPHttpManager::getUserNoticesDetailInfo(code, done); },
        { .ok = [](CPAnnounceDetailController& s, const Reply& reply) {
            // A reply without "notice" is read as an empty object, so config still runs.
            s.m_detailInfo = ModelMapper::fill<NoticeDetailInfo>(reply.json().value("notice", core::Value::object()));
            s.config(s.m_detailInfo);
        } },
        { .otherState = OtherState::Ignored });
}

double CPAnnounceDetailController::getSpaceLabelHeight(const std::string& text, const ui::Font& font, double width)
{
    std::string plain = text;
    // Each pair is replaced where it was found and the search goes on from there: "a\r\nb" becomes
    // "a\nb". Without this the carriage returns would be part of the measured text.
    for (size_t at = 0; (at = plain.find("\r\n", at)) != std::string::npos;)
        plain.replace(at, 2, "\n");
    gfx::ParagraphStyle paragraph;
    paragraph.alignment = gfx::TextAlignment::Left;
    paragraph.lineBreakMode = gfx::LineBreakMode::CharWrap;
    paragraph.lineSpacing = 0;
    paragraph.firstLineHeadIndent = 10;
    paragraph.headIndent = 0;
    paragraph.paragraphSpacing = 0;
    return gfx::boundingSize(plain, font, width, paragraph, 1.5).height;
}

void CPAnnounceDetailController::config(const NoticeDetailInfo& info)
{
    double width = screenWidth();
    m_titleL->setText(info.notice_title);
    m_timeL->setText(info.notice_time);
    m_nameL->setText(info.notice_user_name);
    // Anything that is not a web address is passed on as an empty picture address, together with
    // the publisher's name.
    setHeadImage(*m_photoImg, isWebAddress(info.notice_pic) ? info.notice_pic : std::string(), info.notice_user_name, "mrtx_s");

    // The title is measured in the regular face and drawn in bold.
    m_titleHeight = gfx::boundingSize(info.notice_title, ui::Font::system(14), width - 30).height;
    m_titleL->font = ui::Font::boldSystem(14);
    m_titleL->numberOfLines = 0;
    m_titleL->setFrame({ 15, 15, width - 30, m_titleHeight });
    // The publisher row moves with the title. A title 34 points high ends at 49, which puts the
    // picture and the name at 59, the time at 75 and the text at 49 + 55 = 104, 15 points below
    // the picture.
    double headTop = m_titleL->maxY() + 10;
    m_photoImg->setFrame({ 15, headTop, 30, 30 });
    m_nameL->setFrame({ 53, headTop, width - 68, 15 });
    m_timeL->setFrame({ 53, headTop + 16, width - 68, 14 });

    // The width given here has to stay equal to the label's width in the frame set below, or the
    // height would belong to other line breaks.
    m_detailHeight = getSpaceLabelHeight(info.notice_cont, ui::Font::system(14), width - 45);
    m_detailL->font = ui::Font::system(14);
    m_detailL->numberOfLines = 0;
    m_detailL->setText(info.notice_cont);
    double detailTop = m_titleL->maxY() + kDetailGap;
    m_detailL->setFrame({ 15, detailTop, width - 45, m_detailHeight });

    // Two margins of 10 end up below the text: with a text 200 points high starting at 104,
    // m_scrollVHeight is 314 and the content is 324 high. The content width of 0 leaves nothing to
    // scroll sideways.
    m_scrollVHeight = m_detailHeight + detailTop + 10;
    m_scrollV->setContentSize({ 0, m_scrollVHeight + 10 });
    m_scrollV->showsVerticalScrollIndicator = false;
    m_scrollV->showsHorizontalScrollIndicator = false;
}

KESTRO_REGISTER_SCREEN(CPAnnounceDetailController)

} // namespace kestro
