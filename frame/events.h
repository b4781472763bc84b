// The event service: keystrokes from the BIOS, pointer events from the mouse
// driver's callback, and the input poll that ends every saver.
#pragma once

#include <cstdint>

#include "platform/pc.h"

struct Saver;

// The 8-byte record the input poll fills.
struct InputEvent {
  uint16_t kind;   // 0 nothing, 1 pressed, 2 released, 4 moved, 8 held, 16 key
  uint16_t key;    // kind 16: BIOS key word; else the buttons down
  uint16_t x;      // pointer column / 8
  uint16_t y;      // pointer row / 8
};
static_assert(sizeof(InputEvent) == 8);

constexpr uint16_t kEventNone = 0, kEventPressed = 1, kEventReleased = 2, kEventMoved = 4,
                   kEventHeld = 8, kEventKey = 16;

struct PointerChange {
  uint16_t time, buttons, x, y;
};

struct EventService {
  uint8_t button_count;   // 0: no mouse
  uint8_t pointer_events_on;
  uint16_t repeat_delay;  // BIOS ticks before the first held event
  uint8_t current_buttons;
  uint16_t current_x, current_y;
  uint8_t last_buttons;
  uint16_t last_x, last_y;
  uint16_t held_time, held_delay;
  PointerChange queue[16];
  uint16_t queue_count, read_position, write_position;
};

constexpr uint16_t kRepeatDelay = 8;

void StartEvents(Saver& s);
void PollKey(Saver& s, InputEvent& event);
void PollPointer(Saver& s, InputEvent& event);
// PollKey, then PollPointer if no key came; true when the event ends a saver.
bool InputPoll(Saver& s);
