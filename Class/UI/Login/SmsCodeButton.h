#pragma once
// The green "get code" button of the phone verification and phone binding screens: 77 x 30 at the
// right of its row; while it counts down 60 s it is grey and disabled, its title the seconds left
// ("CP_SECOND_SURPLUS"); at the end it turns green again with "CP_REGET".

#include "Platform/UI/CountDownButton.h"

#include <memory>

namespace kestro {

inline constexpr int kSmsCodeCountDownSeconds = 60;

std::shared_ptr<ui::CountDownButton> makeSmsCodeButton(double screenWidth);
// Turns the button grey and counts down; runs whatever the server answers.
void startSmsCountDown(ui::CountDownButton& button);

} // namespace kestro
