#pragma once
// Writing a campus headline of at most 100 characters (UTF-16 units) for the whole school. The space
// key inserts nothing; a pasted text keeps its blanks. Sent headlines close the screen 0.3 s later.

#include "Class/App/CPBaseViewController.h"

#include "Platform/UI/KeyboardAvoidingScrollView.h"
#include "Platform/UI/TextView.h"

namespace kestro {

class GoHeadLineViewController : public CPBaseViewController, public ui::TextViewDelegate {
public:
    static constexpr size_t kLimit = 100;

    // Given by the opener; the screen shows the signed-in user from the session record instead.
    void setName(std::string name) { m_name = std::move(name); }
    void setAccount(std::string account) { m_account = std::move(account); }

    void viewDidLoad() override;
    void layoutNavigationBar() override;
    void clickLeftBarButton() override;
    void closeBtnClick();
    void sendBtnClick();
    void endEdit();

    bool textViewShouldChangeText(ui::TextView& textView, ui::Range range, const std::string& replacement) override;
    void textViewDidBeginEditing(ui::TextView& textView) override;
    void textViewDidEndEditing(ui::TextView& textView) override;
    void textViewDidChange(ui::TextView& textView) override;

    const std::shared_ptr<ui::ScrollView>& scrollView() const { return m_scrollView; }
    const std::shared_ptr<ui::View>& headContentView() const { return m_headContentView; }
    const std::shared_ptr<ui::Button>& closeBtn() const { return m_closeBtn; }
    const std::shared_ptr<ui::ImageView>& headImageView() const { return m_headImageView; }
    const std::shared_ptr<ui::Label>& accountL() const { return m_accountL; }
    const std::shared_ptr<ui::Label>& titleL() const { return m_titleL; }
    const std::shared_ptr<ui::TextView>& contextTV() const { return m_contextTV; }
    const std::shared_ptr<ui::Label>& contextTVPlaceholderL() const { return m_contextTVPlaceholderL; }
    const std::shared_ptr<ui::Button>& sendBtn() const { return m_sendBtn; }

private:
    void relayoutSubViews();
    void requestUserSendHeadMsg(const std::string& text);

    std::string m_name;
    std::string m_account;
    // A headline is out, or was accepted: send does nothing more.
    bool m_requesting = false;
    bool m_sent = false;
    std::shared_ptr<ui::ScrollView> m_scrollView;
    std::shared_ptr<ui::View> m_headContentView;
    std::shared_ptr<ui::View> m_headMaskView;
    std::shared_ptr<ui::ImageView> m_iconView;
    std::shared_ptr<ui::Label> m_titleL;
    std::shared_ptr<ui::Button> m_closeBtn;
    std::shared_ptr<ui::View> m_lineV;
    std::shared_ptr<ui::KeyboardAvoidingScrollView> m_footContentView;
    std::shared_ptr<ui::ImageView> m_headImageView;
    std::shared_ptr<ui::Label> m_nameL;
    std::shared_ptr<ui::Label> m_accountL;
    std::shared_ptr<ui::TextView> m_contextTV;
    std::shared_ptr<ui::Label> m_contextTVPlaceholderL;
    std::shared_ptr<ui::Button> m_sendBtn;
};

} // namespace kestro
