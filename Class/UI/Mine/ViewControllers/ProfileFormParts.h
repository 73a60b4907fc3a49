#pragma once
// The views the profile editor and the first-run profile form build alike: the table inside a
// scroll view that makes room for the keyboard, and the bottom panels the sex and the birthday are
// picked on.

#include "Platform/UI/KeyboardAvoidingScrollView.h"
#include "Platform/UI/TableView.h"
#include "Platform/UI/ViewController.h"

#include <functional>
#include <memory>
#include <string>

namespace kestro::profileform {

constexpr double kPanelHeight = 230;

// Moves the table into a clear scroll view below the bar (`top`) that makes room for the keyboard,
// and has a tap anywhere on the screen put the keyboard away (controls under it still get the tap).
std::shared_ptr<ui::KeyboardAvoidingScrollView> embedTable(ui::ViewController& screen, const std::shared_ptr<ui::TableView>& table, double top);

// A white panel of kPanelHeight parked below the screen on `host`: a bar with a cancel (tag 0, on
// the left) and a confirm (tag 1, on the right) button, and the wheel under it. `select` gets the tag
// of the button tapped. With an `idPrefix` the buttons are named "<prefix>Cancel" / "<prefix>Confirm".
std::shared_ptr<ui::View> makePickerPanel(ui::View& host, std::shared_ptr<ui::View> wheel, const std::string& cancelTitle,
    const std::string& confirmTitle, std::function<void(int tag)> select, const std::string& idPrefix = "");

} // namespace kestro::profileform
