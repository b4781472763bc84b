/*
 * Turns BIOS keystrokes and mouse driver callbacks into one event per poll, keys first.
 * StartEvents hooks PointerCallback into the driver and registers EventsExit to unhook it. The
 * callback stores button changes in a ring of 16 and the newest state beside it; PollPointer takes
 * from the ring, or that newest state when the ring is empty, and compares it with the last
 * reported state to choose the event kind.
 */
#include "frame/events.h"

#include "frame/saver.h"

namespace {

uint16_t BiosTickCount(Pc& pc) { return PeekWord(pc, 0x0040, 0x006C); }

void Clear(InputEvent& e) { e = InputEvent{0, 0, 0, 0}; }

// Called by the mouse driver: AX event mask, BX buttons, CX x, DX y.
void PointerCallback(Pc& pc, Regs& r, void* data) {
  EventService& ev = static_cast<Saver*>(data)->events;
  const uint16_t x = static_cast<uint16_t>(r.cx >> 3), y = static_cast<uint16_t>(r.dx >> 3);
  ev.current_buttons = Lo(r.bx);
  ev.current_x = x;
  ev.current_y = y;
  // The mask picks the left and right button changes; plain movement only updates the current
  // state. When the ring is full the change is dropped, but the current state above still carries
  // its result.
  if ((r.ax & 0x1E) != 0 && ev.queue_count < 16) {
    ev.queue[ev.write_position] = PointerChange{BiosTickCount(pc), Lo(r.bx), x, y};
    ev.write_position = static_cast<uint16_t>((ev.write_position + 1) % 16);
    ++ev.queue_count;
  }
}

void EventsExit(Pc& pc, void* data) {
  EventService& ev = static_cast<Saver*>(data)->events;
  if (ev.button_count != 0 && ev.pointer_events_on != 0) {
    ev.pointer_events_on = 0;
    Regs r;
    r.ax = 0x0002;
    Intr(pc, 0x33, r);
    r = Regs{};
    // Function 0Ch with an empty mask stops the driver from calling into the program after it has
    // ended.
    r.ax = 0x000C;
    r.cx = 0;
    r.vec = Vector{};
    Intr(pc, 0x33, r);
  }
}

}  // namespace

void StartEvents(Saver& s) {
  Pc& pc = *s.pc;
  EventService& ev = s.events;
  ev.repeat_delay = kRepeatDelay;
  // Without a driver the vector can be null, and the interrupt must not be called then.
  if (!DosGetVector(pc, 0x33).IsNull()) {
    Regs r;
    r.ax = 0x0000;
    Intr(pc, 0x33, r);
    if (r.ax != 0) {
      ev.button_count = Lo(r.bx);
      r = Regs{};
      r.ax = 0x0004;
      r.cx = 0;
      r.dx = 0;
      Intr(pc, 0x33, r);
    }
  }
  if (ev.button_count != 0) {
    ev.queue_count = ev.read_position = ev.write_position = 0;
    Regs r;
    r.ax = 0x0003;
    // The state is read before the callback goes in, so that the first poll compares with real
    // values.
    Intr(pc, 0x33, r);
    ev.current_buttons = ev.last_buttons = Lo(r.bx);
    ev.current_x = ev.last_x = static_cast<uint16_t>(r.cx >> 3);
    ev.current_y = ev.last_y = static_cast<uint16_t>(r.dx >> 3);
    r = Regs{};
    r.ax = 0x000C;
    r.cx = 0xFFFF;
    r.vec = Vector{&PointerCallback, &s};
    Intr(pc, 0x33, r);
    r = Regs{};
    r.ax = 0x0001;
    Intr(pc, 0x33, r);
    ev.pointer_events_on = 1;
  }
  AddExitStep(pc, &EventsExit, &s);
  Clear(s.event);
}

void PollKey(Saver& s, InputEvent& event) {
  NoteInputPoll(*s.pc);
  Regs r;
  r.ax = 0x0100;
  Intr(*s.pc, 0x16, r);
  // The zero flag is set when no key waits. Reading only when it is clear matters, because
  // function 00h would wait for a key.
  if ((r.flags & kZeroFlag) == 0) {
    r = Regs{};
    r.ax = 0x0000;
    Intr(*s.pc, 0x16, r);
    event = InputEvent{kEventKey, r.ax, 0, 0};
  } else {
    Clear(event);
  }
}

void PollPointer(Saver& s, InputEvent& event) {
  EventService& ev = s.events;
  Pc& pc = *s.pc;
  if (ev.pointer_events_on == 0) {
    Clear(event);
    return;
  }
  uint16_t t, x, y;
  uint8_t b;
  // The callback changes the same ring and state, so the fields are copied with interrupts off to
  // belong together.
  DisableInterrupts(pc);
  if (ev.queue_count != 0) {
    const PointerChange& c = ev.queue[ev.read_position];
    t = c.time;
    b = Lo(c.buttons);
    x = c.x;
    y = c.y;
    ev.read_position = static_cast<uint16_t>((ev.read_position + 1) % 16);
    --ev.queue_count;
  } else {
    t = BiosTickCount(pc);
    b = ev.current_buttons;
    x = ev.current_x;
    y = ev.current_y;
  }
  EnableInterrupts(pc);

  const uint8_t l = ev.last_buttons;
  uint16_t kind = kEventNone;
  if (l == 0 && b != 0) {
    ev.held_time = t;
    ev.held_delay = ev.repeat_delay;
    kind = kEventPressed;
  } else if (l != 0 && b == 0) {
    kind = kEventReleased;
  } else {
    if (b != l) b = l;   // one set of buttons down changed to another: still held
    if (x != ev.last_x || y != ev.last_y) {
      // The 16-bit difference stays right when the tick count wraps: from 0xFFFE to 0x0006 is 8
      // ticks. The first held event comes after repeat_delay, later ones after 1 tick.
      kind = kEventMoved;
    } else if (b != 0 && static_cast<uint16_t>(t - ev.held_time) >= ev.held_delay) {
      ev.held_time = t;
      ev.held_delay = 1;
      kind = kEventHeld;
    }
  }
  if (kind == kEventNone) {
    Clear(event);
    return;
  }
  ev.last_buttons = b;
  ev.last_x = x;
  ev.last_y = y;
  event = InputEvent{kind, b, x, y};
}

bool InputPoll(Saver& s) {
  PollKey(s, s.event);
  if (s.event.kind == kEventNone) PollPointer(s, s.event);
  return s.event.kind != kEventNone;
}
