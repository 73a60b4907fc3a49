/*
 * Operates the interface of the key window the way a person would and reports what is on it.
 * Queries are matched against the visible views, pressTarget narrows the matches to the one a
 * finger would go to, and the touch methods send an event at a point in the window. Before a touch
 * on a given view, reaches checks what is hit there, which becomes the result and sets
 * m_touchTakenBy. dump numbers the elements on screen, and numbered looks them up until the next
 * dump replaces the list. The typing methods act on the first responder, so a field must be in
 * editing first.
 */
#include "Platform/UI/Driver.h"

#include "Platform/Core/Localization.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/Device/Environment.h"
#include "Platform/Core/Utf16.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/CollectionView.h"
#include "Platform/UI/Control.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/Events.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/Renderer.h"
#include "Platform/UI/TabBarController.h"
#include "Platform/UI/TableView.h"
#include "Platform/UI/TableViewCell.h"
#include "Platform/UI/TextDump.h"
#include "Platform/UI/TextInput.h"
#include "Platform/UI/Window.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// The part of the view a finger can reach: inside the window and inside every ancestor that clips
// (a row half scrolled out of its list is touched on its shown half).
Rect shownRect(const View& view, const Window& window)
{
    // A row from y 580 to 624 in a clipping list that ends at 600 keeps 580 to 600, so its center
    // is 590 rather than 602, which lies outside the list.
    Rect f = view.frameInWindow().intersection(window.frame());
    for (View* v = view.superview(); v && !f.isEmpty(); v = v->superview())
        if (v->clipsToBounds())
            f = f.intersection(v->frameInWindow());
    return f;
}

// The element PLACE belongs to, as a person sees the screen: the row (a table or collection cell) it
// is in, else the outermost view around it that is still one item of the screen: one of the views a
// screen or a scrolling list holds side by side (a company's card). PLACE itself when it is such a
// view or a screen's own view.
View* containerOf(View& place)
{
    // Ends at the latest at a view without a superview, so the result is not null. The tests on
    // `above` make a direct child of a scroll view or of a screen's view its own container.
    for (View* v = &place;; v = v->superview()) {
        View* above = v->superview();
        if (!above || v->viewController() || dynamic_cast<TableViewCell*>(v) || dynamic_cast<CollectionViewCell*>(v)
            || dynamic_cast<AlertBase*>(v) || above->viewController() || dynamic_cast<ScrollView*>(above))
            return v;
    }
}

// The alerts and sheets on screen that `container` is or holds, oldest first.
std::vector<std::shared_ptr<AlertBase>> alertsIn(const View& container)
{
    std::vector<std::shared_ptr<AlertBase>> out;
    for (auto& a : AlertBase::visible())
        if (a->window() && a->isVisibleInTree() && (a.get() == &container || a->isDescendantOf(&container)))
            out.push_back(a);
    return out;
}

// The texts an alert draws itself, named as the dump names the alert's parts: its buttons and fields
// are views and are found as views are.
std::vector<std::pair<std::string, std::string>> drawnTexts(const AlertBase& alert)
{
    // An empty title or message gets no entry, so it is neither matched nor listed.
    std::vector<std::pair<std::string, std::string>> out;
    std::string kind = alert.dumpKind();
    if (!alert.titleText().empty())
        out.emplace_back(kind + " title", alert.titleText());
    if (!alert.messageText().empty())
        out.emplace_back(kind + " message", alert.messageText());
    return out;
}

// Whether a text an alert draws matches q by the rule views follow (a query other than text,
// containing or key matches none).
bool drawnTextMatches(const std::string& text, const Query& q)
{
    switch (q.kind) {
    case Query::Kind::Text: return text == q.value;
    case Query::Kind::Key: return text == core::L(q.value);
    case Query::Kind::Contains: return !q.value.empty() && text.find(q.value) != std::string::npos;
    default: return false;
    }
}

