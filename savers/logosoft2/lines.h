// Line primitives of the mode-13h surface, drawn in the graphics layer's draw
// colour. None of them clips: callers keep the coordinates on the screen.
#pragma once

#include <cstdint>

struct Saver;

// Row y from the smaller to the larger of x1 and x2, both ends included.
void HLine(Saver& s, int16_t x1, int16_t y, int16_t x2);
// Column x from the smaller to the larger of y1 and y2, both ends included.
void VLine(Saver& s, int16_t x, int16_t y1, int16_t y2);
// A straight line, both ends included; horizontal and vertical lines come out
// as HLine and VLine draw them.
void Line(Saver& s, int16_t x1, int16_t y1, int16_t x2, int16_t y2);

void HLineBack(Saver& s, int16_t x1, int16_t y, int16_t x2);
void VLineBack(Saver& s, int16_t x, int16_t y1, int16_t y2);
void LineBack(Saver& s, int16_t x1, int16_t y1, int16_t x2, int16_t y2);
