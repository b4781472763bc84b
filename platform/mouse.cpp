/*
 * Turns host mouse changes into driver state and queued events, and answers INT 33h calls from
 * that state. Queue stores a snapshot and requests IRQ 12; MouseIrq later passes one snapshot per
 * interrupt to the program's callback.
 */
#include "platform/mouse.h"

#include <algorithm>

#include "platform/machine.h"

namespace {

void Queue(Pc& pc, uint16_t bits) {
  Mouse& m = pc.mouse;
  if (m.callback.IsNull() || (m.callback_mask & bits) == 0) return;
  m.pending.push_back(MouseEvent{bits, m.buttons, static_cast<uint16_t>(m.x), static_cast<uint16_t>(m.y)});
  pc.RequestIrq(kIrqMouse);
}

}  // namespace

void MouseMove(Pc& pc, int dx, int dy) {
  Mouse& m = pc.mouse;
  const int32_t x = std::clamp<int32_t>(m.x + dx, 0, m.max_x);
  const int32_t y = std::clamp<int32_t>(m.y + dy, 0, m.max_y);
  if (x == m.x && y == m.y) return;
  m.x = x;
  m.y = y;
  Queue(pc, 0x01);
}

void MouseButton(Pc& pc, uint8_t button, bool down) {
  Mouse& m = pc.mouse;
  if (button >= m.button_count) return;
  const uint16_t bit = static_cast<uint16_t>(1u << button);
  if (((m.buttons & bit) != 0) == down) return;
  // Releasing button 1 clears bit 1 here and queues 1 << (1 + 2 + 1) = 0x10.
  m.buttons = down ? static_cast<uint16_t>(m.buttons | bit) : static_cast<uint16_t>(m.buttons & ~bit);
  // Event bits: 1 left down, 2 left up, 3 right down, 4 right up, 5 middle down, 6 middle up.
  Queue(pc, static_cast<uint16_t>(1u << (1 + button * 2 + (down ? 0 : 1))));
}

void MouseIrq(Pc& pc, Regs&, void*) {
  Mouse& m = pc.mouse;
  if (!m.pending.empty()) {
    const MouseEvent e = m.pending.front();
    m.pending.pop_front();
    // The callback may have been removed since the event was queued; the event is then dropped.
    if (!m.callback.IsNull()) {
      Regs r;
      r.ax = e.mask;
      r.bx = e.buttons;
      r.cx = e.x;
      r.dx = e.y;
      CallVector(pc, m.callback, r);
    }
  }
  // One request bit stands for however many events are queued, so ask again while some remain.
  if (!m.pending.empty()) pc.RequestIrq(kIrqMouse);
  // IRQ 12 also marks the cascade line in service, so both controllers need an EOI.
  OutPort(pc, 0xA0, kEoi);
  OutPort(pc, 0x20, kEoi);
}

void MouseInt33(Pc& pc, Regs& r, void*) {
  Mouse& m = pc.mouse;
  pc.Spend(pc.profile.bios_video);
  switch (r.ax) {
    case 0x00:
      if (m.reset_fails) {
        r.ax = 0;
        break;
      }
      m.shown = -1;
      m.x = (m.max_x + 1) / 2;
      m.y = (m.max_y + 1) / 2;
      m.callback = Vector{};
      m.callback_mask = 0;
      m.pending.clear();
      r.ax = 0xFFFF;
      r.bx = m.button_count;
      break;
    case 0x01:
      // Shows stop counting at 0 but hides add up: after two hides from 0, two shows are needed.
      if (m.shown < 0) ++m.shown;
      break;
    case 0x02:
      --m.shown;
      break;
    case 0x03:
      r.bx = m.buttons;
      r.cx = static_cast<uint16_t>(m.x);
      r.dx = static_cast<uint16_t>(m.y);
      break;
    case 0x04:
      // Read as signed, 0xFFFF is -1 and clamps to 0, not to max_x.
      m.x = std::clamp<int32_t>(static_cast<int16_t>(r.cx), 0, m.max_x);
      m.y = std::clamp<int32_t>(static_cast<int16_t>(r.dx), 0, m.max_y);
      break;
    case 0x0C:
      m.callback = r.cx == 0 ? Vector{} : r.vec;
      m.callback_mask = r.cx;
      if (m.callback.IsNull()) m.callback_mask = 0;
      break;
    default:
      break;
  }
}
