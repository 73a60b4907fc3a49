/*
 * Collects an announcement's title and text and hands both to a new range screen; nothing is sent
 * from here. The list view, the field and the text view are created on first access and kept, so
 * viewDidLoad and later callers get the same objects. Typing in the title runs through
 * textFieldDidChange, which holds the length limit, and the right bar button checks that both
 * parts are filled before it pushes.
 */
#include "Class/UI/Application/CPSendAnnounceController.h"

#include "Class/App/ScreenRegistry.h"

#include "Class/UI/Application/CPAnnounceRangeController.h"

#include "Platform/Core/Localization.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/Core/Utf16.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/NavigationController.h"

namespace kestro {

void CPSendAnnounceController::viewDidLoad()
{
    CPBaseViewController::viewDidLoad();
    double width = screenWidth();
    view()->addSubview(listView());
    m_titleView = std::make_shared<ui::View>(ui::Rect { 0, 0, width, 44 });
    m_titleView->setBackgroundColor(ui::Color::white());
    m_titleView->addSubview(textField());
    listView()->addSubview(m_titleView);
    m_detailView = std::make_shared<ui::View>(ui::Rect { 0, 54, width, 150 });
    m_detailView->setBackgroundColor(ui::Color::white());
    m_detailView->addSubview(textView());
    listView()->addSubview(m_detailView);
}

// The frame is worked out once, from the screen size at the first call: it starts under the bar
// and takes the remaining height.
const std::shared_ptr<ui::KeyboardAvoidingScrollView>& CPSendAnnounceController::listView()
{
    if (!m_listView) {
        m_listView = std::make_shared<ui::KeyboardAvoidingScrollView>(ui::Rect { 0, kBarHeight, screenWidth(), screenHeight() - kBarHeight });
        m_listView->setBackgroundColor(ui::Color::rgb(238, 238, 238));
    }
    return m_listView;
}

const std::shared_ptr<ui::TextField>& CPSendAnnounceController::textField()
{
    if (!m_textField) {
        m_textField = std::make_shared<ui::TextField>(ui::Rect { 15, 0, screenWidth() - 30, 44 });
        m_textField->placeholder = core::L("CP_INPUTTITLE_TWENTY");
        m_textField->font = ui::Font::system(14);
        m_textField->accessibilityIdentifier = "noticeTitle";
        // The delegate is a shared pointer to this screen, so the field must first be asked for
        // when the screen already has a shared owner, not from its constructor.
        m_textField->setDelegate(std::static_pointer_cast<ui::TextFieldDelegate>(
            core::sharedFrom(*this)));
        // The screen owns the field, so the callback holds the screen weakly; a strong hold would
        // be a cycle that keeps both alive.
        m_textField->onEditingChanged = ui::weakly(*this, [](CPSendAnnounceController& s) { s.textFieldDidChange(*s.m_textField); });
    }
    return m_textField;
}

const std::shared_ptr<EWTextView>& CPSendAnnounceController::textView()
{
    if (!m_textView) {
        m_textView = std::make_shared<EWTextView>(ui::Rect { 10, 0, screenWidth() - 30, 150 });
        m_textView->setFont(ui::Font::system(14));
        m_textView->setPlaceholder(core::L("CP_INPUTCONT"));
        m_textView->accessibilityIdentifier = "noticeText";
    }
    return m_textView;
}

void CPSendAnnounceController::layoutNavigationBar()
{
    titleLabel()->setText(core::L("CP_TITLE_RELEASEANNOUNT"));
    showBackButton();
    navBackgroundView()->setHidden(false);
    rightBarButton()->setTitle(core::L("CP_BTN_NEXT"));
    rightBarButton()->setHidden(false);
}

void CPSendAnnounceController::textFieldDidChange(ui::TextField& field)
{
    // The limit holds also while an input method composes: the text is cut at once.
    if (core::utf16Length(field.text()) > kTitleLimit) {
        showToast(core::L("CP_WORDNOALLOW_TWENTY"), kToastDuration);
        // The cut is made at the end: a pasted title of 25 units keeps at most its first 20, while
        // one of exactly 20 passes the check untouched.
        field.setText(core::utf16Prefix(field.text(), kTitleLimit));
    }
}

void CPSendAnnounceController::clickRightBarButton()
{
    const std::string& title = textField()->text();
    const std::string& content = textView()->text();
    // The title is checked first, so with both parts empty only the title's message is shown.
    if (title.empty()) {
        showToast(core::L("CP_INPUTTITLE"), kToastDuration);
        return;
    }
    if (content.empty()) {
        showToast(core::L("CP_INPUTCONTENT"), kToastDuration);
        return;
    }
    // Each tap makes a new range screen, so after going back and editing, the next one carries the
    // changed title and text.
    auto range = std::make_shared<CPAnnounceRangeController>();
    range->setType(CPAnnounceRangeController::kChoose);
    range->setTitleInfo(title);
    range->setContentInfo(content);
    if (auto* nav = navigationController())
        nav->pushViewController(range, true);
}

KESTRO_REGISTER_SCREEN(CPSendAnnounceController)

} // namespace kestro
