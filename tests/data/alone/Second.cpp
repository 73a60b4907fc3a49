// Uses Shape without including it: it compiles after First.cpp in their unit, and not alone.
int secondSides() { return Shape { 4 }.sides; }
