// The owner of an object typed as its own class, from a class high up that enables shared_from_this.

#include "TestSupport.h"

#include "Platform/Core/SharedFrom.h"

#include <memory>
#include <utility>

namespace {

struct Listener {
    virtual ~Listener() = default;
};

struct Node : std::enable_shared_from_this<Node> {
    virtual ~Node() = default;
};

// The shared_from_this that Screen inherits yields a Node pointer. The owner typed as Screen has
// to come from sharedFrom.
struct Screen : Node, Listener {
    std::shared_ptr<Screen> self() { return core::sharedFrom(*this); }
    std::shared_ptr<const Screen> self() const { return core::sharedFrom(*this); }
};

TEST(SharedFromTest, GivesTheOwnerTypedAsTheObjectOrAClassItIs)
{
    auto screen = std::make_shared<Screen>();
    EXPECT_EQ(screen->self(), screen);
    EXPECT_EQ(std::as_const(*screen).self(), screen);
    std::shared_ptr<Listener> listener = screen->self();
    EXPECT_EQ(listener.get(), static_cast<Listener*>(screen.get())) << "a delegate it is, offset and all";
    // The two owners are screen and listener. The temporaries of the earlier self() calls ended
    // with their statements.
    EXPECT_EQ(screen.use_count(), 2) << "shares ownership, no copy";

    Node& node = *screen;
    // From a Node reference the wanted class must be named, since the argument's type no longer
    // tells it.
    EXPECT_EQ(core::sharedFrom<Screen>(node), screen);
}

TEST(SharedFromTest, ThrowsWhileNothingOwnsTheObject)
{
    // A stack object has no shared_ptr, so there is no owner to hand out.
    Screen unowned;
    EXPECT_THROW(unowned.self(), std::bad_weak_ptr);
}

} // namespace
