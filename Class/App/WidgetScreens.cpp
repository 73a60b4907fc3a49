// Screens among the shared widgets, registered here because the widgets sit below the registry.

#include "App/ScreenRegistry.h"
#include "Widget/YPImagePreviewController.h"

namespace kestro {

KESTRO_REGISTER_SCREEN(YPImagePreviewController)

} // namespace kestro
