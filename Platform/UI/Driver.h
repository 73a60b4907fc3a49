#pragma once
// Driving the app the way a person would, for tests and scripts: find what is on screen, tap,
// type, compose with an input method, long press, swipe, pan; read the top screen, the stacks, the
// alert, the toasts and the opened URLs; let virtual time pass. Works on the key window.
//
// Finding looks only at what a person could see (not hidden, not transparent, inside the window),
// in reading order. A tap goes through hit testing at the view's centre, so overlays, alerts and
// disabled controls behave as they would for a finger.

#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/IndexPath.h"
#include "Platform/UI/Toast.h"
#include "Platform/UI/View.h"
#include "Platform/UI/ViewController.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ui {

class Control;
class Window;
class TextInput;
class TableView;

class DriverError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Query {
    enum class Kind { Text, Key, ClassName, Image, Tag, AccessibilityId, Contains };
    Kind kind = Kind::Text;
    std::string value;
    int tag = 0;

    static Query text(std::string s) { return { Kind::Text, std::move(s), 0 }; }
    // The text of a localisation key ("CP_BTN_LOGIN").
    static Query key(std::string k) { return { Kind::Key, std::move(k), 0 }; }
    static Query className(std::string c) { return { Kind::ClassName, std::move(c), 0 }; }
    static Query image(std::string name) { return { Kind::Image, std::move(name), 0 }; }
    static Query withTag(int t) { return { Kind::Tag, {}, t }; }
    static Query id(std::string s) { return { Kind::AccessibilityId, std::move(s), 0 }; }
    static Query containing(std::string s) { return { Kind::Contains, std::move(s), 0 }; }
    std::string describe() const;
};

struct AlertInfo {
    std::string kind; // "alert" or "sheet"
    std::string title;
    std::string message;
    std::vector<std::string> buttons; // in index order
};

class Driver {
public:
    Driver() = default;

    std::shared_ptr<Window> window() const; // the key window; throws without one

    // Finding.
    std::vector<std::shared_ptr<View>> findAll(const Query& q) const;
    std::shared_ptr<View> find(const Query& q) const;
    // Like find, but a DriverError (with the screen's dump) when nothing matches.
    std::shared_ptr<View> get(const Query& q) const;
    // What a finger meant for q would touch. Matches that are part of one element a person could press
    // (a row and the label inside it, a button and its own title) count as one; several such elements
    // are refused with a DriverError listing them by their numbers in a fresh dump, never settled by a
    // guess. What something in front covers counts only when nothing else matches. With `near`, only
    // the matches inside what `near` belongs to count: its row (a table or collection cell), else the
    // one item of the screen or of a scrolling list that holds it (the "设为默认" button of the row
    // that shows a company's name, never another row's); within it, those nearest to `near`. None
    // there is a DriverError naming `near` and what is there.
    std::shared_ptr<View> pressTarget(const Query& q, const std::shared_ptr<View>& near = nullptr);
    // The same over matches already found; `what` names them in messages.
    std::shared_ptr<View> pressTarget(std::vector<std::shared_ptr<View>> matches, const std::string& what,
                                      const std::shared_ptr<View>& near = nullptr);
    // Whether what `place` belongs to (as for pressTarget: its row, else its item of the screen or of a
    // scrolling list, or the alert or sheet it is part of, title and message included) shows a match
    // of q; `holding` gets what it shows, named as the dump names it.
    bool showsAround(const Query& q, const std::shared_ptr<View>& place, std::string* holding = nullptr) const;
    // Element N (from 1) of the last dump; a DriverError when there is none or it is gone.
    std::shared_ptr<View> numbered(int n) const;
    template<typename T>
    std::shared_ptr<T> find(const Query& q) const
    {
        for (auto& v : findAll(q))
            if (auto t = std::dynamic_pointer_cast<T>(v))
                return t;
        return nullptr;
    }
    // Every visible view of type T, in reading order.
    template<typename T>
    std::vector<std::shared_ptr<T>> all() const
    {
        std::vector<std::shared_ptr<T>> out;
        for (auto& v : visibleViews())
            if (auto t = std::dynamic_pointer_cast<T>(v))
                out.push_back(t);
        return out;
    }
    // Whether a person sees a match of q (text, containing or key): a visible view, or the title or
    // message an alert or sheet on screen draws (its buttons and fields are views of their own).
    // What an alert stands in front of still counts: it shows dimmed around the box. `where` gets
    // what shows it, named as the dump names it.
    bool shows(const Query& q, std::string* where = nullptr) const;
    // Whether a person sees exactly this text, by the rule of shows: an alert's title and message too.
    bool sees(const std::string& text) const { return shows(Query::text(text)); }
    std::vector<std::shared_ptr<View>> visibleViews() const;