// What a person sees in a view, as the screen dump names it: what could be pressed first, then the
// rest, each in reading order.
std::string shownInside(Window& window, const View& container)
{
    std::vector<const View*> pressable, shown;
    for (auto& v : visibleViewsOf(window)) {
        // The container itself is left out; only what it holds is named.
        if (v.get() == &container || !v->isDescendantOf(&container))
            continue;
        std::string kind = v->dumpKind();
        if (kind.empty() || (kind == "label" && v->textContent().empty()))
            continue;
        // An element once: a button's own title is part of it (the labels of the row that is the
        // container are not).
        const View* element = pressableOf(*v);
        bool isPressable = element && element != &container && element->isDescendantOf(&container);
        if (!isPressable)
            element = v.get();
        auto& list = isPressable ? pressable : shown;
        // Several parts of one button all lead to the same element, which is listed at the place
        // of the first.
        if (std::find(list.begin(), list.end(), element) == list.end())
            list.push_back(element);
    }
    pressable.insert(pressable.end(), shown.begin(), shown.end());
    std::vector<std::string> names;
    // What an alert says comes before its buttons.
    for (auto& a : alertsIn(container))
        for (auto& [part, text] : drawnTexts(*a))
            names.push_back(part + " " + quote(text));
    for (auto* v : pressable)
        names.push_back(dumpName(*v));
    // Keeps error messages readable: of 15 names, 12 are written, followed by "... (15 in all)".
    constexpr size_t kMostNamed = 12;
    std::string list;
    for (size_t i = 0; i < names.size() && i < kMostNamed; ++i)
        list += (list.empty() ? "" : ", ") + names[i];
    if (names.size() > kMostNamed)
        list += ", ... (" + std::to_string(names.size()) + " in all)";
    return list.empty() ? "nothing a person could see" : list;
}

} // namespace

std::string Query::describe() const
{
    switch (kind) {
    case Kind::Text: return "text \"" + value + "\"";
    // Gives the looked-up text beside the key, so an error shows what was really searched for.
    case Kind::Key: return "key " + value + " (\"" + core::L(value) + "\")";
    case Kind::ClassName: return "class " + value;
    case Kind::Image: return "image " + value;
    case Kind::Tag: return "tag " + std::to_string(tag);
    case Kind::AccessibilityId: return "id " + value;
    case Kind::Contains: return "text containing \"" + value + "\"";
    }
    return "";
}

std::shared_ptr<Window> Driver::window() const
{
    auto w = Window::keyWindow();
    // Throws instead of returning null, so callers use the result unchecked. Methods that must
    // work without a window ask Window::keyWindow themselves.
    if (!w)
        throw DriverError("no key window");
    return w;
}

std::vector<std::shared_ptr<View>> Driver::visibleViews() const { return visibleViewsOf(*window()); }

// The kinds differ in what they look at: Text also accepts the accessibility label and the
// placeholder of an empty field, Contains accepts the placeholder but not the label, and Key
// compares the view's text alone.
bool Driver::matches(const View& v, const Query& q) const
{
    switch (q.kind) {
    case Query::Kind::Text:
        if (v.textContent() == q.value || (!v.accessibilityLabel.empty() && v.accessibilityLabel == q.value))
            return true;
        // An empty field is known by its placeholder (its own, or a label shown for one).
        if (auto* t = dynamic_cast<const TextInput*>(&v); t && t->text().empty()) {
            std::string shown = t->shownPlaceholder();
            return !shown.empty() && shown == q.value;
        }
        return false;
    case Query::Kind::Key: return v.textContent() == core::L(q.value);
    case Query::Kind::ClassName: return v.className() == q.value;
    case Query::Kind::Image: {
        auto names = v.imageNames();
        return std::find(names.begin(), names.end(), q.value) != names.end();
    }
    case Query::Kind::Tag: return v.tag() == q.tag;
    case Query::Kind::AccessibilityId: return v.accessibilityIdentifier == q.value;
    case Query::Kind::Contains:
        // An empty string is found in any text, so without this check the query would match all
        // views.
        if (q.value.empty())
            return false;
        if (v.textContent().find(q.value) != std::string::npos)
            return true;
        // An empty field is known by its placeholder here too.
        if (auto* t = dynamic_cast<const TextInput*>(&v); t && t->text().empty())
            return t->shownPlaceholder().find(q.value) != std::string::npos;
        return false;
    }
    return false;
}

