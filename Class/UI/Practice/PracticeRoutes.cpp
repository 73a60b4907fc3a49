/*
 * Builds a new internship home on each call, typed as the base view controller.
 */
#include "UI/Practice/PracticeRoutes.h"

#include "UI/Practice/PracticeBaseController.h"

namespace kestro::practice_routes {

std::shared_ptr<ui::ViewController> practiceHome()
{
    return std::make_shared<PracticeBaseController>();
}

} // namespace kestro::practice_routes
