/*
 * Assembles views for a form screen and hands them back to the caller. embedTable puts an existing
 * table into a scroll view, and makePickerPanel builds a panel whose two buttons both report
 * through one callback, told apart by tag. Neither keeps any state of its own.
 */
#include "Class/UI/Mine/ViewControllers/ProfileFormParts.h"

#include "Platform/Device/Environment.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/GestureRecognizer.h"

namespace kestro::profileform {

std::shared_ptr<ui::KeyboardAvoidingScrollView> embedTable(ui::ViewController& screen, const std::shared_ptr<ui::TableView>& table, double top)
{
    auto root = screen.view();
    auto size = device::Environment::current().screenSize();
    auto scroll = std::make_shared<ui::KeyboardAvoidingScrollView>(ui::Rect { 0, top, size.width, size.height - top });
    scroll->setBackgroundColor(ui::Color::clear());
    scroll->showsVerticalScrollIndicator = false;
    scroll->showsHorizontalScrollIndicator = false;
    // The table leaves its old parent before it joins the scroll view. Its frame is not changed
    // here, so its origin now counts from the scroll view, which itself starts at `top`.
    table->removeFromSuperview();
    scroll->addSubview(table);
    root->addSubview(scroll);
    // The root owns the recognizer, so the action refers back to it weakly; a strong reference
    // would keep both alive.
    auto tap = std::make_shared<ui::TapGestureRecognizer>(ui::weakly(root, [](ui::View& v, ui::GestureRecognizer&) { v.endEditing(true); }));
    tap->cancelsTouchesInView = false;
    root->addGestureRecognizer(tap);
    return scroll;
}

std::shared_ptr<ui::View> makePickerPanel(ui::View& host, std::shared_ptr<ui::View> wheel, const std::string& cancelTitle,
    const std::string& confirmTitle, std::function<void(int tag)> select, const std::string& idPrefix)
{
    auto screen = device::Environment::current().screenSize();
    double w = screen.width;
    // The panel's top lies a full panel height below the screen edge, at 897 on a screen 667 high.
    // Showing it means moving its frame up, which is left to the caller.
    auto panel = std::make_shared<ui::View>(ui::Rect { 0, screen.height + kPanelHeight, w, kPanelHeight });
    panel->setBackgroundColor(ui::Color::white());
    auto bar = std::make_shared<ui::View>(ui::Rect { 0, 0, w, 30 });
    bar->setBackgroundColor(ui::Color::clear());
    for (int tag : { 0, 1 }) {
        auto button = std::make_shared<ui::Button>(ui::Rect { tag == 0 ? 0 : w - 60, 0, 60, 30 });
        button->setTitle(tag == 0 ? cancelTitle : confirmTitle);
        button->setTitleColor(tag == 0 ? ui::Color::black() : ui::Color::red());
        button->setTag(tag);
        if (!idPrefix.empty())
            button->accessibilityIdentifier = idPrefix + (tag == 0 ? "Cancel" : "Confirm");
        // Each button keeps its own copy of `select` and the tag, as both outlive this call.
        // Whatever `select` captures therefore lives as long as the buttons. An empty `select`
        // makes a tap do nothing.
        button->onTouchUpInside = [select, tag] {
            if (select)
                select(tag);
        };
        bar->addSubview(button);
    }
    panel->addSubview(bar);
    // The wheel keeps the frame it came with, so the caller must place it below the bar, which is
    // 30 high.
    panel->addSubview(wheel);
    host.addSubview(panel);
    return panel;
}

} // namespace kestro::profileform
