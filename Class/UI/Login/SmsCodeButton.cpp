#include "Class/UI/Login/SmsCodeButton.h"

#include "Platform/Core/Localization.h"

namespace kestro {
namespace {

const ui::Color kSmsCodeButtonGreen = ui::Color::rgb(0, 201, 33);
const ui::Color kSmsCodeButtonGrey = ui::Color::rgb(210, 210, 210);

} // namespace

std::shared_ptr<ui::CountDownButton> makeSmsCodeButton(double screenWidth)
{
    auto button = std::make_shared<ui::CountDownButton>(ui::Rect { screenWidth - 92, 7, 77, 30 });
    button->setBackgroundColor(kSmsCodeButtonGreen);
    button->layer().cornerRadius = 4;
    button->setClipsToBounds(true);
    button->setTitle(core::L("CP_GAINCODE"));
    button->titleLabel()->font = ui::Font::system(12);
    // The countdown ("59秒后重新获取") is longer than the button is wide at 12 points: it shrinks
    // to fit instead of being cut.
    button->titleLabel()->adjustsFontSizeToFitWidth = true;
    button->titleLabel()->minimumScaleFactor = 0.7;
    button->contentEdgeInsets = { 0, 3, 0, 3 };
    // White on the countdown's light grey does not read; the counting title is dark grey.
    button->setTitleColor(ui::Color::rgb(102, 102, 102), ui::StateDisabled);
    button->titleForSecond = [](ui::CountDownButton&, int secondsLeft) {
        return core::LF("CP_SECOND_SURPLUS", { static_cast<long long>(secondsLeft) });
    };
    button->finishedTitle = [](ui::CountDownButton&, int) { return core::L("CP_REGET"); };
    button->onFinished = [](ui::CountDownButton& b) { b.setBackgroundColor(kSmsCodeButtonGreen); };
    return button;
}

void startSmsCountDown(ui::CountDownButton& button)
{
    button.setBackgroundColor(kSmsCodeButtonGrey);
    button.startCountDown(kSmsCodeCountDownSeconds);
}

} // namespace kestro
