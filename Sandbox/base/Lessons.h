#pragma once
// The time windows of a lesson, in minutes since midnight, derived from its start and end.

namespace sandbox {

struct LessonWindows {
    int beforeClass;      // sign-in opens
    int afterClass;       // a sign-in from here on is late
    int begin;            // sign-out opens (leaving before beforeClassOver is early leave)
    int beforeClassOver;  // a sign-out before this is early leave
    int end;              // sign-in closes
    int afterClassOver;   // sign-out closes
};

inline LessonWindows windowsOf(int startMinutes, int endMinutes)
{
    return LessonWindows { startMinutes - 10, startMinutes + 5, startMinutes, endMinutes - 5, endMinutes, endMinutes + 15 };
}

} // namespace sandbox