std::vector<std::shared_ptr<View>> Driver::findAll(const Query& q) const
{
    std::vector<std::shared_ptr<View>> out;
    auto views = visibleViews();
    for (auto& v : views)
        if (matches(*v, q))
            out.push_back(v);
    // The text of a control wins over a label inside it (a button's own title).
    return out;
}

// Tries three choices in turn: the last match that is interactive and reachable, the first that is
// merely reachable, and then the first match even if something covers it. A result is therefore no
// promise that a tap would arrive.
std::shared_ptr<View> Driver::find(const Query& q) const
{
    auto all = findAll(q);
    if (all.empty())
        return nullptr;
    // Prefer something a tap would reach (the frontmost of equals).
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if ((*it)->isInteractive() && isReachable(*window(), **it))
            return *it;
    for (auto& v : all)
        if (isReachable(*window(), *v))
            return v;
    return all.front();
}

std::shared_ptr<View> Driver::get(const Query& q) const
{
    auto v = find(q);
    // dump refills m_numbered, so the const has to be cast away here. After this error, element
    // numbers refer to the dump in its message.
    if (!v)
        throw DriverError("nothing visible with " + q.describe() + "\n" + const_cast<Driver*>(this)->dump());
    return v;
}

// Looks through the views first and then through the texts alerts draw themselves, which belong to
// no view that find could return. `where` is written only on success.
bool Driver::shows(const Query& q, std::string* where) const
{
    if (auto v = find(q)) {
        if (where)
            *where = dumpName(*v);
        return true;
    }
    // The alert in front first.
    auto alerts = alertsIn(*window());
    // alertsIn lists the oldest first, so walking it backwards starts with the newest.
    for (auto a = alerts.rbegin(); a != alerts.rend(); ++a)
        for (auto& [part, text] : drawnTexts(**a))
            if (drawnTextMatches(text, q)) {
                if (where)
                    *where = part + " " + quote(text);
                return true;
            }
    return false;
}

bool Driver::showsAround(const Query& q, const std::shared_ptr<View>& place, std::string* holding) const
{
    auto w = window();
    // Frames and visibility are only current after a layout pass, and both the search and the
    // listing below read them.
    w->layoutPass();
    View* container = containerOf(*place);
    // The search covers the whole window; the container test afterwards drops matches that belong
    // to other rows or cards.
    auto matches = findAll(q);
    bool shown = std::any_of(matches.begin(), matches.end(),
        [&](const std::shared_ptr<View>& m) { return m.get() == container || m->isDescendantOf(container); });
    for (auto& a : alertsIn(*container))
        for (auto& [part, text] : drawnTexts(*a))
            shown = shown || drawnTextMatches(text, q);
    // Filled whether or not the query matched, so a caller can tell what the container holds
    // instead.
    if (holding)
        *holding = shownInside(*w, *container);
    return shown;
}

std::shared_ptr<View> Driver::pressTarget(const Query& q, const std::shared_ptr<View>& near)
{
    return pressTarget(findAll(q), q.describe(), near);
}

