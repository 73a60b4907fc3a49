#pragma once
// Alerts and action sheets: modal boxes above everything with buttons in index order. Pressing a
// button tells the delegate (clicked, will dismiss, did dismiss) and the onButton callback with the
// button's index, then the box goes. Tests and scripts read the visible alert and press its buttons.
//
// Indexes: an alert's cancel button is 0 when it has one, the other buttons follow in order.
// An action sheet's destructive button is 0 when it has one, then the others, the cancel button last.

#include "Platform/UI/Button.h"
#include "Platform/UI/TextField.h"
#include "Platform/UI/View.h"

#include <functional>
#include <optional>
#include <vector>

namespace ui {

class AlertBase : public View {
public:
    AlertBase();

    int numberOfButtons() const { return int(m_buttons.size()); }
    std::string buttonTitleAtIndex(int index) const;
    const std::vector<std::string>& buttonTitles() const { return m_buttons; }
    int addButtonWithTitle(std::string title);
    int cancelButtonIndex() const { return m_cancel; }
    bool isVisible() const { return m_visible; }

    // A person pressing the button: the delegate's clicked, then will/did dismiss.
    void pressButton(int index);
    // The button whose title is `title`; false when there is none.
    bool pressButton(const std::string& title);
    // Dismissal in code: will/did dismiss only.
    void dismissWithClickedButtonIndex(int index, bool animated);

    // After the delegate: the index of the pressed button.
    std::function<void(int)> onButton;
    std::function<void(int)> onDismiss;

    // Alerts and sheets on screen, oldest first; the last is the one in front.
    static std::vector<std::shared_ptr<AlertBase>> visible();
    static std::shared_ptr<AlertBase> front();
    static void dismissAll();

    virtual std::string titleText() const = 0;
    virtual std::string messageText() const { return {}; }

    void layoutSubviews() override;
    void draw(gfx::Painter& painter, const Rect& bounds) const override;
    bool isInteractive() const override { return false; }

protected:
    void present(const std::shared_ptr<View>& host);
    virtual void clicked(int index) = 0;
    virtual void willDismiss(int index) = 0;
    virtual void didDismiss(int index) = 0;
    virtual bool isSheet() const { return false; }
    void rebuildButtons();
    Rect boxFrame() const;
    double headerHeight() const;

    std::vector<std::string> m_buttons;
    int m_cancel = -1;
    int m_destructive = -1;
    std::vector<std::shared_ptr<Button>> m_buttonViews;

private:
    void finish(int index, bool pressed);
    bool m_visible = false;
};

class AlertView;

class AlertViewDelegate {
public:
    virtual ~AlertViewDelegate() = default;
    virtual void alertViewClickedButtonAtIndex(AlertView&, int) { }
    virtual void alertViewWillDismissWithButtonIndex(AlertView&, int) { }
    virtual void alertViewDidDismissWithButtonIndex(AlertView&, int) { }
};

enum class AlertViewStyle { Default, SecureTextInput, PlainTextInput, LoginAndPasswordInput };

class AlertView : public AlertBase {
public:
    AlertView(std::string title, std::string message, std::optional<std::string> cancelButtonTitle = std::nullopt,
              std::vector<std::string> otherButtonTitles = {});

    std::string title;
    std::string message;
    void setDelegate(std::weak_ptr<AlertViewDelegate> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<AlertViewDelegate> delegate() const { return m_delegate.lock(); }
    int firstOtherButtonIndex() const { return m_cancel == 0 ? (numberOfButtons() > 1 ? 1 : -1) : (numberOfButtons() > 0 ? 0 : -1); }

    AlertViewStyle alertViewStyle() const { return m_style; }
    void setAlertViewStyle(AlertViewStyle style);
    // The text fields of the input styles (0: text or login, 1: password).
    std::shared_ptr<TextField> textFieldAtIndex(size_t index) const;

    // Shows the alert over the key window.
    void show();

    std::string titleText() const override { return title; }
    std::string messageText() const override { return message; }
    std::string dumpKind() const override { return "alert"; }
    void layoutSubviews() override;

protected:
    void clicked(int index) override;
    void willDismiss(int index) override;
    void didDismiss(int index) override;

private:
    AlertViewStyle m_style = AlertViewStyle::Default;
    std::vector<std::shared_ptr<TextField>> m_fields;

private:
    std::weak_ptr<AlertViewDelegate> m_delegate;
};

class ActionSheet;

class ActionSheetDelegate {
public:
    virtual ~ActionSheetDelegate() = default;
    virtual void actionSheetClickedButtonAtIndex(ActionSheet&, int) { }
    virtual void actionSheetDidDismissWithButtonIndex(ActionSheet&, int) { }
};

class ActionSheet : public AlertBase {
public:
    ActionSheet(std::string title, std::optional<std::string> cancelButtonTitle,
                std::optional<std::string> destructiveButtonTitle, std::vector<std::string> otherButtonTitles = {});

    std::string title;
    void setDelegate(std::weak_ptr<ActionSheetDelegate> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<ActionSheetDelegate> delegate() const { return m_delegate.lock(); }
    int destructiveButtonIndex() const { return m_destructive; }

    // Shows the sheet at the bottom of the screen (the view only names where it came from).
    void showInView(const std::shared_ptr<View>& view);

    std::string titleText() const override { return title; }
    std::string dumpKind() const override { return "sheet"; }

protected:
    void clicked(int index) override;
    void willDismiss(int) override { }
    void didDismiss(int index) override;
    bool isSheet() const override { return true; }

private:
    std::weak_ptr<ActionSheetDelegate> m_delegate;
};

} // namespace ui
