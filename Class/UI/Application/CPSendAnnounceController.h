#pragma once
// Writing an announcement: a title of at most 20 characters (UTF-16 units) and a text; "next" leads
// to the choice of recipient classes, where it is sent.

#include "Class/App/CPBaseViewController.h"
#include "Class/Widget/EWTextView.h"

#include "Platform/UI/KeyboardAvoidingScrollView.h"
#include "Platform/UI/TextField.h"

namespace kestro {

class CPSendAnnounceController : public CPBaseViewController, public ui::TextFieldDelegate {
public:
    static constexpr size_t kTitleLimit = 20;

    void viewDidLoad() override;
    void layoutNavigationBar() override;
    // Next: checks title and text, then opens the recipient classes.
    void clickRightBarButton() override;
    void textFieldDidChange(ui::TextField& field);

    const std::shared_ptr<ui::KeyboardAvoidingScrollView>& listView();
    const std::shared_ptr<ui::TextField>& textField();
    const std::shared_ptr<EWTextView>& textView();

private:
    std::shared_ptr<ui::KeyboardAvoidingScrollView> m_listView;
    std::shared_ptr<ui::View> m_titleView;
    std::shared_ptr<ui::View> m_detailView;
    std::shared_ptr<ui::TextField> m_textField;
    std::shared_ptr<EWTextView> m_textView;
};

} // namespace kestro