// Returns the match to touch, which may be a label inside the element that would be pressed. The
// steps are: keep the matches around `near`, group them by the element they press, drop elements
// that hold another candidate, then choose. One candidate left is the answer, several are an
// error, and none falls back to covered elements and then to plain text.
std::shared_ptr<View> Driver::pressTarget(std::vector<std::shared_ptr<View>> matches, const std::string& what,
                                          const std::shared_ptr<View>& near)
{
    if (matches.empty())
        throw DriverError("nothing visible with " + what + "\n" + dump());
    if (near) {
        // Only what the element `near` belongs to holds counts (the row around a company's name holds
        // that company's button and no other's); within it, the nearest view around `near` that holds
        // a match.
        View* place = containerOf(*near);
        std::vector<std::shared_ptr<View>> inside;
        // Climbs from `near` up to and including its container and stops at the first level with a
        // match. A button beside the name is thus taken before one elsewhere in the same row.
        for (View* c = near.get(); c && inside.empty(); c = c == place ? nullptr : c->superview())
            for (auto& m : matches)
                if (m.get() == c || m->isDescendantOf(c))
                    inside.push_back(m);
        if (inside.empty()) {
            auto w = window();
            w->layoutPass();
            throw DriverError("nothing with " + what + " in " + dumpName(*near) + ", which holds "
                              + shownInside(*w, *place));
        }
        // From here on, matches outside the container no longer count and cannot make the choice
        // ambiguous.
        matches = std::move(inside);
    }
    auto w = window();
    w->layoutPass();
    // The elements a person could press, each with the match a finger would go to: one it can
    // reach, the element itself before a label inside it.
    struct Element {
        View* pressable;
        std::shared_ptr<View> touch;
        bool reachable;
    };
    std::vector<Element> elements;
    for (auto& m : matches) {
        View* p = pressableOf(*m);
        // Text that presses nothing is passed over here and is considered only if no element is
        // found at all.
        if (!p)
            continue;
        bool reachable = isReachable(*w, *m);
        // A button and its title label can both match but press the same thing, so they share one
        // entry. A reachable match replaces an unreachable one, and a reachable match that is the
        // element itself replaces a label inside it.
        auto e = std::find_if(elements.begin(), elements.end(), [p](const Element& e) { return e.pressable == p; });
        if (e == elements.end())
            elements.push_back({ p, m, reachable });
        else if ((reachable && !e->reachable) || (reachable && m.get() == p))
            *e = { p, m, reachable };
    }
    // A title beside its own button inside a row is that button's, not a second thing: an element
    // holding another one that matches counts through that one.
    std::vector<const Element*> open;
    for (auto& e : elements) {
        bool holdsAnother = std::any_of(elements.begin(), elements.end(), [&](const Element& other) {
            // Only a reachable inner element displaces the one around it; a covered button leaves
            // its row as a candidate.
            return other.reachable && other.pressable != e.pressable && other.pressable->isDescendantOf(e.pressable);
        });
        if (e.reachable && !holdsAnother)
            open.push_back(&e);
    }
    if (open.size() == 1)
        return open.front()->touch;
    if (open.size() > 1) {
        // Numbered as the screen is now, so that #N names what the message lists.
        dump();
        std::string list;
        for (auto* e : open) {
            // An element that the dump did not number is listed without a "#N". The list index
            // starts at 0 and the numbers at 1, hence the + 1 below.
            auto n = std::find_if(m_numbered.begin(), m_numbered.end(),
                                  [&](const std::weak_ptr<View>& v) { return v.lock().get() == e->pressable; });
            // An element without text of its own, such as a row, is described by the text that
            // matched inside it.
            std::string text = e->pressable->textContent();
            if (text.empty())
                text = e->touch->textContent();
            // The middle of the part a finger can reach, so the position is also useful for an
            // element scrolled half out of view.
            Point at = shownRect(*e->pressable, *w).center();
            list += (list.empty() ? "" : ", ") + (n == m_numbered.end() ? "" : "#" + std::to_string(n - m_numbered.begin() + 1) + " ")
                + e->pressable->dumpKind() + (text.empty() ? "" : " \"" + text + "\"") + " at "
                + std::to_string(std::lround(at.x)) + "," + std::to_string(std::lround(at.y));
        }
        throw DriverError(what + " matches " + std::to_string(open.size()) + " things a person could press: " + list
                          + "; choose one with #N or in TARGET");
    }
    // Only covered elements: the touch goes to one, and what is in front of it takes it.
    if (!elements.empty())
        return elements.front().touch;
    // Text that is part of nothing a person could press: where a finger on it would land.
    for (auto& m : matches)
        if (isReachable(*w, *m))
            return m;
    // Nothing is reachable, but there is at least one match: an empty list has already thrown
    // above.
    return matches.front();
}

