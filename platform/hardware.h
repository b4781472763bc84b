// Constants of the PC hardware the platform models.
#pragma once

#include <cstdint>

#include "platform/pc.h"   // kPitHz, kFastTimerDivisor

constexpr uint32_t kStandardDivisor = 65536;   // BIOS rate, about 18.2 Hz
constexpr uint32_t kHorizontalHz = 31469;      // VGA line rate in its 400-line modes
constexpr uint32_t kLinesPerFrame = 449;       // 31469 / 449 = 70.09 Hz vertical
constexpr uint32_t kVerticalHz = 70;
constexpr uint32_t kVisibleLines = 400;        // lines with picture
constexpr uint32_t kRetraceFirstLine = 412;    // vertical retrace pulse: lines 412..413
constexpr uint32_t kRetraceLines = 2;
constexpr uint32_t kBiosTicksPerDay = 0x1800B0;  // BIOS tick count wraps here at midnight

constexpr uint32_t kMemorySize = 0x100000;     // the first megabyte
constexpr uint32_t kVideoGraphics = 0xA0000;
constexpr uint32_t kVideoText = 0xB8000;
constexpr uint32_t kBiosData = 0x400;

// BIOS data area offsets (segment 0040h).
constexpr uint16_t kBdaShiftFlags = 0x17;
constexpr uint16_t kBdaKbdHead = 0x1A;
constexpr uint16_t kBdaKbdTail = 0x1C;
constexpr uint16_t kBdaKbdBuffer = 0x1E;       // 16 words up to 003Eh
constexpr uint16_t kBdaKbdBufferEnd = 0x3E;
constexpr uint16_t kBdaVideoMode = 0x49;
constexpr uint16_t kBdaColumns = 0x4A;
constexpr uint16_t kBdaCursor = 0x50;          // page 0 cursor: column, row
constexpr uint16_t kBdaTicks = 0x6C;           // dword
constexpr uint16_t kBdaMidnight = 0x70;

// Interrupt controller.
constexpr uint8_t kEoi = 0x20;
constexpr uint8_t kIrqTimer = 0, kIrqKeyboard = 1, kIrqCascade = 2, kIrqMouse = 12;
