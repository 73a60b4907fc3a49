#pragma once
// The about page: the app's icon and build version, five rows that reach the maker's support (mail,
// the support chat group, telephone, web site, service agreement) and a footer. Its right bar
// button opens the trial application form. It asks the server for nothing.

#include "Class/App/CPBaseViewController.h"

#include "Platform/UI/Label.h"
#include "Platform/UI/MailComposeViewController.h"

#include <memory>
#include <string>
#include <vector>

namespace kestro {

class AboutUsViewController : public CPBaseViewController, public ui::MailComposeViewControllerDelegate {
public:
    static constexpr int kJoinAlertTag = 3001;
    static constexpr int kCallAlertTag = 3002;

    // The support contacts the page shows (the group's join key comes from the configuration).
    static const char* supportMail();
    static const char* supportGroupNumber();
    static const char* servicePhone();
    // The maker's web site as display text: the configured site's host.
    static std::string webSiteName();
    // The link that opens the support group's card in the outside messaging app; "" when no join
    // key is configured.
    static std::string groupCardLink();

    AboutUsViewController() = default;

    void layoutNavigationBar() override;
    void clickRightBarButton() override;
    // Builds the screen's content (after the base screen's bar).
    void viewDidLoad() override;

    // A row tapped (0-4).
    void didSelectRow(int row);
    void displayComposerSheet();
    // The join (3001) and call (3002) alerts' answers; only index 1 acts.
    void alertClickedButtonAtIndex(int tag, int index);
    void mailComposeControllerDidFinish(ui::MailComposeViewController& composer, ui::MailComposeResult result) override;

    std::shared_ptr<ui::Label> versionLabel() const { return m_versionLabel; }
    std::shared_ptr<ui::View> setTable() const { return m_setTable; }

private:
    std::shared_ptr<ui::View> m_scrollView;
    std::shared_ptr<ui::Label> m_versionLabel;
    std::shared_ptr<ui::View> m_setTable;
};

} // namespace kestro