std::shared_ptr<View> Driver::numbered(int n) const
{
    // Numbers start at 1. Testing for n < 1 first keeps a negative number from turning into a huge
    // size_t.
    if (n < 1 || size_t(n) > m_numbered.size())
        throw DriverError("no element [" + std::to_string(n) + "] in the last dump");
    // The list holds weak references, so numbering does not keep a view alive. A view that still
    // exists but has left its window counts as gone too.
    auto v = m_numbered[size_t(n - 1)].lock();
    if (!v || !v->window())
        throw DriverError("element [" + std::to_string(n) + "] is gone");
    return v;
}

// Must be called before the event is sent, since the touch may change what is at the point. It
// sends nothing itself: it notes whether `view` would get the touch and, if not, the name of what
// takes it.
bool Driver::reaches(const std::shared_ptr<View>& view, Point p)
{
    auto hit = window()->hitTest(window()->convertPointFrom(p, nullptr));
    bool reached = touchReaches(hit.get(), *view);
    // Named now: what is pressed may be gone after the touch (an alert's button).
    m_touchTakenBy = reached ? "" : hit ? touchedElementName(*hit) : "nothing on the screen";
    return reached;
}

bool Driver::tap(const Query& q) { return tap(pressTarget(q)); }

// The middle of the part of the view that can be touched, in window coordinates. Throws when no
// such part exists, with `touch` naming the calling method in the message.
Point Driver::fingerOn(const std::shared_ptr<View>& view, const std::string& touch) const
{
    if (!view || !view->window() || !view->isVisibleInTree())
        throw DriverError(touch + ": the view is not on screen");
    auto w = window();
    // Changes since the last pass may have moved the view, and the point is taken from its frame.
    w->layoutPass();
    Rect f = shownRect(*view, *w);
    if (f.isEmpty())
        throw DriverError(touch + ": the view is outside the screen");
    return f.center();
}

bool Driver::tap(const std::shared_ptr<View>& view, int taps)
{
    Point p = fingerOn(view, "tap");
    bool reached = reaches(view, p);
    // Sent even when something else is in front, which then receives the tap as it would from a
    // finger. Only the result tells the caller.
    events::tap(*window(), p, taps);
    return reached;
}

bool Driver::tapAt(Point p, int taps) { return events::tap(*window(), p, taps) != nullptr; }

bool Driver::tapIn(const std::shared_ptr<View>& view, Point local, int taps)
{
    if (!view || !view->window() || !view->isVisibleInTree())
        throw DriverError("tapIn: the view is not on screen");
    // The point is used as given, in the view's own coordinates; it is not moved into the shown
    // part as fingerOn would do.
    Point p = view->convertPointTo(local, nullptr);
    bool reached = reaches(view, p);
    events::tap(*window(), p, taps);
    return reached;
}

bool Driver::tapNumber(int n) { return tap(numbered(n)); }

bool Driver::longPress(const Query& q, double seconds) { return longPress(pressTarget(q), seconds); }

bool Driver::longPress(const std::shared_ptr<View>& view, double seconds)
{
    Point p = fingerOn(view, "longPress");
    bool reached = reaches(view, p);
    events::longPress(*window(), p, seconds);
    return reached;
}

// Presses, lets time pass and releases, unlike handleTap, where down and up follow at once. This
// matters for controls that act between the two events, for example on a timer started by
// TouchDown.
bool Driver::hold(const std::shared_ptr<Control>& control, double seconds)
{
    Point p = fingerOn(control, "hold");
    // With something in front, the control must not get the events; whatever covers it gets a long
    // press of the same length.
    if (!reaches(control, p)) {
        events::longPress(*window(), p, seconds);
        return false;
    }
    control->setHighlighted(true);
    control->sendActionsForControlEvents(TouchDown);
    // Runs the main loop while the control is highlighted, so timers that fall due fire before the
    // release.
    wait(seconds);
    control->setHighlighted(false);
    control->sendActionsForControlEvents(TouchUpInside);
    idle();
    return true;
}