    // Touching. tap() is true when the touch reached the view (or one inside it); false when
    // something in front took it. The target must be visible (else DriverError); a query is
    // resolved by pressTarget.
    bool tap(const std::string& text) { return tap(Query::text(text)); }
    bool tap(const Query& q);
    bool tap(const std::shared_ptr<View>& view, int taps = 1);
    bool tapAt(Point windowPoint, int taps = 1);
    // At a point in the view's own coordinates (a segment, a part of a picture).
    bool tapIn(const std::shared_ptr<View>& view, Point local, int taps = 1);
    // The numbered element of the last dump.
    bool tapNumber(int n);
    // What took the last touch that missed its view (tap, long press, swipe, pan), named as the
    // screen dump names it (`button "确定"`, `overlay`); "" when the last touch reached its view.
    // The touch went to that element: a button in front was pressed.
    const std::string& touchTakenBy() const { return m_touchTakenBy; }
    bool longPress(const Query& q, double seconds = 1.0);
    bool longPress(const std::shared_ptr<View>& view, double seconds = 1.0);
    // Holds a finger on the control for `seconds` of virtual time and lifts it there: its touch down,
    // the time passing, its touch up inside. False when something in front takes the touch instead
    // (it gets a long press, the control nothing; touchTakenBy() names it), as for tap.
    bool hold(const std::shared_ptr<Control>& control, double seconds);
    bool swipe(const std::shared_ptr<View>& view, SwipeDirection direction);
    bool pan(const std::shared_ptr<View>& view, Point by, int steps = 5);
    bool pan(Point from, Point to, int steps = 5);
    // Tables: taps a row (scrolled into view first), swipes a row to show its delete button, touches a
    // title of the section index; false when there is no such row, deletable row or title.
    bool tapRow(TableView& table, const IndexPath& indexPath);
    bool swipeToDelete(TableView& table, const IndexPath& indexPath);
    bool tapSectionIndexTitle(TableView& table, const std::string& title);
    // Drags the finger over the view so its content moves by `by` the other way (a scroll of
    // {0, 100} drags up by 100 points, showing what is below).
    bool scroll(const std::shared_ptr<View>& view, Point by, int steps = 5);

    // Typing. type() taps the field when it is not being edited, then types character by
    // character (each offered to the delegate); editing goes on until endEditing().
    void type(const Query& field, const std::string& text);
    void type(const std::shared_ptr<TextInput>& field, const std::string& text);
    // Into the field being edited.
    void typeText(const std::string& text);
    void paste(const std::string& text);
    void setMarkedText(const std::string& text);
    void commitMarkedText();
    void deleteBackward(int times = 1);
    void pressReturn();
    // Ends editing (as tapping the keyboard's hide key).
    void endEditing();
    std::shared_ptr<TextInput> editingField() const;

    // Reading screens.
    std::shared_ptr<ViewController> topController() const;
    // The navigation stack the top screen is on (class names, root first); empty when none.
    std::vector<std::shared_ptr<ViewController>> navigationStack() const;
    // Modal presentations from the root outwards.
    std::vector<std::shared_ptr<ViewController>> presentedControllers() const;
    std::optional<std::string> tabBadge(size_t index) const;
    std::optional<size_t> selectedTab() const;
    // The tabs of the root tab controller; 0 without one.
    size_t tabCount() const;
    bool selectTab(size_t index);
    bool goBack();

    // Alerts and action sheets.
    std::optional<AlertInfo> alert() const;
    bool pressAlertButton(const std::string& title);
    bool pressAlertButton(int index);
    // Toasts: every one told (also those still waiting for their turn), the last one told, and the
    // texts of the one on the key window and of those waiting there, in the order they show.
    std::vector<ToastRecord> toasts() const;
    std::optional<std::string> lastToast() const;
    std::vector<std::string> toastsInTurn() const;
    std::vector<std::string> openedURLs() const;

    // Time: runs what is due now / moves the clock / until pending animations are done.
    void idle();
    void wait(double seconds);
    void settle();

    // The text dump of the screen (numbers the interactive elements for tapNumber).
    std::string dump();
    bool screenshot(const std::string& pngPath) const;

private:
    bool matches(const View& v, const Query& q) const;
    // Where a finger on the view lands, once the screen is laid out: the centre of what of it shows. A
    // DriverError naming `touch` when it is not on screen or lies outside it.
    Point fingerOn(const std::shared_ptr<View>& view, const std::string& touch) const;
    // Whether a touch at p reaches the view; when not, notes what takes it instead.
    bool reaches(const std::shared_ptr<View>& view, Point p);
    std::vector<std::weak_ptr<View>> m_numbered;
    std::string m_touchTakenBy;
};

} // namespace ui
