#pragma once
// The attendance statistics a lesson detail opens with an upward swipe on its radar page: a course's
// attendance per lesson date (for the student) and a class's attendance by status (for the teacher).
// For now each is a titled screen with a back button that keeps what it was opened with; their lists
// are built later.

#include "App/CPBaseViewController.h"
#include "Class/Service/LessonModels.h"

namespace kestro {

class CourseAttendanceStatisticController : public CPBaseViewController {
public:
    void layoutNavigationBar() override;
    void clickLeftBarButton() override;

    // The lesson whose course is counted, and where the screen was opened from (1: a lesson detail).
    SourceInfo info;
    int fromType = 0;
};

class CourseAttendanceStatisticNoGroupController : public CPBaseViewController {
public:
    void layoutNavigationBar() override;
    void clickLeftBarButton() override;

    // The class lesson whose class is counted.
    std::string classPk;
};

} // namespace kestro