bool Driver::swipe(const std::shared_ptr<View>& view, SwipeDirection direction)
{
    Point p = view->frameInWindow().center();
    bool reached = reaches(view, p);
    events::swipe(*window(), p, direction);
    return reached;
}

bool Driver::pan(const std::shared_ptr<View>& view, Point by, int steps)
{
    Point p = view->frameInWindow().center();
    bool reached = reaches(view, p);
    events::pan(*window(), p, p + by, steps);
    return reached;
}

bool Driver::pan(Point from, Point to, int steps) { return events::pan(*window(), from, to, steps) != nullptr; }

bool Driver::scroll(const std::shared_ptr<View>& view, Point by, int steps)
{
    // Content moves against the offset, so the finger goes the other way: scrolling by (0, 100)
    // drags by (0, -100).
    return pan(view, { -by.x, -by.y }, steps);
}

// The field now in editing, or null when the first responder is something else or absent. The
// shared pointer keeps the field alive while its own callbacks run.
std::shared_ptr<TextInput> Driver::editingField() const
{
    auto* t = dynamic_cast<TextInput*>(Responder::firstResponder());
    return t ? core::sharedFrom(*t) : nullptr;
}

void Driver::type(const Query& field, const std::string& text)
{
    auto v = std::dynamic_pointer_cast<TextInput>(pressTarget(field));
    if (!v)
        throw DriverError("type: " + field.describe() + " is not a text field");
    type(v, text);
}

void Driver::type(const std::shared_ptr<TextInput>& field, const std::string& text)
{
    // A field already in editing is not tapped again. The second check catches a tap that
    // something else took or a field that refused to start.
    if (!field->isFirstResponder())
        tap(field);
    if (!field->isFirstResponder())
        throw DriverError("type: the field did not start editing");
    typeText(text);
}

void Driver::typeText(const std::string& text)
{
    auto f = editingField();
    if (!f)
        throw DriverError("typeText: no field is being edited");
    // One character at a time, as keys are pressed.
    for (size_t i = 0; i < text.size();) {
        // Steps by whole characters, so one of several bytes is inserted in one piece. A newline
        // presses the return key instead of being inserted.
        size_t next = core::nextCharacter(text, i);
        std::string ch = text.substr(i, next - i);
        if (ch == "\n")
            f->pressReturn();
        else
            f->insertText(ch);
        i = next;
    }
    // Runs once after the last character, so work queued on the main loop by the typing is done
    // when the method returns.
    idle();
}

void Driver::paste(const std::string& text)
{
    auto f = editingField();
    if (!f)
        throw DriverError("paste: no field is being edited");
    f->paste(text);
    idle();
}

void Driver::setMarkedText(const std::string& text)
{
    auto f = editingField();
    if (!f)
        throw DriverError("setMarkedText: no field is being edited");
    // Marked text is input still being composed, as with an input method; commitMarkedText makes
    // it ordinary text.
    f->setMarkedText(text);
    idle();
}

void Driver::commitMarkedText()
{
    auto f = editingField();
    if (!f)
        throw DriverError("commitMarkedText: no field is being edited");
    f->unmarkText();
    idle();
}

void Driver::deleteBackward(int times)
{
    auto f = editingField();
    if (!f)
        throw DriverError("deleteBackward: no field is being edited");
    // A count of zero or less deletes nothing.
    for (int i = 0; i < times; ++i)
        f->deleteBackward();
    idle();
}

void Driver::pressReturn()
{
    auto f = editingField();
    if (!f)
        throw DriverError("pressReturn: no field is being edited");
    f->pressReturn();
    idle();
}

void Driver::endEditing()
{
    // Having no field in editing is no error here, unlike in the other typing methods.
    if (auto f = editingField())
        f->resignFirstResponder();
    idle();
}

std::shared_ptr<ViewController> Driver::topController() const { return window()->topViewController(); }

