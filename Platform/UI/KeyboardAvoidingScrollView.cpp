#include "Platform/UI/KeyboardAvoidingScrollView.h"

#include "Platform/Core/NotificationCenter.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/UI/Keyboard.h"
#include "Platform/UI/Refresh.h"
#include "Platform/UI/TextInput.h"

namespace ui {

namespace {

Rect rectFrom(const core::Value& v)
{
    if (!v.is_array() || v.size() != 4)
        return {};
    return { core::doubleOf(v[0]), core::doubleOf(v[1]), core::doubleOf(v[2]), core::doubleOf(v[3]) };
}

void collectInputs(View& v, std::vector<TextInput*>& out)
{
    for (auto& c : v.subviews()) {
        if (c->isHidden())
            continue;
        if (auto* t = dynamic_cast<TextInput*>(c.get()); t && t->isEnabled())
            out.push_back(t);
        collectInputs(*c, out);
    }
}

} // namespace

KeyboardAvoidingScrollView::KeyboardAvoidingScrollView(Rect frame)
    : ScrollView(frame)
{
    alwaysBounceVertical = true;
}

KeyboardAvoidingScrollView::~KeyboardAvoidingScrollView()
{
    core::NotificationCenter::defaultCenter().removeObserver(this);
}

void KeyboardAvoidingScrollView::didMoveToWindow()
{
    ScrollView::didMoveToWindow();
    if (m_observing || !window())
        return;
    m_observing = true;
    auto self = core::sharedFrom(*this);
    auto& center = core::NotificationCenter::defaultCenter();
    center.observe<KeyboardAvoidingScrollView>(self, kKeyboardWillShowNotification,
        [](KeyboardAvoidingScrollView& s, const core::Notification& n) { s.keyboardWillShow(rectFrom(n.userInfo.is_object() && n.userInfo.contains("frameEnd") ? n.userInfo["frameEnd"] : core::Value())); });
    center.observe<KeyboardAvoidingScrollView>(self, kKeyboardDidShowNotification,
        [](KeyboardAvoidingScrollView& s, const core::Notification&) { s.scrollToActiveTextField(); });
    center.observe<KeyboardAvoidingScrollView>(self, kKeyboardWillHideNotification,
        [](KeyboardAvoidingScrollView& s, const core::Notification&) { s.keyboardWillHide(); });
}

void KeyboardAvoidingScrollView::keyboardWillShow(const Rect& keyboardFrame)
{
    if (!window())
        return;
    if (!m_keyboardShown) {
        m_baseBottomInset = contentInset().bottom;
        m_keyboardShown = true;
    }
    Rect mine = frameInWindow();
    m_overlap = std::max(0.0, mine.maxY() - keyboardFrame.y());
    EdgeInsets in = contentInset();
    in.bottom = m_baseBottomInset + m_overlap;
    setContentInset(in);
    scrollToActiveTextField();
}

void KeyboardAvoidingScrollView::keyboardWillHide()
{
    if (!m_keyboardShown)
        return;
    m_keyboardShown = false;
    m_overlap = 0;
    EdgeInsets in = contentInset();
    in.bottom = m_baseBottomInset;
    setContentInset(in);
    Point clamped = clampedOffset(contentOffset());
    if (!(clamped == contentOffset()))
        setContentOffset(clamped, true);
}

void KeyboardAvoidingScrollView::scrollToActiveTextField()
{
    auto field = findFirstResponder();
    if (!field || field.get() == this || m_overlap <= 0)
        return;
    Rect r = field->convertRectTo(field->bounds(), this);
    double visibleTop = contentOffset().y + contentInset().top;
    double visibleBottom = contentOffset().y + height() - m_overlap;
    Point o = contentOffset();
    if (r.maxY() + keyboardSpacing > visibleBottom)
        o.y += r.maxY() + keyboardSpacing - visibleBottom;
    else if (r.minY() < visibleTop)
        o.y -= visibleTop - r.minY();
    o = clampedOffset(o);
    if (!(o == contentOffset()))
        setContentOffset(o, true);
}

void KeyboardAvoidingScrollView::contentSizeToFit()
{
    double maxX = 0, maxY = 0;
    for (auto& c : subviews()) {
        if (c->isHidden() || dynamic_cast<RefreshControl*>(c.get()))
            continue;
        maxX = std::max(maxX, c->frame().maxX());
        maxY = std::max(maxY, c->frame().maxY());
    }
    setContentSize({ std::max(maxX, width()), maxY + keyboardSpacing });
}

bool KeyboardAvoidingScrollView::focusNextTextField()
{
    std::vector<TextInput*> inputs;
    collectInputs(*this, inputs);
    // Reading order: top to bottom, then left to right.
    std::stable_sort(inputs.begin(), inputs.end(), [this](TextInput* a, TextInput* b) {
        Rect ra = a->convertRectTo(a->bounds(), this), rb = b->convertRectTo(b->bounds(), this);
        if (ra.minY() != rb.minY())
            return ra.minY() < rb.minY();
        return ra.minX() < rb.minX();
    });
    auto current = findFirstResponder();
    auto it = std::find(inputs.begin(), inputs.end(), dynamic_cast<TextInput*>(current.get()));
    if (it == inputs.end() || ++it == inputs.end())
        return false;
    return (*it)->becomeFirstResponder();
}

void KeyboardAvoidingScrollView::touchesEnded(const Touch& touch)
{
    endEditing(true);
    ScrollView::touchesEnded(touch);
}

} // namespace ui
