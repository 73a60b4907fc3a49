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
