#include "Platform/UI/TextDump.h"

#include "Platform/Core/SharedFrom.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/LoadingOverlay.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/TabBarController.h"
#include "Platform/UI/TextInput.h"
#include "Platform/UI/Toast.h"
#include "Platform/UI/Window.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace ui {

namespace {

void collect(const std::shared_ptr<View>& v, const Rect& clip, std::vector<std::pair<Rect, std::shared_ptr<View>>>& out)
{
    if (v->isHidden() || v->alpha() < 0.01)
        return;
    Rect f = v->frameInWindow();
    Rect visible = f.intersection(clip);
    if (visible.isEmpty() && !(f.width() == 0 || f.height() == 0))
        return;
    out.emplace_back(f, v);
    Rect inner = v->clipsToBounds() ? visible : clip;
    for (auto& c : v->subviews())
        collect(c, inner, out);
}

// Whether the view is part of a control that is listed itself (a button's own label).
bool insideListedControl(const View& v)
{
    for (View* p = v.superview(); p; p = p->superview())
        if (dynamic_cast<Control*>(p) && !p->dumpKind().empty() && p->dumpKind() != "alert" && p->dumpKind() != "sheet")
            return true;
    return false;
}

// Kinds the dump lists apart from the elements, or not at all.
bool listedApart(const std::string& kind)
{
    return kind == "overlay" || kind == "alert" || kind == "sheet" || kind == "toast" || kind == "popup";
}

// Whether the dump lists the view with a number.
bool isNumbered(const View& v)
{
    std::string kind = v.dumpKind();
    return !kind.empty() && !listedApart(kind) && v.isInteractive() && !insideListedControl(v);
}

// An element without text is listed by what a script can name it by: its identifier, else its picture.
std::string nameForUntitled(const View& v)
{
    auto word = [](const std::string& s) {
        return s.find_first_of(" \t\"") == std::string::npos ? s : quote(s);
    };
    if (!v.accessibilityIdentifier.empty())
        return "id:" + word(v.accessibilityIdentifier);
    auto images = v.imageNames();
    if (!images.empty())
        return "image:" + word(images.front());
    return quote("");
}

} // namespace

std::string quote(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '\n')
            out += "\\n";
        else if (c == '"')
            out += "\\\"";
        else
            out += c;
    }
    return out + "\"";
}

std::vector<std::shared_ptr<View>> visibleViewsOf(Window& window)
{
    std::vector<std::pair<Rect, std::shared_ptr<View>>> found;
    collect(core::sharedFrom(window), window.frame(), found);
    // Reading order, line by line. A row of a list is read from its top, before what it holds: a
    // status drawn in its upper half would otherwise be listed with the row above it.
    auto line = [](const std::pair<Rect, std::shared_ptr<View>>& e) {
        return e.second->dumpKind() == "row" ? static_cast<long>(std::floor(e.first.minY() / 10)) : std::lround(e.first.midY() / 10);
    };
    std::stable_sort(found.begin(), found.end(), [&line](auto& a, auto& b) {
        auto rowA = line(a), rowB = line(b);
        if (rowA != rowB)
            return rowA < rowB;
        return a.first.minX() < b.first.minX();
    });
    std::vector<std::shared_ptr<View>> out;
    for (auto& [r, v] : found)
        out.push_back(v);
    return out;
}

View* pressableOf(const View& view)
{
    for (auto* v = const_cast<View*>(&view); v; v = v->superview())
        if (isNumbered(*v))
            return v;
    return nullptr;
}

std::string dumpName(const View& view)
{
    if (view.dumpKind().empty())
        return "view " + view.className();
    std::string text = view.textContent();
    return view.dumpKind() + " " + (text.empty() ? nameForUntitled(view) : quote(text));
}

std::string touchedElementName(const View& view)
{
    const View* element = pressableOf(view);
    for (const View* v = &view; !element && v; v = v->superview())
        if (!v->dumpKind().empty())
            element = v;
    if (!element)
        return "view " + view.className();
    std::string text = element->textContent();
    if (!text.empty())
        return element->dumpKind() + " " + quote(text);
    if (!element->accessibilityIdentifier.empty() || !element->imageNames().empty())
        return element->dumpKind() + " " + nameForUntitled(*element);
    return element->dumpKind();
}

bool isDisabledControl(const View& view)
{
    auto* control = dynamic_cast<const Control*>(&view);
    return control && (!control->isEnabled() || !control->isUserInteractionEnabled());
}

