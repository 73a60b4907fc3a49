#pragma once
// One bubble of the assistant panel: who sent it (carried, not shown) and its one-line text.

#include <string>

namespace kestro {

struct MessageInfo {
    std::string name;    // the sender's display name
    std::string iconUrl; // the sender's head picture
    std::string content; // the text the bubble shows
    double contentH = 0; // the text's height in points, measured by the panel
};

} // namespace kestro
