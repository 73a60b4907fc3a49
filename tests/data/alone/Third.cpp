/*
 * Builds a Shape from 5 and returns its side count, 5.
 */
#include "Shape.h"

int thirdSides() { return Shape { 5 }.sides; }
