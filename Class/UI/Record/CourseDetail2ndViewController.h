#pragma once
// The detail of one lesson: for now a titled screen with a back button that keeps the lesson it was
// opened for; its pages are built later.

#include "App/CPBaseViewController.h"
#include "Class/Service/LessonModels.h"

namespace kestro {

class CourseDetail2ndViewController : public CPBaseViewController {
public:
    CourseDetail2ndViewController() = default;
    void layoutNavigationBar() override;
    void clickLeftBarButton() override;

    // The lesson and the user's sign record of it.
    SourceInfo info;
};

} // namespace kestro
