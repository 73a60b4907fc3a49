#include "Class/UI/Login/SmsCodeButton.h"

#include "Platform/Core/Localization.h"

namespace kestro {
namespace {

const ui::Color kGreen = ui::Color::rgb(0, 201, 33);
const ui::Color kGrey = ui::Color::rgb(210, 210, 210);

} // namespace

std::shared_ptr<ui::CountDownButton> makeSmsCodeButton(double screenWidth)
{
    auto button = std::make_shared<ui::CountDownButton>(ui::Rect { screenWidth - 92, 7, 77, 30 });
    button->setBackgroundColor(kGreen);
    button->layer().cornerRadius = 4;
    button->setClipsToBounds(true);
    button->setTitle(core::L("CP_GAINCODE"));
    button->titleLabel()->font = ui::Font::system(12);
    button->titleForSecond = [](ui::CountDownButton&, int secondsLeft) {
        return core::LF("CP_SECOND_SURPLUS", { static_cast<long long>(secondsLeft) });
    };
    button->finishedTitle = [](ui::CountDownButton&, int) { return core::L("CP_REGET"); };
    button->onFinished = [](ui::CountDownButton& b) { b.setBackgroundColor(kGreen); };
    return button;
}

void startSmsCountDown(ui::CountDownButton& button)
{
    button.setBackgroundColor(kGrey);
    button.startCountDown(kSmsCodeCountDownSeconds);
}

} // namespace kestro
