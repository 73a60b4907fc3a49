#include "Class/Category/DJBlock.h"

namespace kestro {

void addActionBlock(ui::Button& button, DJActionBlock block, unsigned controlEvents)
{
    if (!block)
        return;
    addtargetBlock(button, std::move(block), controlEvents);
}

void addtargetBlock(ui::Button& button, DJActionBlock block, unsigned controlEvents)
{
    // The button's target list owns the holder, so the block lives as long as the button.
    auto target = std::make_shared<DJtarget>(std::move(block));
    button.addTarget([target](ui::Control& sender) { target->buttonAction(sender); }, controlEvents);
}

} // namespace kestro