// The top controller may itself be a navigation controller or sit inside one; if neither holds,
// the stack is empty.
std::vector<std::shared_ptr<ViewController>> Driver::navigationStack() const
{
    auto top = topController();
    if (!top)
        return {};
    if (auto* nav = dynamic_cast<NavigationController*>(top.get()))
        return nav->viewControllers();
    if (auto* nav = top->navigationController())
        return nav->viewControllers();
    return {};
}

// Lists the presented controllers from the first one above the root to the last, each found from
// the one before it.
std::vector<std::shared_ptr<ViewController>> Driver::presentedControllers() const
{
    std::vector<std::shared_ptr<ViewController>> out;
    auto root = window()->rootViewController();
    if (!root)
        return out;
    // Follow presentations from whatever the root shows.
    std::shared_ptr<ViewController> cur = root;
    while (cur) {
        auto p = cur->presentedViewController();
        if (!p) {
            // A presentation can start from a child of a container.
            std::shared_ptr<ViewController> found;
            std::vector<std::shared_ptr<ViewController>> todo = cur->childViewControllers();
            // Searches all levels of children with an explicit stack until one that presents
            // something turns up, such as a screen inside a tab.
            while (!todo.empty() && !found) {
                auto c = todo.back();
                todo.pop_back();
                if (c->presentedViewController())
                    found = c->presentedViewController();
                for (auto& cc : c->childViewControllers())
                    todo.push_back(cc);
            }
            p = found;
        }
        if (!p)
            break;
        out.push_back(p);
        cur = p;
    }
    return out;
}

std::optional<std::string> Driver::tabBadge(size_t index) const
{
    auto root = window()->rootViewController();
    auto* tab = dynamic_cast<TabBarController*>(root.get());
    // Without a tab controller or with an index past the end there is no badge to report;
    // selectTab throws in these cases.
    if (!tab || index >= tab->viewControllers().size())
        return std::nullopt;
    return tab->viewControllers()[index]->tabBarItem()->badgeValue;
}

std::optional<size_t> Driver::selectedTab() const
{
    auto* tab = dynamic_cast<TabBarController*>(window()->rootViewController().get());
    if (!tab)
        return std::nullopt;
    return tab->selectedIndex();
}

size_t Driver::tabCount() const
{
    auto* tab = dynamic_cast<TabBarController*>(window()->rootViewController().get());
    return tab ? tab->viewControllers().size() : 0;
}

// Taps the button in the tab bar rather than setting the index, so the tab bar's own handling runs
// and a covering view can take the touch. The result is that of the tap.
bool Driver::selectTab(size_t index)
{
    auto* tab = dynamic_cast<TabBarController*>(window()->rootViewController().get());
    if (!tab)
        throw DriverError("selectTab: the root is not a tab controller");
    auto button = tab->tabBar()->buttonAt(index);
    if (!button)
        throw DriverError("selectTab: no tab at index " + std::to_string(index) + " (" + std::to_string(tabCount()) + " tabs, from index 0)");
    if (!button->isVisibleInTree())
        throw DriverError("selectTab: the tab bar is hidden");
    return tap(std::static_pointer_cast<View>(button));
}

// Pops while the navigation stack holds more than its first screen, and otherwise dismisses the
// presented controller. A presented stack of three therefore needs two pops and then one
// dismissal. False means there is nowhere to go back to. It calls the controllers directly and
// touches no button.
bool Driver::goBack()
{
    auto top = topController();
    if (!top)
        return false;
    if (auto* nav = top->navigationController(); nav && nav->viewControllers().size() > 1) {
        nav->popViewController(true);
        idle();
        return true;
    }
    if (top->presentingViewController()) {
        top->dismissViewController(true);
        idle();
        return true;
    }
    return false;
}

std::optional<AlertInfo> Driver::alert() const
{
    auto a = AlertBase::front();
    if (!a)
        return std::nullopt;
    return AlertInfo { a->dumpKind(), a->titleText(), a->messageText(), a->buttonTitles() };
}

