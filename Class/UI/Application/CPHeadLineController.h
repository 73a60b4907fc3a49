#pragma once
// The daily campus headline: the text with its author's round picture and name on a dark page with a
// close button. Opening it records today in the headline day stamp, so the messages tab shows a
// headline at most once a day on this phone.
//
// The messages tab runs the daily rule when its view loads:
//
//     if (CPHeadLineController::shouldAskToday())
//         CPHeadLineController::requestUserHeadMessageInfo(*this);

#include "Class/App/CPBaseViewController.h"

#include "Platform/UI/TextView.h"

namespace kestro {

class CPHeadLineController : public CPBaseViewController {
public:
    void setContent(std::string content) { m_content = std::move(content); }
    void setUser(std::string user) { m_user = std::move(user); }
    void setHeader(std::string header) { m_header = std::move(header); }
    const std::string& content() const { return m_content; }

    // Whether no headline screen was opened on this phone today.
    static bool shouldAskToday();
    // Asks for the headline and, when it has a text, pushes the headline screen on the tab's stack;
    // the server's info is toasted on the tab after every reply.
    static void requestUserHeadMessageInfo(CPBaseViewController& tab);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void layoutNavigationBar() override;
    void clickLeftBarButton() override;
    void closeBtnClick();
    // The like button does nothing yet.
    void upvokeBtnClick() { }

    const std::shared_ptr<ui::Label>& titleL() const { return m_titleL; }
    const std::shared_ptr<ui::ImageView>& headImageView() const { return m_headImageView; }
    const std::shared_ptr<ui::Label>& nameL() const { return m_nameL; }
    const std::shared_ptr<ui::TextView>& contentTextView() const { return m_contentTextView; }
    const std::shared_ptr<ui::Button>& closeBtn() const { return m_closeBtn; }
    const std::shared_ptr<ui::Button>& upvokeBtn() const { return m_upvokeBtn; }

private:
    std::string m_content;
    std::string m_user;
    std::string m_header;
    std::shared_ptr<ui::Label> m_titleL;
    std::shared_ptr<ui::ImageView> m_headImageView;
    std::shared_ptr<ui::Label> m_nameL;
    std::shared_ptr<ui::TextView> m_contentTextView;
    std::shared_ptr<ui::Button> m_closeBtn;
    std::shared_ptr<ui::Button> m_upvokeBtn;
};

} // namespace kestro
