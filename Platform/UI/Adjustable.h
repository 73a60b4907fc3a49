#pragma once
// A view a person sets by where they touch it along its length (a row of rating stars). Scripts set
// one with `pick VALUE`: the driver touches it where it would show VALUE, so the screen hears the
// change as it hears a finger's.

#include "Platform/UI/Geometry.h"

#include <optional>
#include <string>

namespace ui {

class Adjustable {
public:
    virtual ~Adjustable() = default;
    // The value shown now, written as a script writes it.
    virtual std::string adjustableValue() const = 0;
    // Where, in the view's own coordinates, a touch sets `value`; nothing, with the reason in `why`,
    // when `value` is not one the view takes.
    virtual std::optional<Point> pointForValue(const std::string& value, std::string& why) const = 0;
};

} // namespace ui