// Acts on the front alert only. Failures throw, so the result is true whenever the method returns.
bool Driver::pressAlertButton(const std::string& title)
{
    auto a = AlertBase::front();
    if (!a)
        throw DriverError("pressAlertButton: no alert is shown");
    if (!a->pressButton(title))
        throw DriverError("pressAlertButton: the alert has no button \"" + title + "\"");
    idle();
    return true;
}

bool Driver::pressAlertButton(int index)
{
    auto a = AlertBase::front();
    if (!a)
        throw DriverError("pressAlertButton: no alert is shown");
    // Buttons count from 0. The range is checked here because the result of pressButton is not
    // looked at below.
    if (index < 0 || index >= a->numberOfButtons())
        throw DriverError("pressAlertButton: no button " + std::to_string(index));
    a->pressButton(index);
    idle();
    return true;
}

std::vector<ToastRecord> Driver::toasts() const { return ToastLog::shared().records(); }

std::optional<std::string> Driver::lastToast() const
{
    auto last = ToastLog::shared().last();
    if (!last)
        return std::nullopt;
    return last->text;
}

// The texts of the toasts now in the window, followed by those still waiting for their turn.
// Without a key window the list is empty rather than an error.
std::vector<std::string> Driver::toastsInTurn() const
{
    std::vector<std::string> out;
    auto w = Window::keyWindow();
    if (!w)
        return out;
    // A std::function, since the lambda has to call itself. It does not look inside a toast once
    // it has found one.
    std::function<void(const View&)> collect = [&](const View& v) {
        for (const auto& sub : v.subviews()) {
            if (auto* t = dynamic_cast<const Toast*>(sub.get()))
                out.push_back(t->text());
            else
                collect(*sub);
        }
    };
    collect(*w);
    for (const auto& t : Toast::waitingOn(*w))
        out.push_back(t->text());
    return out;
}

std::vector<std::string> Driver::openedURLs() const
{
    std::vector<std::string> out;
    for (auto& r : device::Environment::current().openedURLs())
        out.push_back(r.what);
    return out;
}

// Runs the pending work first and lays out afterwards, so frames read next include what that work
// changed. The window is asked for only after the loop has run, because the work may have replaced
// or closed it.
void Driver::idle()
{
    core::RunLoop::main().runUntilIdle();
    if (auto w = Window::keyWindow())
        w->layoutPass();
}

void Driver::wait(double seconds)
{
    // advance moves the loop's time on by `seconds`; idle then finishes follow-up work and the
    // layout.
    core::RunLoop::main().advance(seconds);
    idle();
}

void Driver::settle()
{
    idle();
    // The end of one animation can start another, so this repeats while some are pending. The
    // limit of 20 rounds ends the loop when animations keep starting new ones.
    for (int guard = 0; guard < 20 && AnimationLog::shared().pending() > 0; ++guard) {
        double left = AnimationLog::shared().lastDue().secondsSince(core::Clock::current().now());
        // The extra microsecond keeps rounding from stopping just short of the end: with 0.3 s
        // left it advances 0.300001 s. An end already past counts as 0, so time does not go
        // backwards.
        core::RunLoop::main().advance(std::max(0.0, left) + 1e-6);
        idle();
    }
}

std::string Driver::dump()
{
    auto d = dumpWindow(*window());
    // The new numbers replace the old ones, so a number from an earlier dump may now name another
    // element.
    m_numbered.clear();
    for (auto& v : d.numbered)
        m_numbered.push_back(v);
    return d.text;
}

bool Driver::screenshot(const std::string& pngPath) const { return ui::writeScreenshot(*window(), pngPath); }

// The table methods are called directly, without a hit test, so these results do not tell whether
// something covers the row, and m_touchTakenBy keeps its earlier value.
bool Driver::tapRow(TableView& table, const IndexPath& indexPath) { return table.tapRow(indexPath); }
bool Driver::swipeToDelete(TableView& table, const IndexPath& indexPath) { return table.swipeToDelete(indexPath); }
bool Driver::tapSectionIndexTitle(TableView& table, const std::string& title) { return table.tapSectionIndexTitle(title); }

} // namespace ui
