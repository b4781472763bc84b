// The mode-13h graphics layer: screen and back buffer, copies, box scrolls,
// image blocks with write modes, the DAC and palette fades.
#pragma once

#include <cstdint>

#include "platform/pc.h"

struct Saver;

constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 200;
constexpr uint16_t kScreenBytes = 64000;

struct Graphics {
  uint8_t vga_kind;         // 2 VGA, 1 MCGA, 0 neither
  uint8_t remembered_mode;  // what RestoreMode sets
  uint8_t* screen;          // A000h:0000h
  uint8_t* back;            // the 64000-byte back buffer
  uint8_t draw_colour;      // colour of the line primitives
};

// Write modes of PutImage.
constexpr uint16_t kPutCopy = 0, kPutXor = 1, kPutOr = 2, kPutAnd = 3, kPutNot = 4, kPutTransparent = 5;

void StartGraphics(Saver& s);
// A BIOS mode set (INT 10h function 00h) with no mode remembered.
void SetBiosMode(Pc& pc, uint8_t mode);
void SetMode13(Saver& s);
void RestoreMode(Saver& s);
void ClearScreen(Saver& s);
void ClearBackBuffer(Saver& s);
void ScreenToBack(Saver& s);
void BackToScreen(Saver& s);
void CopyBoxToScreen(Saver& s, int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void ScrollBoxLeft(Saver& s, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t n);
void ScrollBoxRight(Saver& s, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t n);
void ScrollBoxLeftBack(Saver& s, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t n);
void ScrollBoxRightBack(Saver& s, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t n);
uint16_t ImageSize(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void GetImage(Saver& s, int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* block);
void GetImageBack(Saver& s, int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* block);
void PutImage(Saver& s, int16_t x, int16_t y, const uint8_t* block, uint16_t mode);
void PutImageBack(Saver& s, int16_t x, int16_t y, const uint8_t* block, uint16_t mode);
// Waits for the start of the next vertical retrace (bit 3 of the input status
// register clear, then set).
void WaitVerticalRetrace(Saver& s);
void SetPalette(Saver& s, const uint8_t* table, uint8_t first, uint8_t last);
void GetPalette(Saver& s, uint8_t* table, uint8_t first, uint8_t last);
void FadeToPalette(Saver& s, const uint8_t* target, uint8_t first, uint8_t last, uint16_t steps);
void FadeToColor(Saver& s, uint8_t red, uint8_t green, uint8_t blue, uint16_t steps);
void FadeOut(Saver& s, uint16_t steps);
