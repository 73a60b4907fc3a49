#pragma once
// The trial application form: a school or organisation asks to try the service with a contact
// name, a phone number or e-mail address and the organisation's name ("Organization_Trial_App").
// It works before sign-in, so the request carries no session token. The screen has no bar: its
// close button pops it.

#include "Class/App/CPBaseViewController.h"

#include "Platform/UI/Button.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/TextField.h"

#include <memory>
#include <string>

namespace kestro {

class TryoutViewController : public CPBaseViewController {
public:
    TryoutViewController() = default;

    void layoutNavigationBar() override;
    // Builds the screen's content (after the base screen's bar).
    void viewDidLoad() override;

    void leftTopXBtnClick();
    void tryoutBtnClick();
    void requestUserTrialAppInfo(const std::string& name, const std::string& cont, const std::string& group);

    std::shared_ptr<ui::ImageView> welcomeView() const { return m_welcomeView; }
    std::shared_ptr<ui::TextField> nameTextF() const { return m_nameTextF; }
    std::shared_ptr<ui::TextField> phoneTextF() const { return m_phoneTextF; }
    std::shared_ptr<ui::TextField> schoolTextF() const { return m_schoolTextF; }
    std::shared_ptr<ui::Button> tryoutBtn() const { return m_tryoutBtn; }

private:
    // One white rounded row holding a text field, `top` points down in the welcome view.
    std::shared_ptr<ui::TextField> addFieldRow(const char* id, const std::string& placeholder, double top,
                                               std::shared_ptr<ui::View>& row);

    std::shared_ptr<ui::ImageView> m_backgroundView;
    std::shared_ptr<ui::View> m_scrollView;
    std::shared_ptr<ui::ImageView> m_welcomeView;
    std::shared_ptr<ui::Button> m_leftTopXBtn;
    std::shared_ptr<ui::Label> m_welcomeL, m_tipL;
    std::shared_ptr<ui::View> m_nameV, m_phoneV, m_schoolV;
    std::shared_ptr<ui::TextField> m_nameTextF, m_phoneTextF, m_schoolTextF;
    std::shared_ptr<ui::Button> m_tryoutBtn;
};

} // namespace kestro
