/*
 * Builds a Shape from 3 and returns its side count, 3.
 */
#include "Shape.h"

int firstSides() { return Shape { 3 }.sides; }
