/*
 * Builds the labels and head pictures of the log cards with their common styling.
 */
#include "Class/UI/Practice/PracticeCells.h"

namespace kestro::practice {

std::shared_ptr<ui::Label> cardLabel(ui::Rect frame, double size, ui::Color colour)
{
    auto l = std::make_shared<ui::Label>(frame);
    l->font = ui::Font::system(size);
    l->textColor = colour;
    return l;
}

std::shared_ptr<ui::ImageView> roundHead(ui::Rect frame)
{
    auto head = std::make_shared<ui::ImageView>(frame);
    // Half the width gives a circle only for a square frame: 40 by 40 gets a radius of 20.
    head->layer().cornerRadius = frame.width() / 2;
    head->setClipsToBounds(true);
    return head;
}

} // namespace kestro::practice