bool touchReaches(const View* hit, const View& view)
{
    // The view itself or something inside it; or, for a view that lets touches through (a label
    // inside a row), what it is part of. Anything else is in front of it.
    if (!hit)
        return false;
    if (hit == &view || hit->isDescendantOf(&view))
        return true;
    // A control with touches turned off is not reached through what holds it.
    return !view.isUserInteractionEnabled() && !dynamic_cast<const Control*>(&view) && view.isDescendantOf(hit);
}

bool isReachable(Window& window, const View& view)
{
    Rect f = view.frameInWindow().intersection(window.frame());
    if (f.isEmpty())
        return false;
    auto hit = window.hitTest(window.convertPointFrom(f.center(), nullptr));
    return touchReaches(hit.get(), view);
}

TextDump dumpWindow(Window& window)
{
    window.layoutPass();
    TextDump dump;
    std::ostringstream out;
    auto top = window.topViewController();
    out << "Screen: " << (top ? top->className() : std::string("(none)"));
    if (top && !top->title().empty())
        out << " title=" << quote(top->title());
    out << "\n";
    if (top) {
        if (auto* nav = top->navigationController()) {
            out << "Stack:";
            for (auto& vc : nav->viewControllers())
                out << " " << vc->className();
            out << "\n";
        }
        if (auto* tab = top->tabBarController())
            out << "Tab: " << tab->selectedIndex() + 1 << " of " << tab->viewControllers().size() << "\n";
    }
    auto views = visibleViewsOf(window);
    // A label shown as a field's placeholder is listed with the field.
    std::vector<const View*> placeholders;
    for (auto& v : views)
        if (auto* field = dynamic_cast<const TextInput*>(v.get()))
            if (auto* label = field->placeholderLabelShown())
                placeholders.push_back(label);
    std::vector<std::shared_ptr<View>> overlays;
    for (auto& v : views) {
        std::string kind = v->dumpKind();
        if (kind == "overlay") {
            overlays.push_back(v);
            continue;
        }
        if (kind.empty() || listedApart(kind))
            continue;
        if (insideListedControl(*v) || std::find(placeholders.begin(), placeholders.end(), v.get()) != placeholders.end())
            continue;
        std::string text = v->textContent();
        if (kind == "label" && text.empty())
            continue;
        bool interactive = v->isInteractive();
        if (kind == "image" && !interactive && text.empty())
            continue;
        std::string line;
        if (interactive) {
            dump.numbered.push_back(v);
            line = "[" + std::to_string(dump.numbered.size()) + "] ";
        } else {
            line = "    ";
        }
        // A control that takes no touches (disabled, or touches turned off) says so; "covered" is
        // for something in front of it.
        std::string detail = v->dumpDetail();
        bool disabled = isDisabledControl(*v);
        if (disabled && detail.find("(disabled)") == std::string::npos)
            detail += " (disabled)";
        line += kind + " " + (text.empty() ? nameForUntitled(*v) : quote(text)) + detail;
        if (interactive && !disabled && !isReachable(window, *v))
            line += " (covered)";
        out << line << "\n";
    }
    for (auto& o : overlays)
        out << "Overlay: loading" << (o->textContent().empty() ? "" : " " + quote(o->textContent())) << "\n";
    if (auto alert = AlertBase::front()) {
        out << (alert->dumpKind() == "sheet" ? "Sheet: " : "Alert: ") << quote(alert->titleText());
        if (!alert->messageText().empty())
            out << " " << quote(alert->messageText());
        for (int i = 0; i < alert->numberOfButtons(); ++i)
            out << " [" << i << "] " << quote(alert->buttonTitleAtIndex(i));
        out << "\n";
    }
    // The toast on the window and those waiting for their turn there; with none, the last one told.
    bool toastShown = false;
    for (auto& v : views)
        if (v->dumpKind() == "toast") {
            out << "Toast: " << quote(v->textContent()) << "\n";
            toastShown = true;
        }
    for (auto& t : Toast::waitingOn(window)) {
        out << "Toast: " << quote(t->text()) << " (waiting)\n";
        toastShown = true;
    }
    if (auto last = ToastLog::shared().last(); last && !toastShown)
        out << "Toast: " << quote(last->text) << " (gone)\n";
    dump.text = out.str();
    return dump;
}

} // namespace ui
