/*
 * Builds the face screen in its enrolment style and returns it as a plain view controller, so
 * callers need not know the camera class.
 */
#include "Class/UI/Study/StudyRoutes.h"

#include "Class/UI/Study/DJCameraViewController.h"

namespace kestro::study_routes {

std::shared_ptr<ui::ViewController> faceEnrolment(std::weak_ptr<DJCameraViewControllerDelegate> delegate)
{
    auto camera = std::make_shared<DJCameraViewController>();
    camera->delegate = std::move(delegate);
    camera->style = DJCameraViewController::kStyleEnrol;
    return camera;
}

} // namespace kestro::study_routes
