/*
 * Lays the page out once, from top to bottom: the blocks below the icon take their position from
 * the bottom edge of the one above, and the scroll area gets its content height last. The rows are
 * controls that report their index to didSelectRow, which opens the mail composer, a web page or
 * an alert. An alert's answer comes back later with the tag it was shown under, and that tag
 * decides between joining the group and dialling. Rows and alerts reach the screen through weak
 * callbacks, so they do not keep it alive.
 */
#include "Class/UI/Mine/ViewControllers/AboutUsViewController.h"
#include "Class/App/ScreenRegistry.h"

#include "Class/Service/AppConfig.h"
#include "Class/UI/Login/LoginRoutes.h"

#include "Platform/Core/Bundle.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/Device/Environment.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Image.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/ScrollView.h"

namespace kestro {

using ui::Color;
using ui::Rect;

namespace {

constexpr double kRowHeight = 44;
// Sizes the row array, the block's height (5 x 44 = 220) and the loop that fills it; a further row
// also needs its own case in didSelectRow, where an unknown index does nothing.
constexpr int kRowCount = 5;

// One row: the grey title on the left, the content right-aligned, and the arrow.
class AboutRow : public ui::Control {
public:
    AboutRow(Rect frame, const std::string& title, const std::string& content)
        : Control(frame)
        , m_text(content.empty() ? title : title + " " + content)
    {
        double w = frame.width();
        setBackgroundColor(Color::white());
        auto titleL = ui::make<ui::Label>(Rect { 15, 0, 80, kRowHeight });
        titleL->font = ui::Font::system(14);
        titleL->textColor = Color::rgb(85, 85, 85);
        titleL->setText(title);
        addSubview(titleL);
        // The title column ends at 95, so the content starts at 105 and stops 40 short of the
        // right edge: on a 320 wide row it ends at 280 and the arrow starts at 289.
        double contentX = titleL->maxX() + 10;
        auto contentL = ui::make<ui::Label>(Rect { contentX, 0, w - contentX - 40, kRowHeight });
        contentL->font = ui::Font::system(14);
        contentL->textColor = Color::rgb(102, 102, 102);
        contentL->textAlignment = ui::TextAlignment::Right;
        contentL->setText(content);
        addSubview(contentL);
        auto arrow = ui::Button::create();
        arrow->setBackgroundImage(ui::Image::named("yjt"));
        auto size = arrow->backgroundImage()->size();
        arrow->setFrame({ contentL->maxX() + 9, (kRowHeight - size.height) / 2, size.width, size.height });
        // The arrow is only a picture here: with its interaction off, the button does not take a
        // touch meant for the whole row.
        arrow->setUserInteractionEnabled(false);
        addSubview(arrow);
        auto line = ui::make<ui::View>(Rect { 0, kRowHeight - 0.5, w, 0.5 });
        line->setBackgroundColor(Color::rgb(210, 210, 210));
        addSubview(line);
    }
    std::string dumpKind() const override { return "row"; }
    // What the row shows, so the screen's text lists it as read, not by its number.
    std::string textContent() const override { return m_text; }

private:
    std::string m_text;
};

} // namespace

const char* AboutUsViewController::supportMail() { return "support@kestro.example"; }
const char* AboutUsViewController::supportGroupNumber() { return "300012345"; }
const char* AboutUsViewController::servicePhone() { return "010-62345678"; }

// The scheme has to go first: cutting at the first slash straight away would stop inside "://" and
// leave only "https:". Text without a scheme or path passes through unchanged, and a port stays in
// it.
std::string AboutUsViewController::webSiteName()
{
    std::string site = AppConfig::current()->webSiteURL;
    if (auto p = site.find("://"); p != std::string::npos)
        site = site.substr(p + 3);
    if (auto p = site.find('/'); p != std::string::npos)
        site = site.substr(0, p);
    return site;
}

// An empty result is the signal alertClickedButtonAtIndex tests before it opens anything, so a
// configuration without a key ends in a toast and not in a half-filled link.
std::string AboutUsViewController::groupCardLink()
{
    std::string key = AppConfig::current()->supportGroupKey;
    if (key.empty())
        return {};
    std::string link = "mqqapi://card/show_pslcard?src_type=internal&version=1&uin=";
    link.append(supportGroupNumber()).append("&key=").append(key).append("&card_type=group&source=external");
    return link;
}

void AboutUsViewController::layoutNavigationBar()
{
    titleLabel()->setText(core::L("CP_TITLE_ABOUTUS"));
    leftBarButton()->setImage(ui::Image::named("left"));
    leftBarButton()->setHidden(false);
    auto right = rightBarButton();
    right->setTitle(core::L("CP_GIVETRIAL"));
    // The title is measured with a throwaway label so the button can be as wide as its text and
    // still end 15 from the right edge: a 60 wide title on a 320 wide screen starts at 245.
    ui::Label probe;
    probe.font = ui::Font::system(15);
    probe.setText(core::L("CP_GIVETRIAL"));
    double width = probe.sizeThatFits({ 0, 0 }).width;
    double screenWidth = device::Environment::current().screenSize().width;
    right->setFrame({ screenWidth - 15 - width, right->y(), width, 44 });
    right->setHidden(false);
}

void AboutUsViewController::clickRightBarButton()
{
    if (auto nav = navigationController())
        nav->pushViewController(login_routes::tryout(), true);
}

void AboutUsViewController::viewDidLoad()
{
    CPBaseViewController::viewDidLoad();
    auto size = device::Environment::current().screenSize();
    double w = size.width, h = size.height;

    auto scroll = ui::make<ui::ScrollView>(Rect { 0, 64, w, h - 64 });
    scroll->showsVerticalScrollIndicator = false;
    m_scrollView = scroll;
    m_scrollView->accessibilityIdentifier = "scrollView";
    view()->addSubview(m_scrollView);

    auto icon = ui::make<ui::ImageView>(ui::Image::named("aboutIcon"));
    auto iconSize = icon->image()->size();
    icon->setFrame({ (w - iconSize.width) / 2, h / 12, iconSize.width, iconSize.height });
    m_scrollView->addSubview(icon);

    m_versionLabel = ui::make<ui::Label>();
    m_versionLabel->accessibilityIdentifier = "versionLabel";
    m_versionLabel->font = ui::Font::system(14);
    m_versionLabel->textColor = Color::rgb(51, 51, 51);
    m_versionLabel->textAlignment = ui::TextAlignment::Center;
    m_versionLabel->setText(core::LF("CP_V", { core::Bundle::buildVersion() }));
    double versionHeight = m_versionLabel->sizeThatFits({ w, 0 }).height;
    m_versionLabel->setFrame({ 0, icon->maxY() + 22, w, versionHeight });
    m_scrollView->addSubview(m_versionLabel);

    m_setTable = ui::make<ui::View>(Rect { 0, m_versionLabel->maxY() + h / 12, w, kRowHeight * kRowCount });
    m_setTable->accessibilityIdentifier = "setTable";
    m_scrollView->addSubview(m_setTable);
    // The order is a contract with didSelectRow, which knows a row only by its index here: moving
    // an entry without moving its case would make a row open another row's target.
    const std::pair<const char*, std::string> rows[kRowCount] = {
        { "CP_EMIL", supportMail() },
        { "CP_QUESTION_QUN", supportGroupNumber() },
        { "CP_SERVICE_PHONE", servicePhone() },
        { "CP_WEBSITE", webSiteName() },
        { "CP_SERVICE", "" },
    };
    for (int i = 0; i < kRowCount; ++i) {
        auto row = std::make_shared<AboutRow>(Rect { 0, i * kRowHeight, w, kRowHeight }, core::L(rows[i].first), rows[i].second);
        row->accessibilityIdentifier = "row" + std::to_string(i);
        // The index is copied into the callback, since the loop variable is gone by the time of a
        // tap. A strong reference to the screen would form a cycle, because the screen holds the
        // row through its table view.
        row->onTouchUpInside = ui::weakly(*this, [i](AboutUsViewController& s) { s.didSelectRow(i); });
        m_setTable->addSubview(row);
    }

    auto footer1 = ui::make<ui::Label>();
    auto footer2 = ui::make<ui::Label>();
    double top = m_setTable->maxY() + 88;
    // Both footers share one pass, with top carrying the running position: each label is measured
    // at full width and placed, and the next begins 5 below it. The content size set afterwards
    // relies on footer2 being the last.
    for (auto& [label, key, lines] : { std::tuple { footer1, "CP_ABOUT_FOOTER", 2 }, std::tuple { footer2, "CP_ABOUT_COPYRIGHT", 0 } }) {
        label->font = ui::Font::system(14);
        label->textColor = Color::rgb(85, 85, 85);
        label->textAlignment = ui::TextAlignment::Center;
        label->numberOfLines = lines;
        label->setText(core::L(key));
        double height = label->sizeThatFits({ w, 0 }).height;
        label->setFrame({ 0, top, w, height });
        m_scrollView->addSubview(label);
        top = label->maxY() + 5;
    }
    scroll->setContentSize({ w, footer2->maxY() + 40 });
}

void AboutUsViewController::didSelectRow(int row)
{
    switch (row) {
    case 0:
        displayComposerSheet();
        break;
    case 1:
    // Both rows ask before leaving the app and differ just in texts and tag. The tag is captured
    // by value so that the answer, which comes after this method has returned, still tells which
    // question was asked.
    case 2: {
        bool join = row == 1;
        int tag = join ? kJoinAlertTag : kCallAlertTag;
        auto alert = std::make_shared<ui::AlertView>(core::L(join ? "CP_JOINQQ" : "CP_CALL"),
            join ? supportGroupNumber() : servicePhone(), core::L("CP_CANCLE"),
            std::vector<std::string> { core::L(join ? "CP_CONFIRM" : "CP_CALL") });
        alert->setTag(tag);
        alert->onButton = ui::weakly(*this, [tag](AboutUsViewController& s, int index) { s.alertClickedButtonAtIndex(tag, index); });
        alert->show();
        break;
    }
    case 3:
    case 4: {
        presentViewController(login_routes::webPage(row == 3 ? 2 : 1), true);
        break;
    }
    default:
        break;
    }
}

void AboutUsViewController::displayComposerSheet()
{
    // A phone without a mail account cannot compose: say so instead of showing an empty composer.
    if (!ui::MailComposeViewController::canSendMail()) {
        showToast(core::L("CP_NOMAILACCOUNT"));
        return;
    }
    auto composer = std::make_shared<ui::MailComposeViewController>();
    // The screen is the delegate so that mailComposeControllerDidFinish can close the composer,
    // whatever the result was.
    composer->setMailComposeDelegate(core::sharedFrom(*this));
    composer->setSubject(core::L("CP_IFEEDBACK"));
    composer->setToRecipients({ supportMail() });
    presentViewController(composer, true);
}

void AboutUsViewController::alertClickedButtonAtIndex(int tag, int index)
{
    if (index != 1)
        return;
    auto& app = ui::Application::shared();
    if (tag == kJoinAlertTag) {
        std::string link = groupCardLink();
        // One toast covers both reasons for not opening the card: no key configured, or no app on
        // the device that accepts the link.
        if (!link.empty() && app.canOpenURL(link))
            app.openURL(link);
        else
            showToast(core::L("CP_NOEXIT_QQQUN"));
    } else if (tag == kCallAlertTag) {
        std::string dial = "tel://";
        dial.append(servicePhone());
        app.openURL(dial);
    }
}

void AboutUsViewController::mailComposeControllerDidFinish(ui::MailComposeViewController& composer, ui::MailComposeResult)
{
    composer.dismissViewController(true);
}

KESTRO_REGISTER_SCREEN(AboutUsViewController)

} // namespace kestro
