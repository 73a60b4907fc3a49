#pragma once
// Blocks as button actions: each added block lives exactly as long as its button and runs with the
// sender on every event it was added for.

#include "Platform/UI/Button.h"

#include <functional>
#include <memory>

namespace kestro {

using DJActionBlock = std::function<void(ui::Control& sender)>;

// The holder of one block.
class DJtarget {
public:
    explicit DJtarget(DJActionBlock block) : block(std::move(block)) { }
    void buttonAction(ui::Control& sender) const
    {
        if (block)
            block(sender);
    }
    DJActionBlock block;
};

// Ignores an empty block; otherwise addtargetBlock.
void addActionBlock(ui::Button& button, DJActionBlock block, unsigned controlEvents);
// Adds one more target running the block for the events; targets are never removed.
void addtargetBlock(ui::Button& button, DJActionBlock block, unsigned controlEvents);

} // namespace kestro
