// The INT 33h mouse driver: reset, show, hide, state, position, event callback.
// Coordinates are those of the driver in 320x200 and text modes: 640x200.
// The driver calls the user's callback from its IRQ 12 handler, once per event,
// with AX = event bits, BX = buttons, CX = x, DX = y.
#pragma once

#include <cstdint>
#include <deque>

#include "platform/pc.h"

struct MouseEvent { uint16_t mask, buttons, x, y; };

struct Mouse {
  bool installed = true;    // INT 33h vector set
  bool reset_fails = false;
  uint8_t button_count = 2;
  uint16_t buttons = 0;
  int32_t x = 320, y = 100;
  int32_t max_x = 639, max_y = 199;
  int16_t shown = -1;       // pointer shown while >= 0
  Vector callback;
  uint16_t callback_mask = 0;
  std::deque<MouseEvent> pending;   // events for the callback, raised on IRQ 12
};

struct Pc;
void MouseInt33(Pc& pc, Regs& r, void*);
void MouseIrq(Pc& pc, Regs& r, void*);
// A host-side change: movement in driver units, a button down or up.
void MouseMove(Pc& pc, int dx, int dy);
void MouseButton(Pc& pc, uint8_t button, bool down);
