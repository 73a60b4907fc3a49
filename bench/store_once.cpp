// The local store as a program of its own, for the whole-process comparisons of store_window: in the
// app home HOME (seeded by store_window), runs the sign-in window query COUNT times, each opening and
// closing the database as the app does, prints the rows of the last run and exits.
// Usage: kestro_bench_store_once HOME [COUNT]

#include "Class/Service/LessonStore.h"
#include "Platform/Core/Files.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s HOME [COUNT]\n", argv[0]);
        return 2;
    }
    core::AppHome::set(argv[1]);
    int count = argc > 2 ? std::atoi(argv[2]) : 1;
    size_t rows = 0;
    for (int i = 0; i < count; ++i)
        rows = kestro::LessonStore::selectCourseWillSignIn("08:30:00").size();
    std::printf("%zu\n", rows);
    return rows == 1 ? 0 : 1;
}
