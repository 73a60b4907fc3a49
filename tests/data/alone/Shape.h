#pragma once
// The fixture of the check that every file of a unit compiles alone.

struct Shape {
    int sides = 0;
};
